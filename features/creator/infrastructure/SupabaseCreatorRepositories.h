#pragma once

#include "features/creator/application/CreatorPorts.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::creator {

/// The reply of "get_next_short_uid": a text, or an object whose member of that name is not null.
/// Throws UnexpectedError otherwise.
QString readShortUid(const nlohmann::ordered_json& reply);

/// The parameters of "insert_template_complete", members in the backend's order.
nlohmann::ordered_json templateInsertParams(const TemplateInsertPayload& payload, const QString& shortUid,
                                            const QString& filePath);

/// "templates/<user uid>/<short uid>/template.pdf" in bucket "TemplateFile".
QString templateFilePath(const QString& userUid, const QString& shortUid);

class SupabaseTemplateRepository : public TemplateRepository
{
public:
    explicit SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client);

    QCoro::Task<Result<QString>> fetchNextTemplateShortUid() override;
    QCoro::Task<Result<QString>> saveTemplate(TemplateInsertPayload payload, QString shortUid) override;
    QCoro::Task<Result<std::optional<QString>>> findTemplateUid(QString shortUid) override;

private:
    QCoro::Task<QString> save(TemplateInsertPayload payload, QString shortUid);
    QCoro::Task<> removeUploadedFileQuietly(QString path);

    std::shared_ptr<backend::BackendClient> m_client;
};

class SupabaseUserRepository : public UserRepository
{
public:
    explicit SupabaseUserRepository(std::shared_ptr<backend::BackendClient> client);

    QCoro::Task<Result<QByteArray>> fetchLogo() override;
    QCoro::Task<Result<QString>> fetchHospitalName() override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

} // namespace veskar::creator
