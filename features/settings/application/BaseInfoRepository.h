#pragma once

#include "core/Result.h"
#include "features/settings/domain/SettingState.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

namespace veskar::settings {

/// The organisation's data on the backend. Every operation needs a signed-in user and fails with
/// UnauthorizedError without one.
class BaseInfoRepository
{
public:
    virtual ~BaseInfoRepository() = default;

    /// The name and the logo; an organisation without a logo object gives empty logo bytes.
    virtual QCoro::Task<Result<HospitalInfo>> getHospitalInfo() = 0;
    /// The signed-in user's e-mail address.
    virtual QCoro::Task<Result<UserInfo>> getUser() = 0;
    virtual QCoro::Task<Result<QList<JosEntry>>> fetchJosList() = 0;
    /// A name the account already has fails with DuplicateJosEntryError.
    virtual QCoro::Task<Result<>> addJos(JosEntry entry) = 0;
    virtual QCoro::Task<Result<>> updateHospitalName(QString name) = 0;
    /// Writes the default logo as the organisation's logo (creating it when there was none) and returns it.
    virtual QCoro::Task<Result<QByteArray>> resetLogoToDefault() = 0;
    /// Writes the organisation's logo, creating or replacing it.
    virtual QCoro::Task<Result<>> updateHospitalLogo(QByteArray logo) = 0;
};

} // namespace veskar::settings
