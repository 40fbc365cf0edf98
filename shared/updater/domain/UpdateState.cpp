/*
 * Renders the updater's status and state as text, field by field, with absent values written as
 * null.
 */
#include "shared/updater/domain/UpdateState.h"

namespace veskar::updater {

QString toString(UpdateStatus status)
{
    // Indexed by the enum's numeric value, so the order and count must match UpdateStatus:
    // restartPending is 3 and picks the fourth name.
    static const char* const names[] = {"idle", "checking", "downloading", "restartPending", "upToDate", "failed"};
    return QStringLiteral("UpdateStatus.") + QLatin1String(names[int(status)]);
}

QString UpdateState::toString() const
{
    const QString none = QStringLiteral("null");
    // One arg call fills all five places together, so a "%1" inside a value is not substituted
    // again.
    return QStringLiteral(
               "UpdateState(status: %1, targetVersion: %2, downloadProgress: %3, lastCheckedAt: %4, error: %5)")
        .arg(updater::toString(status), targetVersion.value_or(none), QString::number(downloadProgress),
             lastCheckedAt ? lastCheckedAt->toString(Qt::ISODateWithMs) : none, error ? error->className() : none);
}

} // namespace veskar::updater
