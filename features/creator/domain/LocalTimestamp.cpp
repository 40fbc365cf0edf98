/*
 * Splits a microsecond time into a QDateTime with milliseconds and a remainder of 0 to 999, and
 * joins the two again for text and comparison.
 */
#include "features/creator/domain/LocalTimestamp.h"

#include <QRegularExpression>

#include <chrono>

namespace veskar::creator {

LocalTimestamp LocalTimestamp::now()
{
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A count ending in 123456 microseconds puts 123 into the milliseconds and 456 into the
    // remainder.
    return {QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime), static_cast<int>(micros % 1000)};
}

QString LocalTimestamp::toIsoText() const
{
    // Formatted by hand: the text must not depend on the locale, and Qt has no microseconds.
    QString text = dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits: 45 after ".123" must read ".123045", not ".12345".
    if (extraMicroseconds != 0)
        text += QStringLiteral("%1").arg(extraMicroseconds, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<LocalTimestamp> LocalTimestamp::fromIsoText(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?\z)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Padding on the right keeps the scale: ".5" becomes 500000, so 500 ms and no remainder. A
    // missing fraction or missing seconds count as zero.
    QString fraction = match.captured(7).left(6);
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    const int micros = fraction.toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), micros / 1000);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return LocalTimestamp{QDateTime(date, time, Qt::LocalTime), micros % 1000};
}

// An invalid dateTime counts as 0, so it compares equal to the epoch.
qint64 LocalTimestamp::totalMicroseconds() const
{
    return dateTime.isValid() ? dateTime.toMSecsSinceEpoch() * 1000 + extraMicroseconds : 0;
}

} // namespace veskar::creator
