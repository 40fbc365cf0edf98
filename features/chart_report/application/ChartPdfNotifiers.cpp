/*
 * Holds the state of an open chart report: loading progress, the template list and the preview
 * document. The preview waits for the templates, prepares the document for the template named by
 * its key and reports progress to the loading holder. Later edits replace the document with a
 * changed copy, and filter edits query the repository side again where the new filter asks for
 * other data. A filter edit that queries marks its questions with a token, so an older edit that
 * finishes late cannot overwrite a newer one. Coroutines check that the holder still lives before
 * they touch it after an await.
 */
#include "features/chart_report/application/ChartPdfNotifiers.h"

#include "features/chart_report/ChartReportErrors.h"

#include "core/AppLogger.h"
#include "shared/notices/application/AppNotices.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace veskar::chartreport {

QDebug operator<<(QDebug out, const ChartPdfLoadingState& state)
{
    QDebugStateSaver saver(out);
    // A QSet has no fixed order; sorting gives equal states the same debug text.
    QList<int> updating(state.updatingQuestions.begin(), state.updatingQuestions.end());
    std::sort(updating.begin(), updating.end());
    out.nospace() << "ChartPdfLoadingState(completed: " << state.completed << ", total: " << state.total
                  << ", updatingQuestions: " << updating << ")";
    return out;
}

// ---- loading ----------------------------------------------------------------------------------

void ChartPdfLoadingNotifier::update(int completed, int total)
{
    // The third field is empty, so a progress report also clears the marks of questions being
    // updated.
    if (!m_disposed)
        setState({completed, total, {}});
}

void ChartPdfLoadingNotifier::setQuestionLoading(int index, bool loading)
{
    if (m_disposed)
        return;
    // Changes a copy, so that setState() can compare it with the present state and emit nothing
    // when the mark was already as asked.
    ChartPdfLoadingState next = m_state;
    if (loading)
        next.updatingQuestions.insert(index);
    else
        next.updatingQuestions.remove(index);
    setState(std::move(next));
}

void ChartPdfLoadingNotifier::setState(ChartPdfLoadingState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

// ---- templates --------------------------------------------------------------------------------

namespace {

// A free function that owns the repository by value, so the fetch does not depend on the notifier.
// The task yields a plain list, which leaves an exception as the way out for a failed result.
QCoro::Task<QList<results::Template>> templatesOf(std::shared_ptr<results::TemplateRepository> repository)
{
    auto pending = repository->fetchTemplates();
    auto result = co_await std::move(pending);
    if (!result)
        result.error()->raise();
    co_return QList<results::Template>(*result);
}

} // namespace

ChartPdfTemplatesNotifier::ChartPdfTemplatesNotifier(std::shared_ptr<results::TemplateRepository> repository,
                                                     std::function<void(std::exception_ptr)> reportFailure)
    : di::AsyncNotifier<QList<results::Template>>(std::move(reportFailure))
{
    load(templatesOf(std::move(repository)));
}

// ---- preview ----------------------------------------------------------------------------------

/// The identity of one filter change; compared by address.
struct ChartPdfPreviewNotifier::Request
{
};

ChartPdfPreviewNotifier::ChartPdfPreviewNotifier(ChartPdfKey key, Dependencies dependencies,
                                                 std::function<void(std::exception_ptr)> reportFailure)
    : di::AsyncNotifier<ChartPdfDocument>(std::move(reportFailure))
    , m_key(std::move(key))
    , m_deps(std::move(dependencies))
    , m_active(std::make_shared<bool>(true))
{
    // Has to come after the members are set, because build() copies m_active, m_key and m_deps.
    load(build());
}

ChartPdfPreviewNotifier::~ChartPdfPreviewNotifier()
{
    // Tells a build that is still running to stop. A second call after an earlier dispose()
    // changes nothing.
    dispose();
}

// The flag is shared with the copies held by build(), whose cancel callback then answers true.
// With the flag down no filter edit counts as current, so late replies are dropped.
void ChartPdfPreviewNotifier::dispose()
{
    *m_active = false;
    m_requestTokens.clear();
}

QCoro::Task<ChartPdfDocument> ChartPdfPreviewNotifier::build()
{
    // Copies only: this holder may be gone at any resumption; the settled value is dropped then.
    const auto active = m_active;
    const Dependencies deps = m_deps;
    const ChartPdfKey key = m_key;
    auto waiting =
        ChartPdfTemplatesNotifier::future(QPointer<di::AsyncNotifier<QList<results::Template>>>(deps.templates.get()));
    const QList<results::Template> templates = co_await std::move(waiting);
    // The holder may have ended while the templates were loading; no query is started then.
    if (!*active)
        throw ChartPdfPreparationCancelled();
    const auto found = std::find_if(templates.begin(), templates.end(),
                                    [&](const results::Template& t) { return t.uid == key.first; });
    if (found == templates.end()) {
        const UnexpectedError missing(QStringLiteral("PDF preview template not found"));
        appLogger().appError(missing, QStringLiteral("chartPdf/preview"));
        throw missing;
    }
    const results::Template templ = *found;
    const auto loading = deps.loading;
    // Shows the total before any question is ready: a template with 12 closed questions starts at
    // 0 of 12.
    if (*active)
        loading->update(0, int(templ.closedQuestionsInOrder().size()));
    const results::SummaryPeriod period = key.second;
    // Both callbacks hold the shared flag and not `this`, so the preparation may call them after
    // the holder is gone. The first then ignores progress, and the second asks the preparation to
    // stop.
    auto preparing = (*deps.prepare)(
        templ, period.dateStart(), period.dateEndInclusive(), period.label(),
        [active, loading](int done, int total) {
            if (*active)
                loading->update(done, total);
        },
        [active] { return !*active; });
    auto prepared = co_await std::move(preparing);
    if (!prepared)
        prepared.error()->raise();
    co_return ChartPdfDocument(templ.title, templ.shortUid, period.label(), *prepared);
}

void ChartPdfPreviewNotifier::retry()
{
    // Progress is reset before the restart, because the restart may replace this holder and no
    // member should be used after it. In the wiring it invalidates the template list, which
    // rebuilds the preview too.
    m_deps.loading->update(0, 0);
    if (m_deps.restart)
        m_deps.restart();
}

void ChartPdfPreviewNotifier::setDocument(ChartPdfDocument document)
{
    setState(di::AsyncValue<ChartPdfDocument>::data(std::move(document)));
}

void ChartPdfPreviewNotifier::changeChartType(int index, ChartPdfType type)
{
    // A chart type needs no query, so it is applied at once and takes no token. Without a
    // document, or with an index outside it, the call does nothing.
    if (const ChartPdfDocument* doc = document(); doc && index >= 0 && index < doc->questions().size())
        setDocument(doc->withQuestionType(index, type));
}

void ChartPdfPreviewNotifier::changeSelectedChartTypes(QSet<int> indices, ChartPdfType type)
{
    if (const ChartPdfDocument* doc = document(); doc && !indices.isEmpty())
        setDocument(doc->withQuestionTypes(indices, type));
}

void ChartPdfPreviewNotifier::restoreChartTypes(QHash<int, ChartPdfType> types)
{
    if (const ChartPdfDocument* doc = document(); doc && !types.isEmpty())
        setDocument(doc->withChartTypes(types));
}

QCoro::Task<bool> ChartPdfPreviewNotifier::applySelectedSettings(QSet<int> indices,
                                                                 std::optional<ChartPdfType> chartType,
                                                                 std::optional<ChartPdfQuestionFilter> filter,
                                                                 std::optional<QList<results::Jos>> units)
{
    // Each part that is not given falls back to the question's own. With units alone, a question
    // keeps its period and label; with a filter alone, it takes the filter's period and label but
    // keeps its own units, as the units inside `filter` are not read.
    auto newFilter = [filter, units](const ChartPdfQuestion& question) {
        const ChartPdfQuestionFilter& base = filter ? *filter : question.filter;
        return ChartPdfQuestionFilter(base.start(), base.endInclusive(), base.periodLabel(),
                                      units ? *units : question.filter.units());
    };
    auto change = changeSelectedFilters(std::move(indices), newFilter, chartType);
    co_return co_await std::move(change);
}

// Tells whether an edit still owns all its questions. A missing token reads as null and matches no
// request, and one lost question makes the whole edit stale: if edit A covers 1 and 2 and edit B
// then takes 2, A may no longer apply its result to 1 either.
bool ChartPdfPreviewNotifier::isCurrent(const std::shared_ptr<Request>& request, const QList<int>& indices) const
{
    return *m_active && std::all_of(indices.begin(), indices.end(), [&](int index) {
        return m_requestTokens.value(index) == request;
    });
}

// Releases just the questions the request still owns. In the case of A on 1 and 2 overtaken by B
// on 2, finishing A clears the mark of question 1, while 2 stays marked as loading until B ends.
void ChartPdfPreviewNotifier::finish(const std::shared_ptr<Request>& request, const QList<int>& indices)
{
    if (!*m_active)
        return;
    for (int index : indices) {
        if (m_requestTokens.value(index) == request) {
            m_requestTokens.remove(index);
            m_deps.loading->setQuestionLoading(index, false);
        }
    }
}

// Applies new filters to several questions, all or none: results are gathered aside and enter the
// document in one step at the end. The answer is false when the edit is refused, overtaken by
// another one or ended by a failed query.
QCoro::Task<bool> ChartPdfPreviewNotifier::changeSelectedFilters(
    QSet<int> indexSet, std::function<ChartPdfQuestionFilter(const ChartPdfQuestion&)> newFilter,
    std::optional<ChartPdfType> chartType)
{
    const ChartPdfDocument* present = document();
    if (!present || indexSet.isEmpty() || m_deps.isExportBusy())
        co_return false;
    // A copy, because the document behind the pointer can be replaced during the awaits below.
    const ChartPdfDocument start = *present;
    QList<int> indices(indexSet.begin(), indexSet.end());
    // Once sorted, the first and last index settle the range check for all: 4, 0, 2 becomes 0, 2,
    // 4, and with four questions the 4 refuses the edit.
    std::sort(indices.begin(), indices.end());
    if (indices.first() < 0 || indices.last() >= start.questions().size())
        co_return false;
    for (int index : indices) {
        // One question without a uid refuses the whole edit, before any token or loading mark is
        // set.
        if (start.questions()[index].questionUid.isEmpty())
            co_return false;
    }
    QHash<int, ChartPdfQuestionFilter> filters;
    // The callback runs before the tokens are set, so an exception from it leaves no question
    // marked as loading.
    for (int index : indices)
        filters.insert(index, newFilter(start.questions()[index]));

    const auto request = std::make_shared<Request>();
    for (int index : indices) {
        // Replaces the token of an earlier edit of this question, which makes that edit stale.
        m_requestTokens.insert(index, request);
        m_deps.loading->setQuestionLoading(index, true);
    }
    const QPointer<ChartPdfPreviewNotifier> self(this);
    const auto prepare = m_deps.prepare;
    const auto notices = m_deps.notices;
    // The exits below pass through here, so that tokens and loading marks do not outlive the edit.
    // The argument is handed back to keep those exits to one line.
    const auto done = [&](bool applied) {
        if (self)
            self->finish(request, indices);
        return applied;
    };

    QHash<int, ChartPdfQuestion> updated;
    QList<int> refetch;
    for (int index : indices) {
        const ChartPdfQuestion& question = start.questions()[index];
        // A filter with the same query keeps the counts already there; the others are fetched
        // again.
        if (question.filter.hasSameQuery(filters[index]))
            updated.insert(index, question.withResults(filters[index], question.counts));
        else
            refetch << index;
    }
    try {
        // Queries go out in groups to limit how many run together. If the group size were 4, ten
        // questions would go as 4, 4 and 2, with a check between groups that stops an overtaken
        // edit early.
        for (int first = 0; first < refetch.size(); first += PrepareChartPdf::kGroupSize) {
            if (!self || !self->isCurrent(request, indices))
                co_return done(false);
            const int end = std::min(int(refetch.size()), first + PrepareChartPdf::kGroupSize);
            std::vector<QCoro::Task<Result<ChartPdfQuestion>>> queries;
            // QCoro tasks start when they are called, so the group runs side by side before the
            // first one is awaited.
            for (int i = first; i < end; ++i)
                queries.push_back(prepare->refreshQuestion(start.questions()[refetch[i]], filters[refetch[i]]));
            std::vector<Result<ChartPdfQuestion>> replies;
            // Awaited in the order of creation, so replies[i - first] belongs to refetch[i].
            for (auto& query : queries)
                replies.push_back(co_await query);
            if (!self || !self->isCurrent(request, indices))
                co_return done(false);
            for (int i = first; i < end; ++i) {
                const auto& reply = replies[std::size_t(i - first)];
                // The first failed reply ends the edit with a single notice, and the results
                // gathered so far are discarded.
                if (!reply) {
                    notices->showError(reply.error());
                    co_return done(false);
                }
                updated.insert(refetch[i], *reply);
            }
        }
        if (!self || !self->isCurrent(request, indices))
            co_return done(false);
        // Read again and not taken from `start`: chart types or other questions may have changed
        // during the queries, and those changes have to survive.
        const ChartPdfDocument* now = self->document();
        // The results are matched by index, which holds only while the document has the same
        // questions.
        if (!now || !now->hasSameQuestionSet(start))
            co_return done(false);
        ChartPdfDocument next = *now;
        for (int index : indices)
            next = next.withQuestionResults(index, filters[index], updated[index].counts);
        if (chartType)
            next = next.withQuestionTypes(indexSet, *chartType);
        // The document is replaced before done() removes the loading marks, so a question does not
        // look finished while it still shows old counts.
        self->setDocument(std::move(next));
        co_return done(true);
    } catch (...) {
        // Releases the questions before the exception goes on to the caller.
        done(false);
        throw;
    }
}

// The form for one question, with the same tokens as changeSelectedFilters(), so the two can
// overtake each other.
QCoro::Task<bool> ChartPdfPreviewNotifier::changeQuestionFilter(int index, ChartPdfQuestionFilter filter)
{
    const ChartPdfDocument* present = document();
    if (!present || index < 0 || index >= present->questions().size() || m_deps.isExportBusy()
        || present->questions()[index].questionUid.isEmpty())
        co_return false;
    const ChartPdfDocument start = *present;
    const ChartPdfQuestion question = start.questions()[index];
    if (question.filter.hasSameQuery(filter)) {
        // Only the label or the unit names and order differ: nothing to fetch.
        m_requestTokens.remove(index);
        // An earlier query for this question has just lost its token, and its finish() will skip
        // the index. The mark therefore has to be cleared here.
        m_deps.loading->setQuestionLoading(index, false);
        setDocument(start.withQuestionResults(index, filter, question.counts));
        co_return true;
    }
    const auto request = std::make_shared<Request>();
    m_requestTokens.insert(index, request);
    m_deps.loading->setQuestionLoading(index, true);
    const QPointer<ChartPdfPreviewNotifier> self(this);
    const auto prepare = m_deps.prepare;
    const auto notices = m_deps.notices;
    const QList<int> indices{index};
    bool applied = false;
    try {
        auto pending = prepare->refreshQuestion(question, filter);
        const auto reply = co_await std::move(pending);
        // A reply that was overtaken is dropped whole, its error included, so the user sees no
        // notice for a filter already replaced.
        if (self && self->isCurrent(request, indices)) {
            const ChartPdfDocument* now = self->document();
            if (now && now->hasSameQuestionSet(start)) {
                if (!reply) {
                    notices->showError(reply.error());
                } else {
                    self->setDocument(now->withQuestionResults(index, filter, reply->counts));
                    applied = true;
                }
            }
        }
    } catch (...) {
        if (self)
            self->finish(request, indices);
        throw;
    }
    // Comes after setDocument(), so the loading mark goes once the new counts are in place.
    if (self)
        self->finish(request, indices);
    co_return applied;
}

} // namespace veskar::chartreport
