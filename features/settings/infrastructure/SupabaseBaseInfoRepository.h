#pragma once

#include "features/settings/application/BaseInfoRepository.h"

#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::settings {

/// The organisation's data: table "User" (name), table "JOS" and "insert_jos" (units), bucket "Users"
/// (logo). Every call runs in guardSupabase under "settings/<operation>".
class SupabaseBaseInfoRepository : public BaseInfoRepository
{
public:
    static inline const QString kBucket = QStringLiteral("Users");
    static inline const QString kDefaultLogoKey = QStringLiteral("/common/hospital_logo_default.png");

    explicit SupabaseBaseInfoRepository(std::shared_ptr<backend::BackendClient> client);

    /// "/<user id>/hospital_logo.png"; the storage resolves it and "<user id>/hospital_logo.png" alike.
    static QString logoKey(const QString& userId);

    QCoro::Task<Result<HospitalInfo>> getHospitalInfo() override;
    QCoro::Task<Result<UserInfo>> getUser() override;
    QCoro::Task<Result<QList<JosEntry>>> fetchJosList() override;
    QCoro::Task<Result<>> addJos(JosEntry entry) override;
    QCoro::Task<Result<>> updateHospitalName(QString name) override;
    QCoro::Task<Result<QByteArray>> resetLogoToDefault() override;
    QCoro::Task<Result<>> updateHospitalLogo(QByteArray logo) override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

} // namespace veskar::settings
