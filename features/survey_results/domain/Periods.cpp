/*
 * Works out the calendar bounds, labels, ordering and debug text of two period types, plus scan
 * totals per quarter and date strings for remote calls. Both types turn a quarter into days
 * through the same two helpers, so their bounds agree. SummaryPeriod holds one of three forms in a
 * variant and tests pages against a half-open span, from the start day up to but not including the
 * day after the end. TimePeriod keeps optional fields instead, where a set rangeStart takes
 * precedence over year and quarter, and its end is the last day itself.
 */
#include "features/survey_results/domain/Periods.h"

#include <QDebug>

#include <stdexcept>

namespace veskar::results {

namespace {

// Maps quarters 1, 2, 3 and 4 to months 1, 4, 7 and 10. The quarter must be 1 to 4, since any
// other value gives a month outside the year and so an invalid QDate.
QDate firstDayOfQuarter(int year, int quarter)
{
    return QDate(year, 3 * quarter - 2, 1);
}

// Quarter 4 has to roll over to January of the next year, because 3 * 4 + 1 would be month 13.
// Quarter 3 gives month 10, so it ends before 1 October.
QDate firstDayAfterQuarter(int year, int quarter)
{
    return quarter == 4 ? QDate(year + 1, 1, 1) : QDate(year, 3 * quarter + 1, 1);
}

QString rangeText(const QDate& start, const QDate& end)
{
    return formatResultsDate(start) + QStringLiteral(" – ") + formatResultsDate(end);
}

QString romanQuarter(int quarter)
{
    static const char* const numerals[] = {"I", "II", "III", "IV"};
    // A quarter outside 1 to 4 is shown as plain digits instead of reading past the table.
    return quarter >= 1 && quarter <= 4 ? QString::fromLatin1(numerals[quarter - 1]) : QString::number(quarter);
}

template<typename T>
QString optionalText(const std::optional<T>& value)
{
    if (!value)
        return QStringLiteral("null");
    // The branch is chosen at compile time, because QString::number would not compile for a QDate.
    if constexpr (std::is_same_v<T, QDate>)
        return value->toString(Qt::ISODate);
    else
        return QString::number(*value);
}

} // namespace

QString formatResultsDate(const QDate& date)
{
    // Fixed digits, no locale: the same text whatever the system's language.
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

std::optional<QDate> SummaryPeriod::dateStart() const
{
    if (const auto* q = asQuarter())
        return firstDayOfQuarter(q->year, q->quarter);
    if (const auto* r = asRange())
        return r->start;
    return std::nullopt;
}

// The bound is the first day that no longer belongs to the period. A range ending on 2024-02-29
// gives 2024-03-01, with addDays taking care of month and leap-year ends.
std::optional<QDate> SummaryPeriod::dateEndExclusive() const
{
    if (const auto* q = asQuarter())
        return firstDayAfterQuarter(q->year, q->quarter);
    if (const auto* r = asRange())
        return r->end.addDays(1);
    return std::nullopt;
}

std::optional<QDate> SummaryPeriod::dateEndInclusive() const
{
    const auto exclusive = dateEndExclusive();
    if (!exclusive)
        return std::nullopt;
    return exclusive->addDays(-1);
}

QString SummaryPeriod::label() const
{
    if (const auto* q = asQuarter())
        return QStringLiteral("Q%1 %2").arg(q->quarter).arg(q->year);
    if (const auto* r = asRange())
        return rangeText(r->start, r->end);
    return QStringLiteral("Cały okres");
}

bool SummaryPeriod::contains(const std::optional<QDateTime>& pageDate) const
{
    // A page without a date cannot be placed in a quarter or range, so it counts for the whole
    // period alone.
    if (!pageDate)
        return isWhole();
    // measurement_at is a local wall time, so its calendar day is what the period bounds compare with.
    const QDate day = pageDate->date();
    if (const auto start = dateStart(); start && day < *start)
        return false;
    // The end day itself is out. For the first quarter of 2024 a page of 31 March passes, while
    // one of 1 April equals the bound and is rejected. A range whose end precedes its start
    // therefore contains no day.
    if (const auto end = dateEndExclusive(); end && day >= *end)
        return false;
    return true;
}

// Orders first by form (whole, then quarters, then ranges, as in the variant), then by the values
// within a form. It agrees with operator==, so two periods are equivalent as ordered keys exactly
// when they are equal.
bool SummaryPeriod::operator<(const SummaryPeriod& other) const
{
    if (m_form.index() != other.m_form.index())
        return m_form.index() < other.m_form.index();
    if (const auto* q = asQuarter()) {
        // Not null here, because the form indexes were found equal above.
        const auto* o = other.asQuarter();
        return std::pair(q->year, q->quarter) < std::pair(o->year, o->quarter);
    }
    if (const auto* r = asRange()) {
        const auto* o = other.asRange();
        return std::pair(r->start, r->end) < std::pair(o->start, o->end);
    }
    // Two whole periods are equal, so neither may come before the other.
    return false;
}

QDebug operator<<(QDebug out, const SummaryPeriod& period)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote();
    if (const auto* q = period.asQuarter())
        out << "SummaryPeriod.quarter(year: " << q->year << ", quarter: " << q->quarter << ')';
    else if (const auto* r = period.asRange())
        out << "SummaryPeriod.range(start: " << r->start.toString(Qt::ISODate)
            << ", end: " << r->end.toString(Qt::ISODate) << ')';
    else
        out << "SummaryPeriod.whole()";
    return out;
}

TimePeriod TimePeriod::range(const QDateTime& start, const QDateTime& end)
{
    // Comparing days instead of times lets a range start at 15:00 and end at 10:00 of the same
    // day; it becomes a one-day period.
    const QDate first = start.date();
    const QDate last = end.date();
    if (last < first)
        throw std::invalid_argument("The end date must not precede the start date.");
    return {std::nullopt, std::nullopt, first, last};
}

// Falls through from the most specific form: the range's start, then none for all periods, 1
// January for a year, and the first day of the quarter. A quarter without a year counts as
// unbounded.
std::optional<QDate> TimePeriod::dateStart() const
{
    if (rangeStart)
        return rangeStart;
    if (!year)
        return std::nullopt;
    if (!quarter)
        return QDate(*year, 1, 1);
    return firstDayOfQuarter(*year, *quarter);
}

std::optional<QDate> TimePeriod::dateEnd() const
{
    if (rangeStart)
        return rangeEnd;
    if (!year)
        return std::nullopt;
    if (!quarter)
        return QDate(*year, 12, 31);
    // Takes the last day by stepping back from the next quarter's first day, so month lengths need
    // no table: quarter 2 gives 1 July, then 30 June.
    return firstDayAfterQuarter(*year, *quarter).addDays(-1);
}

QString TimePeriod::displayName() const
{
    // The fields are public, so a range may have been filled in without an end; its label then
    // shows the start day twice.
    if (rangeStart)
        return rangeText(*rangeStart, rangeEnd.value_or(*rangeStart));
    if (!year)
        return QStringLiteral("Wszystkie okresy");
    if (!quarter)
        return QStringLiteral("Cały rok %1").arg(*year);
    return romanQuarter(*quarter) + QStringLiteral(" kwartał ") + QString::number(*year);
}

QDebug operator<<(QDebug out, const TimePeriod& period)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "TimePeriod(year: " << optionalText(period.year)
                            << ", quarter: " << optionalText(period.quarter)
                            << ", rangeStart: " << optionalText(period.rangeStart)
                            << ", rangeEnd: " << optionalText(period.rangeEnd) << ')';
    return out;
}

// Merges rows of different templates that fall in the same quarter. Rows of 5 and 7 scans for
// quarter 1 of 2024 become one entry of 12, kept at the place where the first of them stood.
QList<TimePeriodWithCount> availablePeriods(const QList<TemplateScanCount>& counts)
{
    QList<TimePeriodWithCount> periods;
    for (const TemplateScanCount& row : counts) {
        const TimePeriod quarter = TimePeriod::ofQuarter(row.year, row.quarter);
        auto found = std::find_if(periods.begin(), periods.end(),
                                  [&](const TimePeriodWithCount& p) { return p.period == quarter; });
        if (found == periods.end())
            periods.append({quarter, row.scanCount});
        else
            found->count += row.scanCount;
    }
    return periods;
}

std::optional<QString> toRpcDateParam(const std::optional<QDateTime>& value)
{
    if (!value)
        return std::nullopt;
    // Takes the date as the value itself expresses it, without converting to UTC, which could move
    // a time near midnight to another day.
    return value->date().toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QString> toRpcDateParam(const std::optional<QDate>& value)
{
    if (!value)
        return std::nullopt;
    return value->toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace veskar::results
