/*
 * Supplies the Polish sentences shown to the user and the technical detail lines for the scanning
 * errors. The sentences carry only what a person can recognise, such as a scanner name or a page
 * number, while uids go into details() behind the name of their field. Errors without a details()
 * body here either return a stored text from the header or keep what the base class gives.
 */
#include "features/scanning/ScannerErrors.h"

namespace veskar::scanning {

QString EmptyScanFolderError::displayMessage() const
{
    return QStringLiteral("W wybranym folderze nie ma obsługiwanych plików skanów");
}

QString ScanSavePermissionDeniedError::displayMessage() const
{
    return QStringLiteral(
        "Nie masz uprawnień do zapisania skanu dla wybranego szablonu, jednostki lub egzemplarza ankiety.");
}

QString ScanSaveContractUnavailableError::displayMessage() const
{
    return QStringLiteral("Baza danych wymaga aktualizacji przed zapisywaniem skanów");
}

QString AnswerCorrectionUnavailableError::displayMessage() const
{
    return QStringLiteral("Korekty wymagają aktualizacji bazy danych. Skontaktuj się z administratorem.");
}

QString OriginalOmrUnknownError::displayMessage() const
{
    return QStringLiteral("Pierwotny wynik OMR nie jest dostępny dla tego skanu.");
}

QString ScanCancelledError::displayMessage() const
{
    return QStringLiteral("Przetwarzanie skanu zostało anulowane");
}

QString ScannerHelperError::displayMessage() const
{
    // The flag picks the advice: a helper that never started calls for reinstalling the program,
    // one that ended without an answer for refreshing the list first.
    return m_notStarted ? QStringLiteral("Nie można uruchomić programu obsługi skanerów (veskar-sane-helper). "
                                         "Zainstaluj program ponownie.")
                        : QStringLiteral("Program obsługi skanerów zakończył pracę bez odpowiedzi. "
                                         "Odśwież listę; jeśli błąd się powtórzy, uruchom program ponownie.");
}

QString QrCodeUnreadableError::displayMessage() const
{
    return QStringLiteral("Nie udało się odczytać kodu QR ze skanu");
}

QString InvalidLinkedSurveyQrError::displayMessage() const
{
    return QStringLiteral("Kod QR ankiety B nie zawiera poprawnego identyfikatora egzemplarza lub numeru strony");
}

QString ScanDoesNotMatchTemplateError::displayMessage() const
{
    return QStringLiteral("Skan nie pasuje do szablonu ankiety");
}

QString ScannerUnavailableError::displayMessage() const
{
    // The name is put in quotes inside the sentence, so a name with spaces still reads as one
    // item.
    return QStringLiteral("Skaner \"%1\" jest niedostępny").arg(m_scannerName);
}

QString TemplateNotFoundError::displayMessage() const
{
    return QStringLiteral("Nie znaleziono szablonu ankiety");
}

std::optional<QString> TemplateNotFoundError::details() const
{
    return QStringLiteral("shortUid: ") + m_shortUid;
}

QString InvalidSurveyCopyError::displayMessage() const
{
    return QStringLiteral("Egzemplarz ankiety nie istnieje lub nie należy do tego szablonu i użytkownika");
}

std::optional<QString> InvalidSurveyCopyError::details() const
{
    // A missing uid is written as "copyUid: null", which keeps it distinct from an empty one,
    // shown as "copyUid: " with nothing after it.
    return QStringLiteral("copyUid: ") + m_copyUid.value_or(QStringLiteral("null"));
}

QString DuplicateScanPageError::displayMessage() const
{
    // The page number is shown as stored, with no shift: 2 gives "Strona 2".
    return QStringLiteral("Strona %1 tego egzemplarza ankiety została już zapisana").arg(m_pageNumber);
}

std::optional<QString> DuplicateScanPageError::details() const
{
    // For copy "abc" and page 2 this gives "copyUid: abc, pageNumber: 2".
    return QStringLiteral("copyUid: %1, pageNumber: %2").arg(m_copyUid).arg(m_pageNumber);
}

QString SurveyCopyJosConflictError::displayMessage() const
{
    return QStringLiteral("Inna strona tego egzemplarza ankiety jest przypisana do innej JOS");
}

std::optional<QString> SurveyCopyJosConflictError::details() const
{
    return QStringLiteral("copyUid: ") + m_copyUid;
}

QString ScanSaveConflictError::displayMessage() const
{
    return QStringLiteral("Ten zapis skanu został już wykonany z innymi danymi");
}

std::optional<QString> ScanSaveConflictError::details() const
{
    return QStringLiteral("saveRequestUid: ") + m_saveRequestUid;
}

QString ScanSaveUnconfirmedError::displayMessage() const
{
    // The wording must not claim that the save failed: the data may already be stored, and a blind
    // second import could repeat it. The uid in details() identifies the request in question.
    return QStringLiteral("Nie udało się potwierdzić zapisu skanu. Dane mogły zostać zapisane. Sprawdź zapisane "
                          "wyniki przed ponownym importem tego pliku.");
}

std::optional<QString> ScanSaveUnconfirmedError::details() const
{
    return QStringLiteral("saveRequestUid: ") + m_saveRequestUid;
}

} // namespace veskar::scanning
