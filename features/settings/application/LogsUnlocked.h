#pragma once

#include <QObject>

namespace veskar::settings {

/// Whether the log viewer has been unlocked in this run; the side navigation shows its entry then.
/// Starts locked; there is no lock again.
class LogsUnlocked : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isUnlocked() const { return m_unlocked; }
    void unlock()
    {
        if (m_unlocked)
            return;
        m_unlocked = true;
        emit changed();
    }

signals:
    void changed();

private:
    bool m_unlocked = false;
};

} // namespace veskar::settings
