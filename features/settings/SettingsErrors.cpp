/*
 * Puts the refused unit name, in quotes, into the Polish message.
 */
#include "features/settings/SettingsErrors.h"

namespace veskar::settings {

QString DuplicateJosEntryError::displayMessage() const
{
    return QStringLiteral("JOS o nazwie \"%1\" już istnieje").arg(m_name);
}

} // namespace veskar::settings
