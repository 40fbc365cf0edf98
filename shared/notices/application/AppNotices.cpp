/*
 * Keeps the notice list: the show functions describe a notice, add() numbers and appends it, and
 * dismiss() filters it out again. They hand setState() a new list, which it stores and announces
 * through changed() only if it differs. Listeners run inside that call, so they see the new list
 * before add() arms the auto-close timer.
 */
#include "shared/notices/application/AppNotices.h"

#include <QPointer>
#include <QTimer>

namespace veskar::notices {

QString severityName(NoticeSeverity severity)
{
    switch (severity) {
    case NoticeSeverity::info:
        return QStringLiteral("info");
    case NoticeSeverity::warning:
        return QStringLiteral("warning");
    case NoticeSeverity::error:
        return QStringLiteral("error");
    case NoticeSeverity::update:
        break;
    }
    return QStringLiteral("update");
}

QString toString(NoticeSeverity severity)
{
    return QStringLiteral("NoticeSeverity.") + severityName(severity);
}

AppNotices::AppNotices(Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(std::move(scheduler))
{
    // The default timers are bound to this object, so Qt drops those still pending when it is
    // destroyed.
    if (!m_scheduler) {
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
}

void AppNotices::showError(const AppError& error)
{
    add({0, NoticeSeverity::error, error.displayMessage(), error.technicalMessage(), std::nullopt, {}}, false);
}

void AppNotices::showError(const AppErrorPtr& error)
{
    Q_ASSERT(error);
    showError(*error);
}

void AppNotices::showInfo(const QString& message)
{
    add({0, NoticeSeverity::info, message, std::nullopt, std::nullopt, {}}, true);
}

void AppNotices::showWarning(const QString& message)
{
    add({0, NoticeSeverity::warning, message, std::nullopt, std::nullopt, {}}, true);
}

void AppNotices::showUpdate(const QString& message, std::optional<QString> actionLabel, std::function<void()> onAction,
                            bool autoDismiss)
{
    // Ids never repeat, so a stored id whose notice is already closed matches nothing here.
    // Replacing an open notice sends changed() twice: once without the old notice, once with the
    // new.
    if (m_updateNoticeId)
        dismiss(*m_updateNoticeId);
    m_updateNoticeId =
        add({0, NoticeSeverity::update, message, std::nullopt, std::move(actionLabel), std::move(onAction)},
            autoDismiss);
}

void AppNotices::dismiss(int id)
{
    QList<AppNotice> next;
    next.reserve(m_state.size());
    for (const AppNotice& notice : m_state) {
        if (notice.id != id)
            next.append(notice);
    }
    setState(std::move(next));
}

void AppNotices::dismissAll()
{
    setState({});
}

int AppNotices::add(AppNotice notice, bool autoDismiss)
{
    // Overwrites the 0 that the callers put in the id field.
    const int id = m_nextId++;
    notice.id = id;
    QList<AppNotice> next = m_state;
    next.append(std::move(notice));
    setState(std::move(next));
    if (autoDismiss) {
        // A notice closed by hand meanwhile is simply not found; a disposed holder is never touched.
        m_scheduler(kAutoDismissAfter, [self = QPointer<AppNotices>(this), id] {
            if (self)
                self->dismiss(id);
        });
    }
    return id;
}

void AppNotices::setState(QList<AppNotice> next)
{
    // Keeps listeners quiet when nothing changed, as for an unknown id or dismissAll() on an empty
    // list.
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

} // namespace veskar::notices
