/*
 * Keeps the list of saved drafts current and starts the automatic save after a pause in editing.
 * DraftList loads at construction, on a hub signal and after its own successful remove or rename,
 * with a generation counter letting the newest load win. DraftAutosave restarts one timer on each
 * content edit, and the timer's callback asks the notifier to save.
 */
#include "features/creator/application/DraftList.h"

#include "features/creator/application/CreatingNotifier.h"
#include "shared/notices/application/AppNotices.h"

#include <QPointer>
#include <QTimer>

namespace veskar::creator {

DraftList::DraftList(std::shared_ptr<SavedDraftRepository> drafts, std::shared_ptr<notices::AppNotices> notices,
                     std::shared_ptr<DraftsChangedHub> hub, QObject* parent)
    : QObject(parent)
    , m_drafts(std::move(drafts))
    , m_notices(std::move(notices))
    , m_hub(std::move(hub))
{
    if (m_hub)
        connect(m_hub.get(), &DraftsChangedHub::draftsChanged, this, &DraftList::reload);
    reload();
}

void DraftList::reload()
{
    m_state.loading = true;
    emit changed();
    auto run = load(++m_generation);
}

QCoro::Task<> DraftList::load(quint64 generation)
{
    // The locals outlast a destroyed list: self tells whether members may still be read, and the
    // copied pointer keeps the repository alive until the fetch ends.
    const QPointer<DraftList> self(this);
    const auto drafts = m_drafts;
    auto fetch = drafts->fetchAll();
    auto result = co_await fetch;
    if (!self || generation != m_generation)
        co_return; // gone, or a newer load owns the state
    m_state.loading = false;
    if (result) {
        m_state.drafts = std::move(result).value();
        m_state.error.reset();
    } else {
        m_state.error = result.error();
    }
    emit changed();
}

// Shared ending of remove() and rename(). The notices are copied before the wait so that a failure
// is still shown when the list has gone by then.
QCoro::Task<Result<>> DraftList::settle(QCoro::Task<Result<>> operation)
{
    const QPointer<DraftList> self(this);
    const auto notices = m_notices;
    Result<> result = co_await operation;
    if (result) {
        if (self)
            self->reload();
    } else if (notices) {
        notices->showError(result.error());
    }
    co_return result;
}

QCoro::Task<Result<>> DraftList::remove(QString uid)
{
    return settle(m_drafts->remove(std::move(uid)));
}

QCoro::Task<Result<>> DraftList::rename(QString uid, QString name)
{
    return settle(m_drafts->rename(std::move(uid), std::move(name)));
}

namespace {

class QtAutosaveTimer : public AutosaveTimer
{
public:
    QtAutosaveTimer() { m_timer.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        // Drops the callback of the previous start(); otherwise one timeout would run every
        // callback connected so far.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<AutosaveTimer> makeQtAutosaveTimer()
{
    return std::make_unique<QtAutosaveTimer>();
}

DraftAutosave::DraftAutosave(std::shared_ptr<CreatingNotifier> notifier, std::unique_ptr<AutosaveTimer> timer,
                             QObject* parent)
    : QObject(parent)
    , m_notifier(std::move(notifier))
    , m_timer(std::move(timer))
{
    connect(m_notifier.get(), &CreatingNotifier::contentEdited, this, &DraftAutosave::restart);
    restart();
}

DraftAutosave::~DraftAutosave()
{
    m_timer->stop(); // a run superseded by the end of listening saves nothing
}

// Each edit moves the deadline: edits at 0 s and 1.5 s lead to one save request at 3.5 s. The
// callback holds the notifier weakly, so the timer adds no owner.
void DraftAutosave::restart()
{
    m_timer->start(kDelay, [notifier = std::weak_ptr<CreatingNotifier>(m_notifier)] {
        if (const auto alive = notifier.lock())
            auto save = alive->saveDraft(); // the outcome is in the editor's state and the notices
    });
}

} // namespace veskar::creator
