/*
 * Supplies the Polish text shown to the user for each printing failure, with a hint on what to do
 * next where there is one. The texts are fixed except in two classes: PrintBatchRejectedError
 * picks its text by the backend code it stores, and PrintJobFailedError puts its count of
 * confirmed copies into the sentence. Those two also override details() to give the stored value
 * as a short "name: value" line, so the code or count can be told apart from the translated
 * message.
 */
#include "features/printing/PrintingErrors.h"

namespace veskar::printing {

QString MissingQrGeometryError::displayMessage() const
{
    return QStringLiteral("Brak zapisanych pozycji kodów QR dla ankiety B. Wygeneruj szablon ponownie w kreatorze");
}

QString InvalidQrGeometryError::displayMessage() const
{
    return QStringLiteral("Pozycje kodów QR ankiety B są niepoprawne lub nie pasują do stron PDF. Wygeneruj szablon "
                          "ponownie w kreatorze");
}

QString MissingSurveyCopyError::displayMessage() const
{
    return QStringLiteral("Brak identyfikatora egzemplarza ankiety B. Przygotuj partię druku ponownie");
}

QString InvalidSurveyCopyError::displayMessage() const
{
    return QStringLiteral("Egzemplarz ankiety B nie pasuje do wybranej ankiety lub partii druku. Przygotuj partię "
                          "druku ponownie");
}

QString QrOverlayFailedError::displayMessage() const
{
    return QStringLiteral("Nie udało się przygotować kodów QR dla egzemplarza ankiety B. Spróbuj ponownie");
}

QString QrOverlayTimeoutError::displayMessage() const
{
    return QStringLiteral("Przygotowanie dokumentu przekroczyło limit czasu. Spróbuj ponownie za chwilę. Jeśli problem "
                          "się utrzymuje, uruchom aplikację ponownie");
}

QString QrOverlayWorkerUnavailableError::displayMessage() const
{
    return QStringLiteral("Poprzednie przygotowanie dokumentu nadal trwa. Poczekaj chwilę. Jeśli problem się "
                          "utrzymuje, uruchom aplikację ponownie");
}

QString PrintSystemError::displayMessage() const
{
    return QStringLiteral("Błąd systemu drukowania — sprawdź, czy drukarka jest dostępna");
}

QString NoPdfSelectedError::displayMessage() const
{
    return QStringLiteral("Nie wybrano ankiety do wydruku");
}

QString TemplateNotAvailableError::displayMessage() const
{
    return QStringLiteral("Nie można potwierdzić dostępności ankiety — odśwież listę i spróbuj ponownie");
}

QString NoPrinterSelectedError::displayMessage() const
{
    return QStringLiteral("Nie wybrano drukarki");
}

QString NoCopiesSelectedError::displayMessage() const
{
    return QStringLiteral("Nie wybrano liczby kopii");
}

// Only two codes have their own text; the comparison is exact and case-sensitive. Any other code,
// "22023" or an empty one included, falls through to the general advice at the end.
QString PrintBatchRejectedError::displayMessage() const
{
    if (m_code == QLatin1String("42501"))
        return QStringLiteral("Brak dostępu do wybranej ankiety lub partii druku. Wybierz dostępną ankietę");
    // The text points at the database migration and the API cache because this code means that
    // PostgREST found no matching function in its schema cache.
    if (m_code == QLatin1String("PGRST202"))
        return QStringLiteral("Funkcja przygotowania partii druku jest niedostępna w bazie danych. Sprawdź migrację "
                              "bazy i odświeżenie cache API");
    return QStringLiteral("Nie można przygotować partii druku z wybranymi danymi. Sprawdź ankietę i liczbę kopii, a "
                          "następnie rozpocznij nową partię");
}

std::optional<QString> PrintBatchRejectedError::details() const
{
    return QStringLiteral("code: ") + m_code;
}

// The count covers this attempt only, not the whole batch: if 4 copies went out earlier and 2 now,
// the text says 2. Zero is shown as well.
QString PrintJobFailedError::displayMessage() const
{
    return QStringLiteral("Wysyłanie do drukarki zostało przerwane. Potwierdzone wysłania w tej próbie: ")
           + QString::number(m_submittedCopies) + QStringLiteral(". Sprawdź drukarkę i ponów pozostałe egzemplarze");
}

std::optional<QString> PrintJobFailedError::details() const
{
    return QStringLiteral("submittedCopies: ") + QString::number(m_submittedCopies);
}

} // namespace veskar::printing
