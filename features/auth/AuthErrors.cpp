/*
 * Supplies the Polish texts for refused sign-ins and one shared error for wrong credentials.
 */
#include "features/auth/AuthErrors.h"

namespace veskar::auth {

const AppErrorPtr& IncorrectLoginDetails::shared()
{
    // Created on first use and handed to every caller, so it carries no cause or stack.
    static const AppErrorPtr instance = std::make_shared<IncorrectLoginDetails>();
    return instance;
}

QString IncorrectLoginDetails::displayMessage() const
{
    return QStringLiteral("Błędny email lub hasło.");
}

QString UnhandledAuthStatus::displayMessage() const
{
    if (!m_code)
        return QStringLiteral("Błąd logowania.");
    return QStringLiteral("Błąd logowania (kod: %1).").arg(*m_code);
}

} // namespace veskar::auth
