/*
 * Gives each updater failure a fixed Polish sentence for the user; the wrapped cause never enters
 * the text and has to be read separately.
 */
#include "shared/updater/domain/UpdaterErrors.h"

namespace veskar::updater {

QString UpdateCheckFailedError::displayMessage() const
{
    return QStringLiteral("Nie udało się sprawdzić dostępności aktualizacji");
}

QString UpdateDownloadFailedError::displayMessage() const
{
    return QStringLiteral("Nie udało się pobrać aktualizacji");
}

QString UpdateApplyFailedError::displayMessage() const
{
    return QStringLiteral("Nie udało się zainstalować aktualizacji");
}

} // namespace veskar::updater
