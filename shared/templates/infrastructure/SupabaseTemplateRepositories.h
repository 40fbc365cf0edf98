/*
 * Declares the Supabase-backed versions of the two template repository interfaces. Both only hold
 * the shared client and keep no results between calls, so each fetch queries again.
 */
#pragma once

#include "shared/templates/application/TemplateRepositories.h"

#include <memory>

namespace veskar::backend {
// A forward declaration is enough for the shared_ptr members and keeps the client's header out of
// the includers.
class BackendClient;
}

namespace veskar::templates {

class SupabaseTemplateBaseInfoRepository : public TemplateBaseInfoRepository
{
public:
    explicit SupabaseTemplateBaseInfoRepository(std::shared_ptr<backend::BackendClient> client);
    QCoro::Task<Result<QList<TemplateBaseInfo>>> fetchAll() override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

class SupabaseTemplateQrPlacementRepository : public TemplateQrPlacementRepository
{
public:
    explicit SupabaseTemplateQrPlacementRepository(std::shared_ptr<backend::BackendClient> client);
    QCoro::Task<Result<std::optional<QList<TemplateQrPlacement>>>> fetchForTemplate(QString templateShortUid) override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

} // namespace veskar::templates
