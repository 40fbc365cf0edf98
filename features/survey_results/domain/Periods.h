#pragma once

// Periods of page dates. Dates are local calendar days; the day after and before are calendar steps.

#include "features/survey_results/domain/ResultsModel.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

class QDebug;

namespace veskar::results {

/// "dd.MM.yyyy", the one date format of the results screens.
QString formatResultsDate(const QDate& date);

struct WholeSummaryPeriod
{
    bool operator==(const WholeSummaryPeriod&) const = default;
};

struct QuarterSummaryPeriod
{
    int year = 0;
    int quarter = 1;
    bool operator==(const QuarterSummaryPeriod&) const = default;
};

/// Both days included; built from the two dates as given.
struct RangeSummaryPeriod
{
    QDate start;
    QDate end;
    bool operator==(const RangeSummaryPeriod&) const = default;
};

/// The dashboard's period; also the chart report's route argument and provider key.
class SummaryPeriod
{
public:
    SummaryPeriod() = default;
    SummaryPeriod(WholeSummaryPeriod whole)
        : m_form(whole)
    {
    }
    SummaryPeriod(QuarterSummaryPeriod quarter)
        : m_form(quarter)
    {
    }
    SummaryPeriod(RangeSummaryPeriod range)
        : m_form(range)
    {
    }
    static SummaryPeriod whole() { return WholeSummaryPeriod{}; }
    static SummaryPeriod quarter(int year, int quarter) { return QuarterSummaryPeriod{year, quarter}; }
    static SummaryPeriod range(QDate start, QDate end) { return RangeSummaryPeriod{start, end}; }

    bool isWhole() const { return std::holds_alternative<WholeSummaryPeriod>(m_form); }
    const QuarterSummaryPeriod* asQuarter() const { return std::get_if<QuarterSummaryPeriod>(&m_form); }
    const RangeSummaryPeriod* asRange() const { return std::get_if<RangeSummaryPeriod>(&m_form); }

    std::optional<QDate> dateStart() const;
    std::optional<QDate> dateEndExclusive() const;
    /// The day before dateEndExclusive.
    std::optional<QDate> dateEndInclusive() const;
    QString label() const;
    /// Whether a page of that date counts for this period; undated pages count only for the whole period.
    bool contains(const std::optional<QDateTime>& pageDate) const;

    bool operator==(const SummaryPeriod&) const = default;
    /// For provider keys.
    bool operator<(const SummaryPeriod& other) const;

private:
    std::variant<WholeSummaryPeriod, QuarterSummaryPeriod, RangeSummaryPeriod> m_form;
};

QDebug operator<<(QDebug out, const SummaryPeriod& period);

/// The period of one question-details chart: all, a year, a quarter of a year, or a range of days.
struct TimePeriod
{
    std::optional<int> year;
    std::optional<int> quarter;
    std::optional<QDate> rangeStart;
    std::optional<QDate> rangeEnd;

    static TimePeriod all() { return {}; }
    static TimePeriod ofYear(int y) { return {y, std::nullopt, std::nullopt, std::nullopt}; }
    static TimePeriod ofQuarter(int y, int q) { return {y, q, std::nullopt, std::nullopt}; }
    /// Reduces both to their dates; throws std::invalid_argument when the end precedes the start.
    static TimePeriod range(const QDateTime& start, const QDateTime& end);

    bool isAll() const { return !year && !quarter && !rangeStart; }
    std::optional<QDate> dateStart() const;
    /// The period's last day.
    std::optional<QDate> dateEnd() const;
    QString displayName() const;

    bool operator==(const TimePeriod&) const = default;
};

QDebug operator<<(QDebug out, const TimePeriod& period);

struct TimePeriodWithCount
{
    TimePeriod period;
    int count = 0;
    bool operator==(const TimePeriodWithCount&) const = default;
};

/// Quarter totals over all templates, in the order each quarter first occurs.
QList<TimePeriodWithCount> availablePeriods(const QList<TemplateScanCount>& counts);

/// "yyyy-MM-dd" of the value's own calendar fields; none stays none.
std::optional<QString> toRpcDateParam(const std::optional<QDateTime>& value);
std::optional<QString> toRpcDateParam(const std::optional<QDate>& value);

} // namespace veskar::results
