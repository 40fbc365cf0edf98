/*
 * Holds the state behind the results pages: lists fetched from the repository, and views derived
 * from them. The fetching notifiers load on construction and again on reload(). The derived ones
 * listen to their sources' change signals, run once in their constructors to pick up what is
 * already there, and then recompute from the sources' current states. While a source loads, they
 * keep showing their last value where they have one. Retrying a derived view reloads the source it
 * depends on, and the result comes back through the same signals.
 */
#include "features/survey_results/application/ResultsNotifiers.h"

#include <veskar/async/WhenAll.h>

#include <algorithm>

namespace veskar::results {

namespace {

// Turns a failed Result into an exception, so that load() is handed a task of the plain value, as
// with the other coroutines here.
template<typename T>
QCoro::Task<T> unwrap(QCoro::Task<Result<T>> task)
{
    auto result = co_await std::move(task);
    co_return valueOrThrow(std::move(result));
}

// Both ids must match. If a template with the right short id lacks the question, the search goes
// on to later templates.
std::optional<QuestionInfo> findQuestionInfo(const QList<Template>& templates, const QString& templateShortUid,
                                             const QString& questionUid)
{
    for (const Template& t : templates) {
        if (t.shortUid != templateShortUid)
            continue;
        for (const Question& q : t.questions) {
            if (q.uid == questionUid)
                return QuestionInfo{q.content, q.responseType};
        }
    }
    return std::nullopt;
}

} // namespace

TemplatesNotifier::TemplatesNotifier(std::shared_ptr<TemplateRepository> repository, FailureReporter report)
    : di::AsyncNotifier<QList<Template>>(std::move(report))
    , m_repository(std::move(repository))
{
    reload();
}

void TemplatesNotifier::reload()
{
    load(unwrap(m_repository->fetchTemplates()));
}

ScanDatesNotifier::ScanDatesNotifier(std::shared_ptr<TemplateRepository> repository, FailureReporter report)
    : di::AsyncNotifier<QList<ScanDate>>(std::move(report))
    , m_repository(std::move(repository))
{
    reload();
}

void ScanDatesNotifier::reload()
{
    load(unwrap(m_repository->fetchScanDates()));
}

ScanCountsNotifier::ScanCountsNotifier(std::shared_ptr<TemplateRepository> repository, FailureReporter report)
    : di::AsyncNotifier<QList<TemplateScanCount>>(std::move(report))
    , m_repository(std::move(repository))
{
    reload();
}

void ScanCountsNotifier::reload()
{
    load(unwrap(m_repository->fetchScanCountsByPeriod()));
}

AvailablePeriodsNotifier::AvailablePeriodsNotifier(std::shared_ptr<ScanCountsNotifier> counts)
    : m_counts(std::move(counts))
{
    // The signal reports only later changes, so the direct call below is needed to take over a
    // state the counts already have.
    connect(m_counts.get(), &ScanCountsNotifier::changed, this, &AvailablePeriodsNotifier::follow);
    follow();
}

void AvailablePeriodsNotifier::retry()
{
    m_counts->reload();
}

// Mirrors the state of the counts. A value is turned into periods, an error is passed on, and
// during loading the periods computed earlier stay available if there are any.
void AvailablePeriodsNotifier::follow()
{
    const auto& counts = m_counts->state();
    if (const auto* value = counts.value())
        setState(di::AsyncValue<QList<TimePeriodWithCount>>::data(availablePeriods(*value)));
    else if (counts.hasError())
        setState(di::AsyncValue<QList<TimePeriodWithCount>>::error(counts.error()));
    else if (const auto* last = state().lastValue())
        setState(di::AsyncValue<QList<TimePeriodWithCount>>::loading(*last));
    else
        setState(di::AsyncValue<QList<TimePeriodWithCount>>::loading());
}

void SummaryPeriodNotifier::setPeriod(SummaryPeriod period)
{
    // An equal period sends no signal; otherwise the listeners would rebuild, and the question
    // scores would send all their requests again for the same range.
    if (period == m_state)
        return;
    // Stored before the signal, because the listeners read the new period from state() while it is
    // being sent.
    m_state = std::move(period);
    emit changed();
}

SurveyResultsNotifier::SurveyResultsNotifier(std::shared_ptr<TemplatesNotifier> templates,
                                             std::shared_ptr<ScanDatesNotifier> scanDates,
                                             std::shared_ptr<SummaryPeriodNotifier> period)
    : m_templates(std::move(templates))
    , m_scanDates(std::move(scanDates))
    , m_period(std::move(period))
{
    connect(m_templates.get(), &TemplatesNotifier::changed, this, &SurveyResultsNotifier::rebuild);
    connect(m_scanDates.get(), &ScanDatesNotifier::changed, this, &SurveyResultsNotifier::rebuild);
    connect(m_period.get(), &SummaryPeriodNotifier::changed, this, &SurveyResultsNotifier::rebuild);
    rebuild();
}

// Needs both templates and dates before it publishes a result. The templates are looked at first,
// so a failure of the dates shows only once the templates have a value; until then the state is
// loading.
void SurveyResultsNotifier::rebuild()
{
    using Value = di::AsyncValue<SurveyResultsState>;
    const auto& templates = m_templates->state();
    const auto& dates = m_scanDates->state();
    if (templates.hasError()) {
        setState(Value::error(templates.error()));
        return;
    }
    if (const auto* templateList = templates.value()) {
        if (dates.hasError()) {
            setState(Value::error(dates.error()));
            return;
        }
        if (const auto* pages = dates.value()) {
            SurveyResultsState next = buildSurveyResults(*templateList, *pages, m_period->state(), m_selectedId);
            // Keeps the survey that was really selected, which may differ from the one asked for,
            // or clears the id if there is none. The loading and error paths leave the id alone,
            // so a selection survives a reload.
            m_selectedId = next.selectedSurvey ? std::optional(next.selectedSurvey->id) : std::nullopt;
            setState(Value::data(std::move(next)));
            return;
        }
    }
    const auto* last = state().lastValue();
    setState(last ? Value::loading(*last) : Value::loading());
}

// Changes the selection in a copy of the current state without rebuilding the rest, and does
// nothing while there is no value.
void SurveyResultsNotifier::selectSurvey(const SurveyItem& survey)
{
    const auto* current = state().value();
    if (!current)
        return;
    SurveyResultsState next = *current;
    next.selectedSurvey = survey;
    const auto* templates = m_templates->state().value();
    next.questions = templates ? questionItemsOf(*templates, survey) : QList<QuestionItem>();
    // Without this, the next rebuild would ask for the previous selection and undo the user's
    // choice.
    m_selectedId = survey.id;
    setState(di::AsyncValue<SurveyResultsState>::data(std::move(next)));
}

void SurveyResultsNotifier::retry()
{
    // Both are read before any reload, because reloading replaces those states and the last test
    // would then no longer see that something had failed.
    const bool templatesFailed = m_templates->state().hasError();
    const bool datesFailed = m_scanDates->state().hasError();
    // A failed list is loaded again; rebuilding alone would only show its stored failure again.
    if (templatesFailed)
        m_templates->reload();
    if (datesFailed)
        m_scanDates->reload();
    if (!templatesFailed && !datesFailed)
        rebuild();
}

QuestionScoresNotifier::QuestionScoresNotifier(QString surveyId, std::shared_ptr<TemplatesNotifier> templates,
                                               std::shared_ptr<SummaryPeriodNotifier> period,
                                               std::shared_ptr<AnswerMarkCountRepository> marks)
    : m_surveyId(std::move(surveyId))
    , m_templates(std::move(templates))
    , m_period(std::move(period))
    , m_marks(std::move(marks))
{
    connect(m_templates.get(), &TemplatesNotifier::changed, this, &QuestionScoresNotifier::rebuild);
    connect(m_period.get(), &SummaryPeriodNotifier::changed, this, &QuestionScoresNotifier::rebuild);
    rebuild();
}

// Runs on each change of the templates or the period and starts a new computation for the whole
// question list. Templates that are loading or have failed only change the state; no marks are
// requested.
void QuestionScoresNotifier::rebuild()
{
    using Value = di::AsyncValue<QList<QuestionScore>>;
    const auto& templates = m_templates->state();
    if (templates.hasError()) {
        setState(Value::error(templates.error()));
        return;
    }
    const auto* list = templates.value();
    if (!list) {
        const auto* last = state().lastValue();
        setState(last ? Value::loading(*last) : Value::loading());
        return;
    }
    const auto found =
        std::find_if(list->cbegin(), list->cend(), [&](const Template& t) { return t.uid == m_surveyId; });
    // Stays empty if no template has this uid, so no mark requests are sent and the scores come
    // out as an empty list.
    QList<Question> questions;
    if (found != list->cend())
        questions = found->closedQuestionsInOrder();
    const SummaryPeriod& period = m_period->state();
    load(compute(m_marks, questions, MarkCountQuery{period.dateStart(), period.dateEndInclusive(), std::nullopt}));
}

// Works only on its arguments, held by value, so a later change of the notifier's period or
// templates does not affect a computation already running.
QCoro::Task<QList<QuestionScore>> QuestionScoresNotifier::compute(std::shared_ptr<AnswerMarkCountRepository> marks,
                                                                  QList<Question> questions, MarkCountQuery query)
{
    // All at once: one request per closed question.
    std::vector<QCoro::Task<Result<QList<AnswerMarkCount>>>> requests;
    for (const Question& question : questions)
        requests.push_back(marks->fetchAnswerMarkCounts(question.uid, query));
    auto all = async::whenAll(std::move(requests));
    const auto results = co_await std::move(all);
    QList<QuestionScore> scores;
    // Results come in the order of the requests, so index i belongs to question i. The first
    // failure in that order is raised and no partial list is returned: if the second of five
    // fails, the other four scores are dropped as well.
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const auto& result = results[static_cast<size_t>(i)];
        if (!result)
            result.error()->raise();
        scores << scoreOf(questions[i], *result);
    }
    co_return scores;
}

JosOptionsNotifier::JosOptionsNotifier(QString templateShortUid, std::shared_ptr<TemplateRepository> repository,
                                       FailureReporter report)
    : di::AsyncNotifier<QList<JosFilterItem>>(std::move(report))
    , m_shortUid(std::move(templateShortUid))
    , m_repository(std::move(repository))
{
    reload();
}

void JosOptionsNotifier::reload()
{
    load(fetch(m_repository, m_shortUid));
}

// Takes the repository and the id by value and uses no members, so the wait does not depend on the
// notifier. Each unit is reduced to its short id and name, in the order received.
QCoro::Task<QList<JosFilterItem>> JosOptionsNotifier::fetch(std::shared_ptr<TemplateRepository> repository,
                                                            QString templateShortUid)
{
    auto pending = repository->fetchJosList(templateShortUid);
    auto result = co_await std::move(pending);
    QList<JosFilterItem> items;
    for (const Jos& jos : valueOrThrow(std::move(result)))
        items << JosFilterItem{jos.shortUid, jos.name};
    co_return items;
}

QuestionInfoNotifier::QuestionInfoNotifier(QString templateShortUid, QString questionUid,
                                           std::shared_ptr<TemplatesNotifier> templates)
    : m_shortUid(std::move(templateShortUid))
    , m_questionUid(std::move(questionUid))
    , m_templates(std::move(templates))
{
    connect(m_templates.get(), &di::AsyncStateHolder::changed, this, &QuestionInfoNotifier::follow);
    follow();
}

// Reloads the shared template list, so other notifiers that follow it are updated too.
void QuestionInfoNotifier::retry()
{
    m_templates->reload();
}

void QuestionInfoNotifier::follow()
{
    const auto& templates = m_templates->state();
    // A reload keeps the question found in the list it replaces, so an open page is not torn down.
    std::optional<QuestionInfo> info;
    if (const auto* list = templates.lastValue())
        info = findQuestionInfo(*list, m_shortUid, m_questionUid);
    // Separates "not known yet" from "not there". During the first load there is no info and this
    // is false; if the list then arrives without the question, or the load fails with no earlier
    // list, it becomes true.
    const bool unresolved = !info && !templates.isLoading();
    // The templates signal on every state change, but listeners here hear only of a different
    // question or a different outcome, so a reload that finds the same question stays silent.
    if (info == m_info && unresolved == m_unresolved)
        return;
    m_info = std::move(info);
    m_unresolved = unresolved;
    emit changed();
}

} // namespace veskar::results
