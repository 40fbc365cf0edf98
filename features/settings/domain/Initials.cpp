/*
 * Takes up to two capitals from the text before the @ sign.
 */
#include "features/settings/domain/Initials.h"

#include <QStringList>

namespace veskar::settings {

namespace {

// Letters such as "ł" fail this test and therefore split a name.
bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

} // namespace

QString initialsFromEmail(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    const QString local = at < 0 ? email : email.left(at);

    QStringList pieces;
    QString current;
    for (const QChar c : local) {
        if (isAsciiAlnum(c)) {
            current += c;
        } else if (!current.isEmpty()) {
            pieces << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        pieces << current;

    if (pieces.isEmpty())
        return QStringLiteral("?");
    // A single run gives its first two characters: "anna" becomes "AN", "a" becomes "A".
    if (pieces.size() == 1)
        return pieces.first().left(2).toUpper();
    // Only the first two runs count: "jan.maria.nowak" becomes "JM".
    return (pieces[0].left(1) + pieces[1].left(1)).toUpper();
}

} // namespace veskar::settings
