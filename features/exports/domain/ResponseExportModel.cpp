/*
 * Parses, normalises and prints export timestamps, and turns each kind of export cell into text. A
 * timestamp is held as a date plus microseconds of that day, with a flag telling whether it was
 * shifted to UTC or is still a wall-clock time; parse sets these, and text and instantMicros read
 * them. Cell text goes through one visitor that hands numbers to exportRealText and tag lists to
 * exportTagJson, so a value reads the same alone or inside a selection.
 */
#include "features/exports/domain/ResponseExportModel.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace veskar::exports {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
// Julian day number of 1970-01-01; subtracting it turns a QDate into days since the Unix epoch.
constexpr qint64 kEpochJulianDay = 2440588;

QString twoDigits(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// Accepts a date alone, or a date with hours and minutes and then optional seconds, fraction and
// zone. Missing time parts count as zero, so a bare date means midnight. Text that doesn't match,
// an impossible date or an out-of-range time gives nullopt.
std::optional<ExportDateTime> ExportDateTime::parse(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|[+-]\d{2}(?::?\d{2})?)?)?\z)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    const int hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    const int minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Digits past the sixth are below a microsecond: dropped.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    // The LL suffix forces 64-bit arithmetic, since a day's microseconds don't fit in 32 bits.
    // Padding the fraction to six digits makes ".5" count as 500000 microseconds.
    std::int64_t micros = ((hour * 60LL + minute) * 60 + second) * 1'000'000 + fraction.toLongLong();
    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return ExportDateTime{date, micros, false};
    std::int64_t offsetMinutes = 0;
    if (zone != QLatin1String("Z")) {
        // Dropping the colon lets +02, +0230 and +02:30 share one path: the first two digits are
        // hours, the rest, if present, minutes.
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        offsetMinutes = digits.left(2).toInt() * 60 + (digits.size() > 2 ? digits.mid(2).toInt() : 0);
        if (zone.startsWith(QLatin1Char('-')))
            offsetMinutes = -offsetMinutes;
    }
    std::int64_t total = (date.toJulianDay() - kEpochJulianDay) * kMicrosPerDay + micros - offsetMinutes * 60'000'000;
    std::int64_t days = total / kMicrosPerDay;
    std::int64_t rest = total % kMicrosPerDay;
    // Division truncates toward zero, so moments before 1970 leave a negative remainder. For
    // 1970-01-01T00:30+02:00 the total is -5,400,000,000: days is 0 and the rest negative, and the
    // correction gives 22:30 on 1969-12-31.
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    return ExportDateTime{QDate::fromJulianDay(days + kEpochJulianDay), rest, true};
}

QString ExportDateTime::text() const
{
    const std::int64_t seconds = microsOfDay / 1'000'000;
    const std::int64_t fraction = microsOfDay % 1'000'000;
    QString out = date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + twoDigits(seconds / 3600)
                  + QLatin1Char(':') + twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60)
                  + QLatin1Char('.') + QStringLiteral("%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    // Milliseconds always appear, the last three digits only when they aren't all zero: 500000
    // gives .500 and 500250 gives .500250.
    if (fraction % 1000 != 0)
        out += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
    if (utc)
        out += QLatin1Char('Z');
    return out;
}

std::int64_t ExportDateTime::instantMicros() const
{
    if (utc)
        return (date.toJulianDay() - kEpochJulianDay) * kMicrosPerDay + microsOfDay;
    // Without a zone the value is read in the machine's local time, so the instant depends on
    // where this runs. QTime stops at milliseconds, so the remaining microseconds are added back
    // afterwards.
    const QDateTime local(date, QTime::fromMSecsSinceStartOfDay(int(microsOfDay / 1000)), Qt::LocalTime);
    return local.toMSecsSinceEpoch() * 1000 + microsOfDay % 1000;
}

// Looks the table up by name and otherwise falls back to the second one, so a document without
// that name must hold at least two tables. The reference points into the document and is valid
// only while its tables are left alone.
const ResponseExportTable& ResponseExportDocument::columnDictionary() const
{
    for (const ResponseExportTable& table : tables) {
        if (table.name == QLatin1String("Slownik"))
            return table;
    }
    return tables.at(1);
}

QString exportRealText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Magnitudes from 1e-6 up to but not including 1e21 are written in plain digits, which also
    // keeps the text well within the buffer. Zero is excluded explicitly, or it would count as
    // tiny and get an exponent.
    const bool exponent = magnitude != 0 && (magnitude >= 1e21 || magnitude < 1e-6);
    // Without a precision argument to_chars writes the shortest digits that read back as the same
    // double, and it ignores the locale, so the decimal mark is always a point.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   exponent ? std::chars_format::scientific : std::chars_format::fixed)
                         .ptr;
    QString text = QString::fromLatin1(buffer, int(end - buffer));
    if (exponent) {
        // "1.5e-07" is written "1.5e-7": the exponent without leading zeros.
        static const QRegularExpression leadingZeros(QStringLiteral("e([+-])0+(\\d)"));
        text.replace(leadingZeros, QStringLiteral("e\\1\\2"));
    }
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

QString exportNumberText(const ExportNumber& number)
{
    if (const auto* integer = std::get_if<std::int64_t>(&number))
        return QString::number(*integer);
    return exportRealText(std::get<double>(number));
}

// Builds a compact JSON array of strings; an empty list gives []. Characters outside ASCII are
// copied as they are, not escaped.
QString exportTagJson(const QStringList& names)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        for (const QChar c : names[i]) {
            switch (c.unicode()) {
            case '"':
                out += QStringLiteral("\\\"");
                break;
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\b':
                out += QStringLiteral("\\b");
                break;
            case '\f':
                out += QStringLiteral("\\f");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            default:
                if (c.unicode() < 0x20)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
            }
        }
        out += QLatin1Char('"');
    }
    out += QLatin1Char(']');
    return out;
}

QString responseExportCellText(const ExportCell& cell)
{
    struct Visitor
    {
        // An empty cell and an empty text both come out as an empty string; callers that need to
        // tell them apart must look at the cell itself.
        QString operator()(std::monostate) const { return {}; }
        QString operator()(const QString& text) const { return text; }
        QString operator()(std::int64_t value) const { return QString::number(value); }
        QString operator()(double value) const { return exportRealText(value); }
        QString operator()(const ExportNumericSelection& selection) const
        {
            QStringList parts;
            for (const ExportNumber& value : selection.values)
                parts << exportNumberText(value);
            // Semicolons keep a selection from clashing with the CSV comma: 1 and 2.5 become
            // 1;2.5, which csvField leaves unquoted.
            return parts.join(QLatin1Char(';'));
        }
        QString operator()(const ExportTagSelection& selection) const { return exportTagJson(selection.names); }
    };
    return std::visit(Visitor{}, cell);
}

} // namespace veskar::exports
