#pragma once

#include "shared/updater/domain/UpdateState.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace veskar::notices {
class AppNotices;
}

namespace veskar::updater {

class UpdateGateway;

/// The background updater: checks the feed every 4 hours, downloads a new release in the background,
/// announces it through the notices and restarts into it when asked. Inactive when updates are off.
class UpdateNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kCheckInterval{14'400};

    /// Gives the gateway to use for one operation; read again at each use.
    using GatewaySource = std::function<std::shared_ptr<UpdateGateway>()>;
    using Clock = std::function<QDateTime()>;

    UpdateNotifier(bool updatesEnabled, GatewaySource gateway, std::shared_ptr<notices::AppNotices> notices,
                   Clock now = &QDateTime::currentDateTime, QObject* parent = nullptr);

    const UpdateState& state() const noexcept { return m_state; }
    bool isTimerRunning() const;

    /// Checks the feed and downloads a release it offers. Reports nothing: failures end in `failed`.
    /// Does nothing while updates are off or a check, download or restart is pending.
    QCoro::Task<> checkForUpdates();
    /// Applies a downloaded release; does nothing unless one is waiting. A failure is shown as a notice.
    QCoro::Task<> restartNow();

signals:
    void changed();

private:
    QCoro::Task<> download(QString version);
    void setState(UpdateState next);

    UpdateState m_state;
    bool m_enabled;
    GatewaySource m_gateway;
    std::shared_ptr<notices::AppNotices> m_notices;
    Clock m_now;
    QTimer* m_timer = nullptr;
    // Survives every state change, so a release found again after a failed download is not announced twice.
    std::optional<QString> m_lastNotifiedVersion;
};

} // namespace veskar::updater
