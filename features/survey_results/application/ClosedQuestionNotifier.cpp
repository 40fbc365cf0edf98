/*
 * Keeps the charts of one closed question and refreshes their rows when the user changes period,
 * source or unit filters. A change in the templates or unit options starts over with a single
 * chart; after that, each edit copies the published state, changes the copy and publishes it.
 * Requests can finish out of order or after this object is gone, so coroutines hold a guarded
 * pointer and check it, along with a generation counter where edits may overtake each other,
 * before touching members. The last settings that produced rows are remembered per chart, so a
 * failed refresh can return to them.
 */
#include "features/survey_results/application/ClosedQuestionNotifier.h"

#include "core/Utils.h"
#include "shared/notices/application/AppNotices.h"

#include <QPointer>

#include <algorithm>

namespace veskar::results {

ClosedQuestionNotifier::ClosedQuestionNotifier(QString questionUid, QString templateShortUid,
                                               std::shared_ptr<TemplatesNotifier> templates,
                                               std::shared_ptr<JosOptionsNotifier> josOptions,
                                               std::shared_ptr<AnswerMarkCountRepository> marks, UnitsReader readUnits,
                                               std::shared_ptr<notices::AppNotices> notices)
    : m_questionUid(std::move(questionUid))
    , m_templateShortUid(std::move(templateShortUid))
    , m_templates(std::move(templates))
    , m_josOptions(std::move(josOptions))
    , m_marks(std::move(marks))
    , m_readUnits(std::move(readUnits))
    , m_notices(std::move(notices))
{
    // Both connections come before the first rebuild, which reads the sources' current state
    // itself. Sources that were loaded earlier, and will not signal again, are therefore still
    // picked up.
    connect(m_templates.get(), &TemplatesNotifier::changed, this, &ClosedQuestionNotifier::rebuild);
    connect(m_josOptions.get(), &JosOptionsNotifier::changed, this, &ClosedQuestionNotifier::rebuild);
    rebuild();
}

// An error in either source wins over everything else, with the templates' error shown first if
// both failed. A build starts only when both have values; until then the state is loading.
void ClosedQuestionNotifier::rebuild()
{
    using Value = di::AsyncValue<ClosedQuestionState>;
    const auto& templates = m_templates->state();
    const auto& units = m_josOptions->state();
    if (templates.hasError() || units.hasError()) {
        setState(Value::error(templates.hasError() ? templates.error() : units.error()));
        return;
    }
    if (templates.value() && units.value()) {
        // Refreshes still under way belong to charts that are about to be replaced. With the table
        // cleared, a refresh that started as generation 2 finds 0 on its return and drops its
        // rows.
        m_generations.clear();
        m_applied.clear();
        load(build(*templates.value(), *units.value()));
        return;
    }
    setState(Value::loading());
}

// Takes both lists by value, so they live in the coroutine frame and stay valid if the sources
// publish new state during the wait. The members needed for the request are copied for the same
// reason.
QCoro::Task<ClosedQuestionState> ClosedQuestionNotifier::build(QList<Template> templates, QList<JosFilterItem> units)
{
    const QPointer<ClosedQuestionNotifier> self(this);
    auto marks = m_marks;
    const QString questionUid = m_questionUid;
    const QString shortUid = m_templateShortUid;
    auto quarterly = marks->fetchQuarterlyAnswerMarkCounts(questionUid);

    // Newest templates come first in the list of sources, and the stable sort leaves those created
    // at the same time in their given order.
    std::stable_sort(templates.begin(), templates.end(),
                     [](const Template& a, const Template& b) { return a.createdAt > b.createdAt; });
    QList<ChartSource> sources;
    QHash<QString, Question> questions;
    for (const Template& t : templates) {
        for (const Question& q : t.closedQuestionsInOrder())
            sources << ChartSource{t.shortUid, q.uid, t.title, q.content, q.questionNumber, q.isNumericScale};
        // Holds questions of every kind, while the sources above list only the closed ones.
        for (const Question& q : t.questions)
            questions.insert(q.uid, q);
    }
    // Counted up before the wait. If build 1 is still waiting when build 2 starts, it wakes to
    // find 2 here and leaves without writing to the tables.
    const int buildGeneration = ++m_buildGeneration;
    auto quarterResult = co_await std::move(quarterly);
    auto quarters = valueOrThrow(std::move(quarterResult));
    // A newer build owns the tables now; AsyncNotifier drops this one's outcome.
    if (!self || self->m_buildGeneration != buildGeneration)
        co_return ClosedQuestionState{};

    // The latest quarter with a mark, else all periods with every quarter's marks merged.
    TimePeriod period;
    QList<AnswerMarkCount> counts;
    // Searches from the back, which finds the latest quarter only if the repository returns them
    // oldest first. With 5 marks in the first quarter, 3 in the second and only zeros in the
    // third, the second is chosen.
    const auto marked = std::find_if(quarters.crbegin(), quarters.crend(), [](const QuarterAnswerMarkCounts& q) {
        return std::any_of(q.counts.cbegin(), q.counts.cend(), [](const AnswerMarkCount& c) { return c.count > 0; });
    });
    if (marked != quarters.crend()) {
        period = TimePeriod::ofQuarter(marked->year, marked->quarter);
        counts = marked->counts;
    } else {
        // Reached only when no quarter has a count above zero. Merging then yields one row per
        // answer instead of one per quarter: an answer listed with 0 in two quarters appears once,
        // with 0.
        for (const QuarterAnswerMarkCounts& quarter : quarters) {
            for (const AnswerMarkCount& c : quarter.counts) {
                auto found = std::find_if(counts.begin(), counts.end(),
                                          [&](const AnswerMarkCount& m) { return m.answerUid == c.answerUid; });
                if (found == counts.end())
                    counts << c;
                else
                    found->count += c.count;
            }
        }
    }

    // Both uids must match, as the same question uid may be listed under more than one template.
    // If none matches, the chart still gets a source with the right uids, but without texts and
    // not treated as a numeric scale.
    const auto primary = std::find_if(sources.cbegin(), sources.cend(), [&](const ChartSource& s) {
        return s.templateShortUid == shortUid && s.questionUid == questionUid;
    });
    const ChartSource source =
        primary != sources.cend() ? *primary : ChartSource{shortUid, questionUid, {}, {}, 0, false};
    // Has to be stored before the chart is built, because assignedValuesOf looks the question up
    // in this table.
    self->m_questions = questions;
    ChartData first{generateUuid(),
                    source,
                    allUnitsFilterSet(),
                    toAnswerCounts(counts, self->assignedValuesOf(source)),
                    ChartType::bar,
                    period,
                    false};
    // Gives the first refresh something to fall back on if it fails.
    self->m_applied.insert(first.id, {first.source, first.josFilters, first.timePeriod});
    co_return ClosedQuestionState{units, {first}, false, sources};
}

// Maps answer uids to their numeric values. The map is empty for a source that is not a numeric
// scale or a question that is not known, and answers without a value are left out.
QHash<QString, int> ClosedQuestionNotifier::assignedValuesOf(const ChartSource& source) const
{
    QHash<QString, int> values;
    if (!source.isNumericScale)
        return values;
    const auto found = m_questions.constFind(source.questionUid);
    if (found == m_questions.constEnd())
        return values;
    for (const Answer& answer : found->answers) {
        if (answer.assignedValue)
            values.insert(answer.uid, *answer.assignedValue);
    }
    return values;
}

// The pointer leads into the published state and may dangle as soon as a new state is set. Callers
// copy what they need before calling replaceChart or setData, and look the chart up again after a
// wait.
const ChartData* ClosedQuestionNotifier::chart(const QString& chartId) const
{
    const auto* current = state().value();
    if (!current)
        return nullptr;
    const auto found = std::find_if(current->charts.cbegin(), current->charts.cend(),
                                    [&](const ChartData& c) { return c.id == chartId; });
    return found == current->charts.cend() ? nullptr : &*found;
}

void ClosedQuestionNotifier::setData(ClosedQuestionState next)
{
    setState(di::AsyncValue<ClosedQuestionState>::data(std::move(next)));
}

// Edits a copy, so the state others are reading does not change under them. An unknown id changes
// no chart, though the state is still published again.
void ClosedQuestionNotifier::replaceChart(const QString& chartId, const std::function<void(ChartData&)>& change)
{
    const auto* current = state().value();
    if (!current)
        return;
    ClosedQuestionState next = *current;
    for (ChartData& c : next.charts) {
        if (c.id == chartId)
            change(c);
    }
    setData(std::move(next));
}

QCoro::Task<Result<QList<AnswerCount>>> ClosedQuestionNotifier::fetchRows(ChartSource source, JosFilterSet filters,
                                                                          TimePeriod period)
{
    // Read before the wait, since this object may be gone afterwards; the rest of the coroutine
    // uses only locals and parameters.
    const auto values = assignedValuesOf(source);
    auto pending =
        m_marks->fetchAnswerMarkCounts(source.questionUid,
                                       MarkCountQuery{period.dateStart(), period.dateEnd(), unitListOf(filters)});
    auto result = co_await std::move(pending);
    if (!result)
        co_return Err(result.error());
    co_return toAnswerCounts(*result, values);
}

// An argument left empty keeps the chart's present setting. New settings are written to the chart
// before the request, so quick edits add up: a period change followed by a filter change fetches
// with both.
QCoro::Task<> ClosedQuestionNotifier::refreshChart(QString chartId, std::optional<ChartSource> source,
                                                   std::optional<JosFilterSet> filters,
                                                   std::optional<TimePeriod> period)
{
    const ChartData* current = chart(chartId);
    if (!current)
        co_return;
    // The first refresh of a chart gets 1, as a missing entry counts as 0. A later refresh raises
    // the number and thereby makes this one outdated.
    const int generation = ++m_generations[chartId];
    const Settings wanted{source.value_or(current->source), filters.value_or(current->josFilters),
                          period.value_or(current->timePeriod)};
    // The new settings show at once while the old rows stay in place, marked as refreshing. The
    // pointer from chart() must not be used after this call.
    replaceChart(chartId, [&](ChartData& c) {
        c.source = wanted.source;
        c.josFilters = wanted.filters;
        c.timePeriod = wanted.period;
        c.isRefreshing = true;
    });

    const QPointer<ClosedQuestionNotifier> self(this);
    auto fetching = fetchRows(wanted.source, wanted.filters, wanted.period);
    const auto rows = co_await std::move(fetching);
    // The guarded pointer is tested first, because the other two checks read members. An outdated
    // refresh must not clear the refreshing flag either, as a newer one still relies on it.
    if (!self || self->m_generations.value(chartId) != generation || !self->chart(chartId))
        co_return;
    if (rows) {
        self->m_applied.insert(chartId, wanted);
        self->replaceChart(chartId, [&](ChartData& c) {
            c.answerCounts = *rows;
            c.isRefreshing = false;
        });
        co_return;
    }
    // Back to the settings of the rows still shown: an earlier refresh of this chart may have been
    // superseded before it applied anything.
    const Settings applied = self->m_applied.value(chartId, wanted);
    // Say the rows are from the first quarter and the user picks the second, then the third. The
    // second's reply is dropped as outdated; if the third fails, the chart goes back to the first
    // quarter, which its rows still describe.
    self->replaceChart(chartId, [&](ChartData& c) {
        c.source = applied.source;
        c.josFilters = applied.filters;
        c.timePeriod = applied.period;
        c.isRefreshing = false;
    });
    self->m_notices->showError(rows.error());
}

QCoro::Task<> ClosedQuestionNotifier::changeTimePeriod(QString chartId, TimePeriod period)
{
    co_await refreshChart(chartId, std::nullopt, std::nullopt, period);
}

// Picking the source already shown does nothing. Otherwise the filters return to all units,
// because units are read per template and the old choice may not exist in the new one; the period
// is kept.
QCoro::Task<> ClosedQuestionNotifier::changeChartSource(QString chartId, ChartSource source)
{
    const ChartData* current = chart(chartId);
    if (!current || current->source == source)
        co_return;
    co_await refreshChart(chartId, source, allUnitsFilterSet(), std::nullopt);
}

// All units and single units exclude each other. Starting from all units, toggling A gives A,
// toggling B gives A and B, toggling A again gives B, and toggling B again returns to all units.
// Toggling the all-units item itself drops every single unit.
QCoro::Task<> ClosedQuestionNotifier::toggleChartJosFilter(QString chartId, JosFilterItem item)
{
    const ChartData* current = chart(chartId);
    if (!current)
        co_return;
    JosFilterSet next;
    if (!item.isAllUnits()) {
        for (const JosFilterItem& existing : current->josFilters) {
            if (!existing.isAllUnits())
                next << existing;
        }
        if (next.contains(item))
            next.removeAll(item);
        else
            next << item;
    }
    if (next.isEmpty())
        next = allUnitsFilterSet();
    co_await refreshChart(chartId, std::nullopt, next, std::nullopt);
}

QCoro::Task<> ClosedQuestionNotifier::removeChartJosFilter(QString chartId, JosFilterItem item)
{
    const ChartData* current = chart(chartId);
    if (!current)
        co_return;
    JosFilterSet next = current->josFilters;
    next.removeAll(item);
    // The filter set is never sent empty from here; removing the last unit means all units again.
    if (next.isEmpty())
        next = allUnitsFilterSet();
    co_await refreshChart(chartId, std::nullopt, next, std::nullopt);
}

QCoro::Task<> ClosedQuestionNotifier::clearChartJosFilters(QString chartId)
{
    co_await refreshChart(chartId, std::nullopt, allUnitsFilterSet(), std::nullopt);
}

QCoro::Task<> ClosedQuestionNotifier::selectAllChartJos(QString chartId)
{
    const ChartData* current = chart(chartId);
    if (!current)
        co_return;
    const QPointer<ClosedQuestionNotifier> self(this);
    // Units are read for the template of this chart's source, which may differ from the template
    // the notifier was opened with.
    auto reading = m_readUnits(current->source.templateShortUid);
    const auto units = co_await std::move(reading);
    if (!self)
        co_return;
    if (!units) {
        self->m_notices->showError(units.error());
        co_return;
    }
    JosFilterSet next;
    for (const JosFilterItem& unit : *units) {
        // Skips entries without a uid, so the set names single units only.
        if (unit.uid)
            next << unit;
    }
    if (next.isEmpty())
        next = allUnitsFilterSet();
    co_await self->refreshChart(chartId, std::nullopt, next, std::nullopt);
}

// Needs no request and leaves the generation alone. A refresh under way still applies, and as it
// writes only rows, settings and the flag, the type chosen here survives it.
void ClosedQuestionNotifier::changeChartType(const QString& chartId, ChartType type)
{
    replaceChart(chartId, [&](ChartData& c) { c.chartType = type; });
}

void ClosedQuestionNotifier::removeChart(const QString& chartId)
{
    const auto* current = state().value();
    if (!current)
        return;
    // Without its entry the chart's generation reads as 0, so a reply still on its way is dropped.
    m_generations.remove(chartId);
    m_applied.remove(chartId);
    ClosedQuestionState next = *current;
    next.charts.removeIf([&](const ChartData& c) { return c.id == chartId; });
    setData(std::move(next));
}

// Adds a chart with the first chart's source, all units and all periods. It does nothing while
// another is being added, or when there is no chart to take the source from.
QCoro::Task<> ClosedQuestionNotifier::addChart()
{
    const auto* current = state().value();
    if (!current || current->isAddingChart || current->charts.isEmpty())
        co_return;
    const ChartSource source = current->charts.first().source;
    ClosedQuestionState adding = *current;
    adding.isAddingChart = true;
    setData(std::move(adding));

    const QPointer<ClosedQuestionNotifier> self(this);
    auto fetching = fetchRows(source, allUnitsFilterSet(), TimePeriod::all());
    const auto rows = co_await std::move(fetching);
    if (!self || !self->state().value())
        co_return;
    // Taken afresh after the wait, since charts may have been edited or removed meanwhile and the
    // earlier copy would bring them back. The flag is cleared on failure too, or no further chart
    // could be added.
    ClosedQuestionState next = *self->state().value();
    next.isAddingChart = false;
    if (rows) {
        ChartData added{generateUuid(), source, allUnitsFilterSet(), *rows, ChartType::bar, TimePeriod::all(), false};
        self->m_applied.insert(added.id, {added.source, added.josFilters, added.timePeriod});
        next.charts << added;
    }
    self->setData(std::move(next));
    if (!rows)
        self->m_notices->showError(rows.error());
}

} // namespace veskar::results
