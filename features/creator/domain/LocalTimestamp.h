#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace veskar::creator {

/// A local date and time with microseconds: QDateTime keeps milliseconds only, draft files keep more.
struct LocalTimestamp
{
    QDateTime dateTime;        ///< local time, milliseconds
    int extraMicroseconds = 0; ///< 0..999, below the milliseconds

    static LocalTimestamp now();
    /// "2024-05-06T14:03:12.123", then three more digits when the microseconds are not zero.
    QString toIsoText() const;
    /// ISO-8601 local date and time, fraction of up to 6 digits (more are cut); none when it is not one.
    static std::optional<LocalTimestamp> fromIsoText(const QString& text);

    qint64 totalMicroseconds() const;
    bool operator==(const LocalTimestamp& other) const { return totalMicroseconds() == other.totalMicroseconds(); }
    std::strong_ordering operator<=>(const LocalTimestamp& other) const
    {
        return totalMicroseconds() <=> other.totalMicroseconds();
    }
};

} // namespace veskar::creator
