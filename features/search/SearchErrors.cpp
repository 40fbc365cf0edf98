/*
 * Supplies the Polish message shown for a template without a PDF, and details naming that
 * template.
 */
#include "features/search/SearchErrors.h"

namespace veskar::search {

QString TemplatePdfMissingError::displayMessage() const
{
    return QStringLiteral("Ten szablon nie ma zapisanego pliku PDF");
}

std::optional<QString> TemplatePdfMissingError::details() const
{
    return QStringLiteral("templateUid: ") + m_templateUid;
}

} // namespace veskar::search
