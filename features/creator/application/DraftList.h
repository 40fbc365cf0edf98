#pragma once

// The drafts list of the start page, and the automatic save of the editor.

#include "core/Result.h"
#include "features/creator/application/CreatorPorts.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::creator {

class CreatingNotifier;
class DraftsChangedHub;

struct DraftListState
{
    bool loading = true;
    std::optional<QList<SavedDraft>> drafts; ///< kept while a reload runs
    AppErrorPtr error;
};

class DraftList : public QObject
{
    Q_OBJECT
public:
    DraftList(std::shared_ptr<SavedDraftRepository> drafts, std::shared_ptr<notices::AppNotices> notices,
              std::shared_ptr<DraftsChangedHub> hub, QObject* parent = nullptr);

    const DraftListState& state() const { return m_state; }
    void reload();
    /// On Ok the list reloads; on Err the error is shown as a notice. The Result goes back to the caller.
    QCoro::Task<Result<>> remove(QString uid);
    QCoro::Task<Result<>> rename(QString uid, QString name);

signals:
    void changed();

private:
    QCoro::Task<> load(quint64 generation);
    QCoro::Task<Result<>> settle(QCoro::Task<Result<>> operation);

    std::shared_ptr<SavedDraftRepository> m_drafts;
    std::shared_ptr<notices::AppNotices> m_notices;
    std::shared_ptr<DraftsChangedHub> m_hub;
    DraftListState m_state;
    quint64 m_generation = 0;
};

/// One-shot timer of the automatic save; tests fire it by hand.
class AutosaveTimer
{
public:
    virtual ~AutosaveTimer() = default;
    /// Replaces any pending run.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
};

std::unique_ptr<AutosaveTimer> makeQtAutosaveTimer();

/// Saves the design 2 seconds after the last edit of its content (not after selection or validation).
class DraftAutosave : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDelay{2000};
    DraftAutosave(std::shared_ptr<CreatingNotifier> notifier, std::unique_ptr<AutosaveTimer> timer,
                  QObject* parent = nullptr);
    ~DraftAutosave() override;

private:
    void restart();

    std::shared_ptr<CreatingNotifier> m_notifier;
    std::unique_ptr<AutosaveTimer> m_timer;
};

} // namespace veskar::creator
