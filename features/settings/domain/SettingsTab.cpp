/*
 * Supplies the fixed list of settings tabs and maps each tab to its Polish button label and to a
 * debug name.
 */
#include "features/settings/domain/SettingsTab.h"

namespace veskar::settings {

const QList<SettingsTab>& allSettingsTabs()
{
    // Built once on first use and then shared by reference. A new enumerator has to be added here
    // by hand as well as in both switches below.
    static const QList<SettingsTab> tabs{SettingsTab::organization, SettingsTab::units, SettingsTab::account,
                                         SettingsTab::updates};
    return tabs;
}

QString settingsTabLabel(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::organization:
        return QStringLiteral("Organizacja");
    case SettingsTab::units:
        return QStringLiteral("Jednostki");
    case SettingsTab::account:
        return QStringLiteral("Konto");
    case SettingsTab::updates:
        return QStringLiteral("Aktualizacje");
    }
    // Reached only with a value outside the enumeration, which gives a null string.
    return {};
}

QString toString(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::organization:
        return QStringLiteral("SettingsTab.organization");
    case SettingsTab::units:
        return QStringLiteral("SettingsTab.units");
    case SettingsTab::account:
        return QStringLiteral("SettingsTab.account");
    case SettingsTab::updates:
        return QStringLiteral("SettingsTab.updates");
    }
    return {};
}

} // namespace veskar::settings
