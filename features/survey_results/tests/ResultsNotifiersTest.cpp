/*
 * Drives the results notifiers against fake repositories and checks how loading, data and errors
 * travel from the source lists to the states derived from them. Template, scan date and count
 * notifiers fetch from a repository; the dashboard, score, period and question notifiers listen to
 * them and recompute. Repository replies arrive through the event loop, so a test sets the fake's
 * reply, triggers a load and calls settle() before it reads the outcome. Period changes and
 * selections are read back at once. Call counters on the fakes show what was fetched again.
 */
#include "features/survey_results/ResultsWiring.h"
#include "features/survey_results/application/ResultsNotifiers.h"

#include "features/survey_results/tests/fakes/FakeResultsRepositories.h"

#include <veskar/di/Container.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::results;
using namespace veskar::results::testing;

namespace {

// Runs the event loop until pending replies have reached the notifiers. Handling one reply can
// post further events, so a single pass may not be enough; five is a fixed limit, and a longer
// chain would need more.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Builds a template with a 1-to-5 scale and a yes/no question. The uids start with the template's
// uid, so questions of different templates do not clash unless a test makes them.
Template surveyTemplate(QString uid, QString shortUid, QDate created)
{
    Template t{uid, shortUid, uid, true, QDateTime(created, QTime()), {}};
    t.questions = {{uid + "-scale",
                    "Ocena",
                    0,
                    QuestionResponseType::closed,
                    {{uid + "-a1", "1", 1, 1}, {uid + "-a5", "5", 2, 5}},
                    true},
                   {uid + "-yesno", "Czy?", 1, QuestionResponseType::closed, {{uid + "-t", "Tak", 1, {}}}, false}};
    return t;
}

} // namespace

TEST(SurveyResultsNotifierTest, SelectionSurvivesAPeriodChangeAndRetryReloadsWhatFailed)
{
    auto repo = std::make_shared<FakeTemplateRepository>();
    repo->templates =
        QList<Template>{surveyTemplate("A", "SA", QDate(2024, 5, 1)), surveyTemplate("B", "SB", QDate(2023, 5, 1))};
    // Only the scan dates fail. The dashboard needs both lists, so it reports an error even though
    // the templates have loaded.
    repo->scanDates = Err(serverError());
    auto templates = std::make_shared<TemplatesNotifier>(repo);
    auto dates = std::make_shared<ScanDatesNotifier>(repo);
    auto period = std::make_shared<SummaryPeriodNotifier>();
    SurveyResultsNotifier dashboard(templates, dates, period);
    settle();
    ASSERT_TRUE(dashboard.state().hasError());
    EXPECT_TRUE(templates->state().hasValue());

    // Four pages for SB make B the default choice, although A is newer and stands first in the
    // list.
    repo->scanDates = QList<ScanDate>(4, ScanDate{"SB", QDateTime(QDate(2024, 2, 1), QTime())});
    dashboard.retry();
    settle();
    EXPECT_EQ(repo->templateCalls, 1); // the templates had not failed
    EXPECT_EQ(repo->scanDateCalls, 2);
    ASSERT_TRUE(dashboard.state().value());
    EXPECT_EQ(dashboard.state().value()->selectedSurvey->id, "B");

    // Picks A by hand, against the default. From here on, the period change and the reload have to
    // respect that choice.
    dashboard.selectSurvey(dashboard.state().value()->surveys[0]);
    EXPECT_EQ(dashboard.state().value()->questions.size(), 2);
    // The pages are from February, so in Q2 B drops to 0. The new state is read without settle(),
    // since a period change recomputes from loaded data and fetches nothing.
    period->setPeriod(SummaryPeriod::quarter(2024, 2));
    EXPECT_EQ(dashboard.state().value()->selectedSurvey->id, "A");
    EXPECT_EQ(dashboard.state().value()->surveys[1].fillCount, 0);

    bool loadingKeptData = false;
    // The loading state is gone again once settle() returns, so it has to be caught from inside
    // the signal.
    QObject::connect(&dashboard, &SurveyResultsNotifier::changed, [&] {
        if (dashboard.state().isLoading())
            loadingKeptData = dashboard.state().lastValue() != nullptr; // the page keeps showing it
    });
    dates->reload();
    settle();
    EXPECT_TRUE(loadingKeptData);
    EXPECT_EQ(dashboard.state().value()->selectedSurvey->id, "A");
}

// One notifier sends a mark request per question and publishes a single list when all have
// answered. A change of period sends a fresh set of requests.
TEST(QuestionScoresNotifierTest, ScoresFollowThePeriodAndOneFailedCallFailsThemAll)
{
    auto repo = std::make_shared<FakeTemplateRepository>();
    repo->templates = QList<Template>{surveyTemplate("A", "SA", QDate(2024, 5, 1))};
    auto marks = std::make_shared<FakeMarkRepository>();
    auto templates = std::make_shared<TemplatesNotifier>(repo);
    auto period = std::make_shared<SummaryPeriodNotifier>();
    // The templates must be loaded before the score notifier is built, because the requests are
    // expected straight after its constructor.
    settle();
    QuestionScoresNotifier scores("A", templates, period, marks);
    ASSERT_EQ(marks->calls.size(), 2u); // both questions at once
    EXPECT_EQ(marks->calls[0].questionUid, "A-scale");
    // The replies come in reverse order, yet the scores must follow the order of the questions.
    // For the scale, one mark on 1 and one on 5 average to 3.0, with a maximum of 5.
    marks->calls[1].reply.resolve(QList<AnswerMarkCount>{{"A-t", "Tak", 3}});
    marks->calls[0].reply.resolve(QList<AnswerMarkCount>{{"A-a1", "1", 1}, {"A-a5", "5", 1}});
    settle();
    ASSERT_TRUE(scores.state().value());
    const auto& list = *scores.state().value();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].average, 3.0);
    EXPECT_EQ(list[0].maxScale, 5.0);
    EXPECT_EQ(list[1].responses, 3);

    period->setPeriod(SummaryPeriod::quarter(2024, 1));
    ASSERT_EQ(marks->calls.size(), 4u);
    // The query carries the inclusive end, 31 March, and not the exclusive 1 April.
    EXPECT_EQ(marks->calls[2].query.dateStart, QDate(2024, 1, 1));
    EXPECT_EQ(marks->calls[2].query.dateEnd, QDate(2024, 3, 31));
    // One reply fails and the other succeeds with no marks. The whole list becomes an error, so no
    // partial scores are shown.
    marks->calls[2].reply.resolve(Err(serverError()));
    marks->calls[3].reply.resolve(QList<AnswerMarkCount>());
    settle();
    EXPECT_TRUE(scores.state().hasError());
}

TEST(AvailablePeriodsNotifierTest, FollowsTheScanCounts)
{
    auto repo = std::make_shared<FakeTemplateRepository>();
    repo->scanCounts = QList<TemplateScanCount>{{"A", "a", 2024, 2, 5}, {"B", "b", 2024, 2, 4}};
    auto counts = std::make_shared<ScanCountsNotifier>(repo);
    AvailablePeriodsNotifier periods(counts);
    settle();
    ASSERT_TRUE(periods.state().value());
    // Both templates fall in Q2 2024, so their counts merge into 5 + 4 = 9.
    EXPECT_EQ(periods.state().value()->first().count, 9);
    repo->scanCounts = Err(serverError());
    // Here retry() reloads the source even though nothing had failed, unlike the dashboard's,
    // which left the loaded templates alone. The new error then passes through to the derived
    // state.
    periods.retry();
    settle();
    EXPECT_TRUE(periods.state().hasError());
}

// The lookup takes a short uid and a question uid. Several templates can have the same short uid,
// so all of them are searched in list order and the first match wins.
TEST(QuestionInfoProviderTest, FindsTheQuestionInTheTemplateOfItsShortUid)
{
    Template first = surveyTemplate("A", "SA", QDate(2024, 5, 1));
    Template sameShort = surveyTemplate("A2", "SA", QDate(2024, 6, 1));
    sameShort.questions.append(
        {"A2-open", "Uwagi <b>ogólne</b>", 2, QuestionResponseType::open, {}, false}); // not in the first
    // Gives the same question uid to two templates under SA. The first one's text, "Czy?", must be
    // found and not "Druga".
    first.questions[1].uid = "shared";
    sameShort.questions[0].uid = "shared";
    sameShort.questions[0].content = "Druga";
    Template other = surveyTemplate("B", "SB", QDate(2023, 5, 1));
    // Repeats the uid A2-open under SB with another text and type, so a search that ignored the
    // short uid could return the wrong question.
    other.questions.append({"A2-open", "Obcy", 2, QuestionResponseType::closed, {}, false});

    struct Case
    {
        const char* name;
        QString shortUid;
        QString questionUid;
        std::optional<QuestionInfo> expected;
    };
    const QList<Case> cases{
        {"in the first template", "SA", "A-scale", QuestionInfo{"Ocena", QuestionResponseType::closed}},
        {"first match in list order", "SA", "shared", QuestionInfo{"Czy?", QuestionResponseType::closed}},
        {"later template of the same short uid", "SA", "A2-open",
         QuestionInfo{"Uwagi <b>ogólne</b>", QuestionResponseType::open}},
        {"question of another template", "SB", "A-scale", std::nullopt},
        {"unknown template", "SX", "A-scale", std::nullopt},
        {"key order matters", "A-scale", "SA", std::nullopt},
    };

    auto repo = std::make_shared<FakeTemplateRepository>();
    repo->templates = QList<Template>{first, sameShort, other};
    di::Container container;
    // Replaces just the repository; the notifiers above it are the ones the container builds
    // itself.
    container.overrideWith(templateRepositoryProvider,
                           [repo](di::Ref&) -> std::shared_ptr<TemplateRepository> { return repo; });
    QList<di::Subscription<QuestionInfoNotifier>> watches; // keep the one template list alive
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watches.append(container.watch(questionInfoProvider({c.shortUid, c.questionUid})));
        settle();
        const auto holder = watches.last().get();
        EXPECT_EQ(holder->state(), c.expected);
        // Once loading is over, a question is either found or unresolved, so the two must be
        // opposites in every case.
        EXPECT_EQ(holder->isUnresolved(), !c.expected.has_value());
    }
    EXPECT_EQ(repo->templateCalls, 1); // one list shared by every lookup
}

// Three situations have to stay distinct: found, unresolved after a finished or failed load, and
// still loading, where there is no question but it is not unresolved either.
TEST(QuestionInfoProviderTest, FollowsLoadingFailureAndReloadOfTheTemplateList)
{
    auto repo = std::make_shared<FakeTemplateRepository>();
    repo->templates = Err(serverError());
    auto templates = std::make_shared<TemplatesNotifier>(repo);
    QuestionInfoNotifier info("SA", "A-scale", templates);
    int changes = 0;
    QObject::connect(&info, &QuestionInfoNotifier::changed, [&] { ++changes; });
    settle();
    EXPECT_FALSE(info.state());
    EXPECT_TRUE(info.isUnresolved());

    repo->templates = QList<Template>{surveyTemplate("A", "SA", QDate(2024, 5, 1))};
    bool loadingSeen = false;
    QObject::connect(&info, &QuestionInfoNotifier::changed, [&] {
        if (!info.state() && !info.isUnresolved())
            loadingSeen = true; // loading again: nothing to keep, nothing decided
    });
    // Drops the signals of the first, failed load, so that the count below covers the retry alone.
    changes = 0;
    info.retry();
    settle();
    EXPECT_TRUE(loadingSeen);
    ASSERT_TRUE(info.state());
    EXPECT_EQ(info.state()->title, "Ocena");
    EXPECT_FALSE(info.isUnresolved());
    // One change for going back to loading and one for the question being found.
    EXPECT_EQ(changes, 2);

    // A reload keeps the question shown; an unchanged answer is no change. (The fake hands each
    // reply out once, so it is set again.)
    repo->templates = QList<Template>{surveyTemplate("A", "SA", QDate(2024, 5, 1))};
    templates->reload();
    EXPECT_TRUE(info.state());
    settle();
    EXPECT_EQ(changes, 2);

    // SA is gone from the new list, so the question is finally dropped. The old one stayed visible
    // during the reload, which is why this adds one change, from 2 to 3, and not two.
    repo->templates = QList<Template>{surveyTemplate("B", "SB", QDate(2024, 5, 1))};
    templates->reload();
    settle();
    EXPECT_FALSE(info.state());
    EXPECT_TRUE(info.isUnresolved());
    EXPECT_EQ(changes, 3);
}
