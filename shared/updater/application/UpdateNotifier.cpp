/*
 * Runs the update cycle as a state machine over m_state. A timer tick or a direct call starts a
 * check, a release that is found goes straight into its download, and a finished download waits in
 * restartPending until a restart is asked for. Each step edits a copy of the state and passes it
 * to setState. The operations are coroutines that can outlast this object, so they hold a QPointer
 * to it and test that after a wait before touching members again.
 */
#include "shared/updater/application/UpdateNotifier.h"

#include "core/AppLogger.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/updater/application/UpdateGateway.h"

#include <QPointer>
#include <QTimer>

// GCC 12 may destroy temporaries inside a co_await expression twice, so every awaited task is a
// named local built in a statement of its own.

namespace veskar::updater {

UpdateNotifier::UpdateNotifier(bool updatesEnabled, GatewaySource gateway, std::shared_ptr<notices::AppNotices> notices,
                               Clock now, QObject* parent)
    : QObject(parent)
    , m_enabled(updatesEnabled)
    , m_gateway(std::move(gateway))
    , m_notices(std::move(notices))
    , m_now(std::move(now))
{
    // m_timer stays null on this path, which isTimerRunning allows for.
    if (!m_enabled) {
        appLogger().i(QStringLiteral("Background updater inactive (debug run or non-Windows)"));
        return;
    }
    m_state.lastCheckedAt = m_now();
    // No check now: start-up has just run its own, so the first one comes a full interval later.
    m_timer = new QTimer(this);
    m_timer->setInterval(kCheckInterval);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    connect(m_timer, &QTimer::timeout, this, [this] { checkForUpdates(); });
    m_timer->start();
}

bool UpdateNotifier::isTimerRunning() const
{
    return m_timer && m_timer->isActive();
}

QCoro::Task<> UpdateNotifier::checkForUpdates()
{
    if (!m_enabled)
        co_return;
    // Tested before the first wait, so a timer tick and a click cannot both start a check.
    switch (m_state.status) {
    case UpdateStatus::checking:
    case UpdateStatus::downloading:
    case UpdateStatus::restartPending:
        co_return;
    // A failed check or download lands here, so the next tick simply tries again.
    default:
        break;
    }
    UpdateState checking = m_state;
    checking.status = UpdateStatus::checking;
    checking.error = nullptr;
    setState(checking);

    const QPointer<UpdateNotifier> self(this);
    // The local pointer keeps the gateway alive during the wait, even if this object is destroyed
    // meanwhile.
    const std::shared_ptr<UpdateGateway> gateway = m_gateway();
    auto asking = gateway->getLatestUpdateInfo();
    const Result<std::optional<AvailableUpdate>> latest = co_await asking;
    if (!self)
        co_return;

    UpdateState next = m_state;
    next.lastCheckedAt = m_now();
    if (!latest) {
        next.status = UpdateStatus::failed;
        next.error = latest.error();
        setState(next);
        co_return;
    }
    if (!*latest) {
        next.status = UpdateStatus::upToDate;
        setState(next);
        co_return;
    }

    const QString version = (*latest)->version;
    next.status = UpdateStatus::downloading;
    next.targetVersion = version;
    next.downloadProgress = 0;
    setState(next);
    // Only the notice is skipped for a known version. If 1.2.0 fails to download and is found
    // again at the next check, it is downloaded again in silence.
    if (m_lastNotifiedVersion != version) {
        m_lastNotifiedVersion = version;
        m_notices->showUpdate(QStringLiteral("Dostępna aktualizacja %1 — pobieranie w tle...").arg(version),
                              std::nullopt, {}, true);
    }
    auto downloading = download(version);
    // No member is used after this wait, so self needs no further test.
    co_await downloading;
}

QCoro::Task<> UpdateNotifier::download(QString version)
{
    const QPointer<UpdateNotifier> self(this);
    auto onProgress = [self](int percent) {
        // A percentage that arrives after the download has ended is dropped, so it cannot
        // overwrite the final 100.
        if (!self || self->m_state.status != UpdateStatus::downloading)
            return;
        UpdateState next = self->m_state;
        next.downloadProgress = percent;
        self->setState(next);
    };
    const std::shared_ptr<UpdateGateway> gateway = m_gateway();
    auto downloading = gateway->downloadUpdates(std::move(onProgress));
    const Result<void> result = co_await downloading;
    if (!self)
        co_return;

    UpdateState next = m_state;
    if (!result) {
        next.status = UpdateStatus::failed;
        next.error = result.error();
        setState(next);
        co_return;
    }
    next.status = UpdateStatus::restartPending;
    next.downloadProgress = 100;
    // The state changes before the notice appears, because the notice's action calls restartNow,
    // which does nothing outside restartPending.
    setState(next);
    m_notices->showUpdate(QStringLiteral("Aktualizacja %1 jest gotowa do zainstalowania.").arg(version),
                          QStringLiteral("Uruchom ponownie teraz"), [self] {
                              if (self)
                                  self->restartNow();
                          });
}

QCoro::Task<> UpdateNotifier::restartNow()
{
    if (m_state.status != UpdateStatus::restartPending)
        co_return;
    const QPointer<UpdateNotifier> self(this);
    const std::shared_ptr<UpdateGateway> gateway = m_gateway();
    auto applying = gateway->updateAndRestart();
    const Result<void> result = co_await applying;
    // The release stays waiting, so the user can try again.
    if (!result && self)
        m_notices->showError(result.error());
}

void UpdateNotifier::setState(UpdateState next)
{
    // A repeated percentage, such as 40 reported twice, emits nothing. On a real change m_state is
    // replaced first, so listeners to changed() read the new state.
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

} // namespace veskar::updater
