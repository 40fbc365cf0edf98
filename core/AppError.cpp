/*
 * Builds the two texts an error can give: the Polish message for the user and the technical one
 * for diagnosis. The technical text joins the class name, the optional details of the subclass and
 * a one-line description of the cause. Subclasses return no details when they have nothing to add,
 * which keeps empty brackets out of that text.
 */
#include "core/AppError.h"

namespace veskar {

// A ServerError with code 42 caused by a NetworkError gives "ServerError (code: 42)", then "cause:
// NetworkError" on the next line. The cause's own details and causes are not followed.
QString AppError::technicalMessage() const
{
    QString text = className();
    if (const auto extra = details())
        text += QStringLiteral(" (") + *extra + QLatin1Char(')');
    if (m_cause)
        text += QStringLiteral("\ncause: ") + describeException(m_cause);
    return text;
}

QString describeException(const std::exception_ptr& error)
{
    if (!error)
        return {};
    // Rethrowing is how the type behind an exception_ptr is found. AppError must be caught before
    // std::exception, its base.
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.className();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

QString NetworkError::displayMessage() const
{
    return QStringLiteral("Brak połączenia z internetem");
}

QString TimeoutError::displayMessage() const
{
    return QStringLiteral("Operacja trwała zbyt długo");
}

const AppErrorPtr& UnauthorizedError::shared()
{
    // Built on the first call, thread-safely; later calls return the same object.
    static const AppErrorPtr error = std::make_shared<UnauthorizedError>();
    return error;
}

QString UnauthorizedError::displayMessage() const
{
    return QStringLiteral("Sesja wygasła. Zaloguj się ponownie.");
}

QString ServerError::displayMessage() const
{
    // A failure without a code still says it came from the server, without empty brackets.
    if (m_code.isEmpty())
        return QStringLiteral("Błąd serwera");
    return QStringLiteral("Błąd serwera (%1)").arg(m_code);
}

std::optional<QString> ServerError::details() const
{
    if (m_code.isEmpty())
        return std::nullopt;
    return QStringLiteral("code: ") + m_code;
}

QString FileAccessError::displayMessage() const
{
    return QStringLiteral("Nie udało się odczytać lub zapisać pliku");
}

std::optional<QString> FileAccessError::details() const
{
    if (!m_path)
        return std::nullopt;
    return QStringLiteral("path: ") + *m_path;
}

QString UnexpectedError::displayMessage() const
{
    return QStringLiteral("Coś poszło nie tak");
}

} // namespace veskar
