/*
 * Renders the settings state as one line of readable text; the stream operator goes through the
 * SettingState overload, which embeds the text of the JosState one.
 */
#include "features/settings/domain/SettingState.h"

#include <QDebug>
#include <QStringList>

namespace veskar::settings {

QString toString(const JosState& state)
{
    QStringList names;
    for (const JosEntry& entry : state.entries())
        names << QStringLiteral("JosEntry(name: %1)").arg(entry.name);
    return QStringLiteral("JosState(entries: [%1])").arg(names.join(QStringLiteral(", ")));
}

QString toString(const SettingState& state)
{
    const QString user =
        state.userInfo ? QStringLiteral("UserInfo(email: %1)").arg(state.userInfo->email) : QStringLiteral("null");
    const QString hospital = state.hospitalInfo ? QStringLiteral("HospitalInfo(name: %1, logo: %2 bytes)")
                                                      .arg(state.hospitalInfo->name)
                                                      .arg(state.hospitalInfo->logo.size())
                                                : QStringLiteral("null");
    // The three-argument arg() fills all places in one pass, so a %1 inside an already rendered
    // part is left as it stands.
    return QStringLiteral("SettingState(userInfo: %1, hospitalInfo: %2, josState: %3)")
        .arg(user, hospital, toString(state.josState));
}

QDebug operator<<(QDebug out, const SettingState& state)
{
    // Restores the caller's quoting and spacing on return, so noquote() affects this one value
    // only.
    QDebugStateSaver saver(out);
    out.noquote() << toString(state);
    return out;
}

} // namespace veskar::settings
