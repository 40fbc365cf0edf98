#pragma once

#include "shared/notices/application/AppNotice.h"

#include "core/AppError.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace veskar::notices {

/// The application-wide list of notices, oldest first. Lives for the whole run; use it from the UI thread.
class AppNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAutoDismissAfter{6000};

    /// Runs `action` once after `delay` on the UI thread's event loop. Tests pass a manual clock.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    /// Without a scheduler the auto-close uses ordinary single-shot timers.
    explicit AppNotices(Scheduler scheduler = {}, QObject* parent = nullptr);

    const QList<AppNotice>& state() const noexcept { return m_state; }

    /// Stays until closed; carries the error's technical text as details.
    void showError(const AppError& error);
    void showError(const AppErrorPtr& error);
    /// Closes by itself after 6 seconds.
    void showInfo(const QString& message);
    /// Closes by itself after 6 seconds.
    void showWarning(const QString& message);
    /// Replaces the previous update notice; closes by itself only when `autoDismiss` is set.
    void showUpdate(const QString& message, std::optional<QString> actionLabel = std::nullopt,
                    std::function<void()> onAction = {}, bool autoDismiss = false);

    /// An unknown id changes nothing.
    void dismiss(int id);
    void dismissAll();

signals:
    void changed();

private:
    int add(AppNotice notice, bool autoDismiss);
    void setState(QList<AppNotice> next);

    QList<AppNotice> m_state;
    int m_nextId = 0; // never reset, so ids never repeat within a run
    std::optional<int> m_updateNoticeId;
    Scheduler m_scheduler;
};

} // namespace veskar::notices
