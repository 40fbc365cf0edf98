#pragma once

// One answer chart of a closed question: its rows, source, unit filter, period and type.

#include "features/survey_results/domain/Periods.h"
#include "features/survey_results/domain/ResultsModel.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class QDebug;

namespace veskar::results {

struct AnswerCount
{
    QString answerUid;
    QString answerText;
    int count = 0;
    double percentage = 0.0;
    QColor color;
    std::optional<int> assignedValue;

    bool operator==(const AnswerCount&) const = default;
};

/// Rows in input order, percentages of the total, colours resolved over all texts together.
QList<AnswerCount> toAnswerCounts(const QList<AnswerMarkCount>& counts, const QHash<QString, int>& assignedValues = {});

struct ChartSource
{
    QString templateShortUid;
    QString questionUid;
    QString surveyTitle;
    QString questionTitle;
    int questionNumber = 0;
    bool isNumericScale = false;

    bool operator==(const ChartSource&) const = default;
};

struct JosFilterItem
{
    std::optional<QString> uid;
    QString displayName;

    static JosFilterItem allUnits();
    bool isAllUnits() const { return !uid; }
    bool operator==(const JosFilterItem&) const = default;
};

/// An insertion-ordered set of unit choices.
using JosFilterSet = QList<JosFilterItem>;
/// The set meaning "no unit filter".
JosFilterSet allUnitsFilterSet();
/// None means all units: a set holding the all-units item, or an empty one.
std::optional<QStringList> unitListOf(const JosFilterSet& filters);

enum class ChartType { bar, pie, table };
QString chartTypeLabel(ChartType type);

struct NumericAnswerStats
{
    double mean = 0.0;
    double median = 0.0;
    qint64 responses = 0;

    /// None when no row has both a value and at least one mark.
    static std::optional<NumericAnswerStats> fromAnswerCounts(const QList<AnswerCount>& rows);
    bool operator==(const NumericAnswerStats&) const = default;
};

/// A whole number without decimals, anything else with exactly two and a point: 4, 3.50, 4.33.
QString formatNumericStat(double value);

struct ChartData
{
    QString id;
    ChartSource source;
    JosFilterSet josFilters;
    QList<AnswerCount> answerCounts;
    ChartType chartType = ChartType::bar;
    TimePeriod timePeriod;
    bool isRefreshing = false;

    QString displayName() const;
    int totalResponses() const;
    std::optional<NumericAnswerStats> numericStats() const
    {
        return NumericAnswerStats::fromAnswerCounts(answerCounts);
    }

    bool operator==(const ChartData&) const = default;
};

struct ClosedQuestionState
{
    QList<JosFilterItem> availableJosOptions;
    QList<ChartData> charts;
    bool isAddingChart = false;
    QList<ChartSource> availableSources;

    bool isBusy() const;
    bool operator==(const ClosedQuestionState&) const = default;
};

QDebug operator<<(QDebug out, const NumericAnswerStats& stats);
QDebug operator<<(QDebug out, const ChartData& chart);

} // namespace veskar::results
