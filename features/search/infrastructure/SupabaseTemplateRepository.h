/*
 * Declares the `TemplateRepository` that reads through the backend client; it shares ownership of
 * the client, whose type is only forward-declared to keep its header out of includers.
 */
#pragma once

#include "features/search/application/TemplateRepository.h"

#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::search {

class SupabaseTemplateRepository : public TemplateRepository
{
public:
    explicit SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client);
    QCoro::Task<Result<QByteArray>> getFile(QString templateUid) override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

} // namespace veskar::search
