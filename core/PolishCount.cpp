/*
 * Picks the Polish noun form that fits a count and joins it to the number.
 */
#include "core/PolishCount.h"

#include <cstdlib>

namespace veskar {

QString polishCountWord(long long count, const QString& one, const QString& few, const QString& many)
{
    if (count == 1)
        return one;
    // The sign is dropped for the digit rules only: -2 takes few, but -1 missed the test above and
    // takes many.
    const long long n = std::llabs(count);
    const long long last = n % 10;
    const long long lastTwo = n % 100;
    // 22 ends in 2 and gives few; 12 is kept out by lastTwo and gives many.
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return few;
    return many;
}

QString pageCountText(long long count)
{
    return QString::number(count) + QLatin1Char(' ')
           + polishCountWord(count, QStringLiteral("strona"), QStringLiteral("strony"), QStringLiteral("stron"));
}

QString questionCountText(long long count)
{
    return QString::number(count) + QLatin1Char(' ')
           + polishCountWord(count, QStringLiteral("pytanie"), QStringLiteral("pytania"), QStringLiteral("pytań"));
}

} // namespace veskar
