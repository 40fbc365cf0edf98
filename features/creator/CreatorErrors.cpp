/*
 * Returns the fixed Polish text a user reads for each creator failure; no run-time value goes into
 * it, since the technical message that four of these errors can carry goes out through details()
 * instead.
 */
#include "features/creator/CreatorErrors.h"

namespace veskar::creator {

QString LogoNotFoundError::displayMessage() const
{
    return QStringLiteral("Brak logo organizacji. Dodaj je w ustawieniach, aby wygenerować ankietę.");
}

QString EmptyTemplateContentError::displayMessage() const
{
    return QStringLiteral("Ankieta nie zawiera pytań ani odpowiedzi");
}

QString TemplateStructureMismatchError::displayMessage() const
{
    return QStringLiteral("Struktura wygenerowanego PDF-a nie zgadza się z ankietą");
}

QString TemplateLayoutError::displayMessage() const
{
    return QStringLiteral("Układ ankiety nie mieści się poprawnie na stronach — zmień treść lub liczbę odpowiedzi");
}

QString TemplateSaveFailedError::displayMessage() const
{
    return QStringLiteral("Nie udało się zapisać ankiety na serwerze");
}

} // namespace veskar::creator
