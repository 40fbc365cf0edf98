/*
 * Builds the objects of the results feature and connects them through dependency injection.
 * Repositories are made from the shared backend client, notifiers for templates, scans and periods
 * are made from those repositories, and the notifiers for single surveys or questions sit on top
 * of both. Nothing is constructed while the providers are being defined: each one stores a
 * function that asks its Ref for what it depends on when it is run. Families take a key as well,
 * so each question or template can have a notifier of its own.
 */
#include "features/survey_results/ResultsWiring.h"

#include "features/survey_results/infrastructure/SupabaseOpenAnswerRepository.h"
#include "features/survey_results/infrastructure/SupabaseResultsRepositories.h"

#include "shared/notices/NoticesWiring.h"

#include <veskar/backend/BackendProviders.h>

namespace veskar::results {

// A const at namespace scope is private to its source file by default. The extern declarations in
// the included header are what let other files link to this definition and the ones below. The
// lambda's return type names the interface, so watchers do not depend on the concrete class.
const di::Provider<TemplateRepository> templateRepositoryProvider{
    QStringLiteral("templateRepositoryProvider"), [](di::Ref& ref) -> std::shared_ptr<TemplateRepository> {
        return std::make_shared<SupabaseTemplateRepository>(ref.watch(backend::backendClientProvider));
    }};

const di::Provider<AnswerMarkCountRepository> answerMarkCountRepositoryProvider{
    QStringLiteral("answerMarkCountRepositoryProvider"),
    [](di::Ref& ref) -> std::shared_ptr<AnswerMarkCountRepository> {
        return std::make_shared<SupabaseAnswerMarkCountRepository>(ref.watch(backend::backendClientProvider));
    }};

const di::Provider<OpenAnswerRepository> openAnswerRepositoryProvider{
    QStringLiteral("openAnswerRepositoryProvider"), [](di::Ref& ref) -> std::shared_ptr<OpenAnswerRepository> {
        // The cache is created here and passed to this repository alone; no other provider in the
        // feature hands it out.
        return std::make_shared<SupabaseOpenAnswerRepository>(
            ref.watch(backend::backendClientProvider),
            std::make_shared<OpenAnswerCache>(OpenAnswerCache::defaultRoot()));
    }};

const di::Provider<TemplatesNotifier> templatesProvider{
    QStringLiteral("templatesProvider"), [](di::Ref& ref) {
        return std::make_shared<TemplatesNotifier>(ref.watch(templateRepositoryProvider), ref.failureReporter());
    }};

const di::Provider<ScanDatesNotifier> scanDatesProvider{
    QStringLiteral("scanDatesProvider"), [](di::Ref& ref) {
        return std::make_shared<ScanDatesNotifier>(ref.watch(templateRepositoryProvider), ref.failureReporter());
    }};

const di::Provider<ScanCountsNotifier> scanCountsProvider{
    QStringLiteral("scanCountsProvider"), [](di::Ref& ref) {
        return std::make_shared<ScanCountsNotifier>(ref.watch(templateRepositoryProvider), ref.failureReporter());
    }};

// Works from the scan counts already held by another notifier, so it needs neither a repository
// nor a failure reporter.
const di::Provider<AvailablePeriodsNotifier> availablePeriodsProvider{
    QStringLiteral("availablePeriodsProvider"),
    [](di::Ref& ref) { return std::make_shared<AvailablePeriodsNotifier>(ref.watch(scanCountsProvider)); }};

const di::Provider<SummaryPeriodNotifier> summaryPeriodProvider{
    QStringLiteral("summaryPeriodProvider"), [](di::Ref&) { return std::make_shared<SummaryPeriodNotifier>(); }};

const di::Provider<SurveyResultsNotifier> surveyResultsProvider{
    QStringLiteral("surveyResultsProvider"), [](di::Ref& ref) {
        // Only combines three other notifiers and reads nothing from a repository itself.
        return std::make_shared<SurveyResultsNotifier>(ref.watch(templatesProvider), ref.watch(scanDatesProvider),
                                                       ref.watch(summaryPeriodProvider));
    }};

const di::Family<QuestionScoresNotifier, QString> questionScoresProvider{
    QStringLiteral("questionScoresProvider"), [](di::Ref& ref, const QString& surveyId) {
        return std::make_shared<QuestionScoresNotifier>(surveyId, ref.watch(templatesProvider),
                                                        ref.watch(summaryPeriodProvider),
                                                        ref.watch(answerMarkCountRepositoryProvider));
    }};

// Keyed by template, not by question. The closed questions Q1 and Q2 of template T1 both ask for
// the key T1 and so use the same entry.
const di::Family<JosOptionsNotifier, QString> josOptionsProvider{
    QStringLiteral("josOptionsProvider"), [](di::Ref& ref, const QString& shortUid) {
        return std::make_shared<JosOptionsNotifier>(shortUid, ref.watch(templateRepositoryProvider),
                                                    ref.failureReporter());
    }};

const di::Family<ClosedQuestionNotifier, QuestionKey> closedQuestionProvider{
    QStringLiteral("closedQuestionProvider"), [](di::Ref& ref, const QuestionKey& key) {
        auto templates = ref.watch(templateRepositoryProvider);
        // Captures of a coroutine lambda live in the lambda object, not in the coroutine frame.
        // The captured repository is therefore used only before the first suspension, while
        // shortUid is a by-value parameter and belongs to the frame. Keep any later use of a
        // capture out of the code after co_await, or copy it to a local first.
        auto readUnits = [templates](QString shortUid) -> QCoro::Task<Result<QList<JosFilterItem>>> {
            auto pending = templates->fetchJosList(shortUid);
            auto result = co_await std::move(pending);
            if (!result)
                co_return Err(result.error());
            QList<JosFilterItem> items;
            for (const Jos& jos : *result)
                items << JosFilterItem{jos.shortUid, jos.name};
            co_return items;
        };
        // The key is question uid first, template short uid second. The second part also selects
        // the unit options, so both have to come from the same key.
        return std::make_shared<ClosedQuestionNotifier>(key.first, key.second, ref.watch(templatesProvider),
                                                        ref.watch(josOptionsProvider(key.second)),
                                                        ref.watch(answerMarkCountRepositoryProvider), readUnits,
                                                        ref.read(notices::appNoticesProvider));
    }};

const di::Family<OpenQuestionNotifier, QString> openQuestionProvider{
    QStringLiteral("openQuestionProvider"), [](di::Ref& ref, const QString& questionUid) {
        return std::make_shared<OpenQuestionNotifier>(questionUid, ref.watch(openAnswerRepositoryProvider),
                                                      ref.read(notices::appNoticesProvider));
    }};

// The key order is the reverse of closedQuestionProvider's: template first, then question. Both
// keys are the same pair of strings, so the compiler accepts a swapped one without complaint.
const di::Family<QuestionInfoNotifier, QuestionInfoKey> questionInfoProvider{
    QStringLiteral("questionInfoProvider"), [](di::Ref& ref, const QuestionInfoKey& key) {
        return std::make_shared<QuestionInfoNotifier>(key.first, key.second, ref.watch(templatesProvider));
    }};

} // namespace veskar::results
