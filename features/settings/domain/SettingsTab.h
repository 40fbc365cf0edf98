#pragma once

#include <QList>
#include <QString>

namespace veskar::settings {

/// The tabs of the settings page, in display order.
enum class SettingsTab { organization, units, account, updates };

const QList<SettingsTab>& allSettingsTabs();
/// The text of the tab's button.
QString settingsTabLabel(SettingsTab tab);
/// "SettingsTab.organization".
QString toString(SettingsTab tab);

} // namespace veskar::settings
