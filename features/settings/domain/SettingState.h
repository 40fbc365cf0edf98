#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QDebug;

namespace veskar::settings {

/// The organisation: its name and its logo. Empty logo bytes mean the organisation has no logo yet.
struct HospitalInfo
{
    QString name;
    QByteArray logo;

    bool operator==(const HospitalInfo&) const = default;
};

/// The signed-in user.
struct UserInfo
{
    QString email;

    bool operator==(const UserInfo&) const = default;
};

/// One organisational unit.
struct JosEntry
{
    QString name;

    bool operator==(const JosEntry&) const = default;
};

/// The account's units, in the order the backend returned them.
class JosState
{
public:
    JosState() = default;
    explicit JosState(QList<JosEntry> entries)
        : m_entries(std::move(entries))
    {
    }

    const QList<JosEntry>& entries() const noexcept { return m_entries; }
    [[nodiscard]] JosState copyWith(std::optional<QList<JosEntry>> entries) const
    {
        return entries ? JosState(std::move(*entries)) : *this;
    }

    bool operator==(const JosState&) const = default;

private:
    QList<JosEntry> m_entries;
};

/// What the settings tabs show. Nothing is loaded at first and the unit list is empty.
struct SettingState
{
    std::optional<UserInfo> userInfo;
    std::optional<HospitalInfo> hospitalInfo;
    JosState josState;

    [[nodiscard]] SettingState withUserInfo(UserInfo info) const
    {
        auto s = *this;
        s.userInfo = std::move(info);
        return s;
    }
    [[nodiscard]] SettingState withHospitalInfo(HospitalInfo info) const
    {
        auto s = *this;
        s.hospitalInfo = std::move(info);
        return s;
    }
    [[nodiscard]] SettingState withJosState(JosState state) const
    {
        auto s = *this;
        s.josState = std::move(state);
        return s;
    }

    bool operator==(const SettingState&) const = default;
};

QString toString(const JosState& state);
/// "SettingState(userInfo: …, hospitalInfo: …, josState: …)"; logo bytes are shown by their size only.
QString toString(const SettingState& state);
QDebug operator<<(QDebug out, const SettingState& state);

} // namespace veskar::settings
