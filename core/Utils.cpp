#include "core/Utils.h"

#include <QUuid>

namespace veskar {

QString generateUuid()
{
    // QUuid draws version-4 UUIDs from the process-wide system generator.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString formatPercentage(double percentage)
{
    // QString::number ignores the locale, so the point is always a dot before we swap it.
    return QString::number(percentage, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char('%');
}

} // namespace veskar
