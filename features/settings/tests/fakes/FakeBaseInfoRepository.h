#pragma once

#include "features/settings/application/BaseInfoRepository.h"
#include "features/settings/application/NoticeSink.h"

#include <QCoroSignal>
#include <QObject>
#include <QPointer>

#include <functional>

namespace veskar::settings::testing {

// Values are returned as built Results: QCoro 0.8's converting return_value moves from an lvalue, so
// "co_return member;" would empty the member.

/// Holds replies back until released.
class ReplyGate : public QObject
{
    Q_OBJECT
public:
    void release() { emit released(); }

signals:
    void released();
};

/// Answers every call at once from its fields; a set error fails that call. With `hospitalGate` set,
/// getHospitalInfo takes its answer when called and gives it only once the gate is released.
class FakeBaseInfoRepository : public BaseInfoRepository
{
public:
    QPointer<ReplyGate> hospitalGate;

    HospitalInfo hospital{QStringLiteral("Szpital"), QByteArray()};
    UserInfo user{QStringLiteral("anna.nowak@szpital-a.test")};
    QList<JosEntry> units;
    QByteArray defaultLogo = QByteArrayLiteral("default-logo");

    AppErrorPtr hospitalError, userError, josError, addError, nameError, logoError, resetError;
    QStringList calls;
    QByteArray uploaded;

    QCoro::Task<Result<HospitalInfo>> getHospitalInfo() override
    {
        calls << QStringLiteral("getHospitalInfo");
        if (hospitalError)
            co_return Err(hospitalError);
        Result<HospitalInfo> answer(hospital);
        if (hospitalGate)
            co_await qCoro(hospitalGate.data(), &ReplyGate::released);
        co_return answer;
    }
    QCoro::Task<Result<UserInfo>> getUser() override
    {
        calls << QStringLiteral("getUser");
        if (userError)
            co_return Err(userError);
        co_return Result<UserInfo>(user);
    }
    QCoro::Task<Result<QList<JosEntry>>> fetchJosList() override
    {
        calls << QStringLiteral("fetchJosList");
        if (josError)
            co_return Err(josError);
        co_return Result<QList<JosEntry>>(units);
    }
    QCoro::Task<Result<>> addJos(JosEntry entry) override
    {
        calls << QStringLiteral("addJos:") + entry.name;
        if (addError)
            co_return Err(addError);
        units << entry;
        co_return Ok();
    }
    QCoro::Task<Result<>> updateHospitalName(QString name) override
    {
        calls << QStringLiteral("updateHospitalName:") + name;
        if (nameError)
            co_return Err(nameError);
        hospital.name = name;
        co_return Ok();
    }
    QCoro::Task<Result<QByteArray>> resetLogoToDefault() override
    {
        calls << QStringLiteral("resetLogoToDefault");
        if (resetError)
            co_return Err(resetError);
        hospital.logo = defaultLogo;
        co_return Result<QByteArray>(defaultLogo);
    }
    QCoro::Task<Result<>> updateHospitalLogo(QByteArray logo) override
    {
        calls << QStringLiteral("updateHospitalLogo");
        if (logoError)
            co_return Err(logoError);
        uploaded = logo;
        hospital.logo = logo;
        co_return Ok();
    }
};

/// Records what the settings report.
struct RecordedNotices
{
    QStringList errors, infos, warnings;

    NoticeSink sink()
    {
        NoticeSink s;
        s.showError = [this](const AppErrorPtr& e) { errors << e->displayMessage(); };
        s.showInfo = [this](const QString& m) { infos << m; };
        s.showWarning = [this](const QString& m) { warnings << m; };
        return s;
    }
};

} // namespace veskar::settings::testing
