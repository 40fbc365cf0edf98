/*
 * Turns raw mark counts into chart rows and derives captions, totals, mean and median from chart
 * data. toAnswerCounts joins the assigned values into the rows, and fromAnswerCounts later reads
 * them from there, so values left out at that point are lost to the statistics. A unit filter is
 * read twice, by unitListOf for the query and by displayName for the caption; both treat an empty
 * set like the all-units item and must stay in agreement.
 */
#include "features/survey_results/domain/ChartModel.h"

#include "features/survey_results/domain/SeriesColorResolver.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veskar::results {

// Needs two passes, because the total and the joint colours depend on all entries before the first
// row can be finished. Counts of 1 and 3 make a total of 4 and so give 25 and 75 percent.
QList<AnswerCount> toAnswerCounts(const QList<AnswerMarkCount>& counts, const QHash<QString, int>& assignedValues)
{
    qint64 total = 0;
    QList<QString> texts;
    for (const AnswerMarkCount& count : counts) {
        total += count.count;
        texts << count.answerContent;
    }
    // Colours are matched to rows by index below, so the texts must be collected in the same order
    // as the counts.
    const QList<std::uint32_t> colours = SeriesColorResolver::resolveAll(texts);
    QList<AnswerCount> rows;
    rows.reserve(counts.size());
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const AnswerMarkCount& count = counts[i];
        AnswerCount row;
        row.answerUid = count.answerUid;
        row.answerText = count.answerContent;
        row.count = count.count;
        row.percentage = total >= 1 ? static_cast<double>(count.count) / static_cast<double>(total) * 100.0 : 0.0;
        row.color = QColor::fromRgba(colours[i]);
        // An answer without an entry keeps its value unset, which differs from 0: fromAnswerCounts
        // skips such a row instead of pulling the mean down.
        if (const auto found = assignedValues.constFind(count.answerUid); found != assignedValues.constEnd())
            row.assignedValue = *found;
        rows << row;
    }
    return rows;
}

JosFilterItem JosFilterItem::allUnits()
{
    return {std::nullopt, QStringLiteral("Wszystkie jednostki organizacyjne")};
}

JosFilterSet allUnitsFilterSet()
{
    return {JosFilterItem::allUnits()};
}

std::optional<QStringList> unitListOf(const JosFilterSet& filters)
{
    QStringList uids;
    for (const JosFilterItem& item : filters) {
        // One all-units item overrides the specific units beside it, wherever it stands in the
        // set.
        if (!item.uid)
            return std::nullopt;
        uids << *item.uid;
    }
    if (uids.isEmpty())
        return std::nullopt;
    return uids;
}

QString chartTypeLabel(ChartType type)
{
    switch (type) {
    case ChartType::bar:
        return QStringLiteral("Wykres słupkowy");
    case ChartType::pie:
        return QStringLiteral("Wykres kołowy");
    case ChartType::table:
        return QStringLiteral("Tabela");
    }
    // Reached only by a value outside the enum. Having no default label lets compilers warn when a
    // new chart type is not handled.
    return {};
}

std::optional<NumericAnswerStats> NumericAnswerStats::fromAnswerCounts(const QList<AnswerCount>& rows)
{
    std::vector<std::pair<int, qint64>> pairs; // value, count
    for (const AnswerCount& row : rows) {
        if (row.assignedValue && row.count >= 1)
            pairs.emplace_back(*row.assignedValue, row.count);
    }
    if (pairs.empty())
        return std::nullopt;
    // Ordering by value makes the running count below a position among the sorted responses. Two
    // answers sharing a value may stay as separate pairs without changing the result.
    std::sort(pairs.begin(), pairs.end());
    qint64 total = 0;
    qint64 weighted = 0;
    for (const auto& [value, count] : pairs) {
        total += count;
        weighted += count * value;
    }
    // Zero-based positions of the two middle responses, identical when the total is odd. With
    // value 1 marked twice and value 4 marked twice, the positions are 1 and 2; the running count
    // passes them at 2 and 4, so lower is 1, upper is 4 and the median is 2.5.
    const qint64 lowerIndex = (total - 1) / 2;
    const qint64 upperIndex = total / 2;
    std::optional<int> lower;
    std::optional<int> upper;
    qint64 running = 0;
    for (const auto& [value, count] : pairs) {
        running += count;
        if (!lower && running > lowerIndex)
            lower = value;
        if (!upper && running > upperIndex)
            upper = value;
    }
    NumericAnswerStats stats;
    stats.responses = total;
    stats.mean = static_cast<double>(weighted) / static_cast<double>(total);
    // Both are set here: the total is at least 1, so the final running count exceeds either
    // position.
    stats.median = (static_cast<double>(*lower) + static_cast<double>(*upper)) / 2.0;
    return stats;
}

QString formatNumericStat(double value)
{
    // The bound keeps the cast within qint64. Larger whole numbers, infinities and NaN take the
    // formatting below.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    // 'f' formatting is locale-free here: QString::number always uses a point.
    return QString::number(value, 'f', 2);
}

QString ChartData::displayName() const
{
    const bool all =
        josFilters.isEmpty()
        || std::any_of(josFilters.cbegin(), josFilters.cend(), [](const JosFilterItem& i) { return i.isAllUnits(); });
    if (all)
        return JosFilterItem::allUnits().displayName;
    if (josFilters.size() == 1)
        return josFilters.first().displayName;
    return QStringLiteral("Wybrano: %1").arg(josFilters.size());
}

int ChartData::totalResponses() const
{
    int total = 0;
    for (const AnswerCount& row : answerCounts)
        total += row.count;
    return total;
}

bool ClosedQuestionState::isBusy() const
{
    return isAddingChart
           || std::any_of(charts.cbegin(), charts.cend(), [](const ChartData& c) { return c.isRefreshing; });
}

QDebug operator<<(QDebug out, const NumericAnswerStats& stats)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "NumericAnswerStats(mean: " << stats.mean << ", median: " << stats.median
                            << ", responses: " << stats.responses << ')';
    return out;
}

QDebug operator<<(QDebug out, const ChartData& chart)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "ChartData(id: " << chart.id << ", question: " << chart.source.questionUid
                            << ", units: " << chart.displayName() << ", rows: " << chart.answerCounts.size()
                            << ", period: " << chart.timePeriod << ", refreshing: " << chart.isRefreshing << ')';
    return out;
}

} // namespace veskar::results
