/*
 * Holds the developer-mode flag, signals real changes of it, and provides one shared instance.
 */
#include "di/DevMode.h"

#include <veskar/di/Container.h>

namespace veskar {

void DevMode::setState(bool unlocked)
{
    // Repeated calls end here, so listeners hear nothing.
    if (unlocked == m_unlocked)
        return;
    m_unlocked = unlocked;
    emit changed();
}

const di::Provider<DevMode> devModeProvider(
    QStringLiteral("devModeProvider"), [](di::Ref&) { return std::make_shared<DevMode>(); }, di::Lifetime::KeepAlive);

} // namespace veskar
