#include "app/login/EmailValidator.h"

#include <QRegularExpression>

namespace veskar::app {

std::optional<QString> validateEmail(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("Email jest wymagany");
    // Word characters are ASCII here (Qt's \w would take any letter), and \z ends the text
    // exactly where $ would still accept a final newline.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A[A-Za-z0-9_.-]+@([A-Za-z0-9_-]+\.)+[A-Za-z0-9_-]{2,4}\z)"));
    if (!pattern.match(text).hasMatch())
        return QStringLiteral("Wprowadź poprawny email");
    return std::nullopt;
}

} // namespace veskar::app
