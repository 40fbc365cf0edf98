#pragma once

#include <veskar/di/Provider.h>

#include <QObject>

namespace veskar {

/// The developer-mode flag: off at every start, never stored.
class DevMode : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool state() const { return m_unlocked; }
    void unlock() { setState(true); }
    void lock() { setState(false); }

signals:
    void changed();

private:
    void setState(bool unlocked);

    bool m_unlocked = false;
};

/// Kept for the whole run.
extern const di::Provider<DevMode> devModeProvider;

} // namespace veskar
