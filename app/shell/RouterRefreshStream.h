#pragma once

#include "core/StackTrace.h"

#include <QObject>

#include <exception>

namespace veskar::app {

/// Turns session-change events into change notifications for the router, which then runs its
/// redirects again. Stream errors are logged and notify nobody.
class RouterRefreshStream : public QObject
{
    Q_OBJECT
public:
    explicit RouterRefreshStream(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~RouterRefreshStream() override { dispose(); }

    /// Subscribes to one session-change signal (without data); replaces an earlier subscription.
    template<typename Sender, typename Signal>
    void listenTo(const Sender* sender, Signal signal)
    {
        disconnect(m_subscription);
        m_subscription = connect(sender, signal, this, &RouterRefreshStream::sessionChanged);
    }

    /// Cancels the subscription; no notification follows.
    void dispose() { disconnect(m_subscription); }

public slots:
    void sessionChanged() { emit changed(); }
    void sessionStreamFailed(std::exception_ptr error, const veskar::StackTrace& stackTrace = {});

signals:
    void changed();

private:
    QMetaObject::Connection m_subscription;
};

} // namespace veskar::app
