#pragma once

// The settings feature's providers and the two route pages' dependencies.

#include "features/settings/application/NoticeSink.h"

#include <veskar/di/Provider.h>

#include <memory>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::settings {

class BaseInfoRepository;
class LogsUnlocked;
class SettingNotifier;
class UpdaterView;

/// The organisation's data over the application's backend client; auto-disposed.
extern const di::Provider<BaseInfoRepository> baseInfoRepositoryProvider;
/// The settings state; lives while a settings tab that shows it is on screen, and loads on creation.
extern const di::Provider<SettingNotifier> settingProvider;
/// Whether the log viewer is unlocked; lives while the side navigation or the log page watches it.
extern const di::Provider<LogsUnlocked> logsUnlockedProvider;
/// The background updater as the updates tab sees it; lives while the tab is shown (the updater itself
/// is kept for the whole run).
extern const di::Provider<UpdaterView> updaterViewProvider;

/// The settings' reports through the application's notices.
NoticeSink noticeSinkOf(std::shared_ptr<notices::AppNotices> notices);

} // namespace veskar::settings
