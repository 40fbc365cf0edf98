/*
 * Connects the settings feature to the rest of the application. The repository and the
 * application's notices go into the settings notifier, with the notices wrapped in a NoticeSink so
 * that the notifier depends on plain callbacks only. The log lock and the updater view stand apart
 * from that chain.
 */
#include "features/settings/SettingsWiring.h"

#include "features/settings/application/LogsUnlocked.h"
#include "features/settings/application/SettingNotifier.h"
#include "features/settings/application/UpdaterView.h"
#include "features/settings/infrastructure/BaseInfoRepositoryFactory.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/updater/UpdaterWiring.h"

#include <veskar/di/Container.h>

namespace veskar::settings {

NoticeSink noticeSinkOf(std::shared_ptr<notices::AppNotices> notices)
{
    NoticeSink sink;
    // Each callback holds its own share of the notices, so they stay alive as long as any copy of
    // the sink does.
    sink.showError = [notices](const AppErrorPtr& error) { notices->showError(error); };
    sink.showInfo = [notices](const QString& message) { notices->showInfo(message); };
    sink.showWarning = [notices](const QString& message) { notices->showWarning(message); };
    return sink;
}

const di::Provider<BaseInfoRepository> baseInfoRepositoryProvider(
    QStringLiteral("baseInfoRepositoryProvider"), [](di::Ref& ref) { return makeBaseInfoRepository(ref); });

const di::Provider<SettingNotifier> settingProvider(QStringLiteral("settingProvider"), [](di::Ref& ref) {
    auto repository = ref.watch(baseInfoRepositoryProvider);
    auto notices = ref.read(notices::appNoticesProvider);
    return std::make_shared<SettingNotifier>(std::move(repository), noticeSinkOf(std::move(notices)));
});

const di::Provider<LogsUnlocked> logsUnlockedProvider(QStringLiteral("logsUnlockedProvider"),
                                                      [](di::Ref&) { return std::make_shared<LogsUnlocked>(); });

const di::Provider<UpdaterView> updaterViewProvider(QStringLiteral("updaterViewProvider"), [](di::Ref& ref) {
    // The view keeps no update state of its own, so a newly created one shows the updater's
    // current state at once.
    return std::make_shared<UpdateNotifierView>(ref.watch(updater::updateProvider));
});

} // namespace veskar::settings
