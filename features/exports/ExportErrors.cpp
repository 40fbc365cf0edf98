/*
 * Supplies the fixed Polish sentences shown to users when a response export fails.
 * ResponseExportDataError also carries an English reason, which its displayMessage() leaves out;
 * that text is reached through message() or details().
 */
#include "features/exports/ExportErrors.h"

namespace veskar::exports {

QString ResponseExportDataError::displayMessage() const
{
    return QStringLiteral("Dane skanów są niespójne. Nie można przygotować wiarygodnego eksportu.");
}

QString ResponseExportMigrationError::displayMessage() const
{
    return QStringLiteral("Eksport danych A/B wymaga aktualizacji bazy danych.");
}

QString ResponseExportAccessError::displayMessage() const
{
    return QStringLiteral("Brak dostępu do wybranych danych eksportu. Odśwież widok lub sprawdź konto.");
}

QString ResponseExportSizeError::displayMessage() const
{
    return QStringLiteral("Dane przekraczają limit arkusza Excel. Zapisz je jako CSV (ZIP).");
}

} // namespace veskar::exports
