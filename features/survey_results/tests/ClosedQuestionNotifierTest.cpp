/*
 * Runs the notifier for a closed question's charts against fake repositories whose mark requests
 * stay open until a test resolves them. The fixture seeds two surveys, two units and three
 * quarters of counts, then lets the notifier load before a test body starts. A test begins a
 * change, then answers the recorded request by its index in the fake's call list, so it decides in
 * which order replies arrive and whether they succeed. The effect is read back through the
 * notifier's state and through the count of notices, where failures show up.
 */
#include "features/survey_results/application/ClosedQuestionNotifier.h"

#include "features/survey_results/tests/fakes/FakeResultsRepositories.h"
#include "shared/notices/application/AppNotices.h"

#include <veskar/async/BlockingWait.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::results;
using namespace veskar::results::testing;

namespace {

// One handled event may queue the next, so a single pass could stop halfway through a load. The
// fixed five rounds also mean that a load that never finishes fails an assertion instead of
// hanging the run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The uids match the answers of question q1 in the fixture, and the order is fixed:
// answerCounts[0] is the "aYes" row wherever a test reads it after such a reply.
QList<AnswerMarkCount> marks(int yes, int no)
{
    return {{"aYes", "Tak", yes}, {"aNo", "Nie", no}};
}

class ClosedQuestionNotifierTest : public ::testing::Test
{
protected:
    // A fatal failure in here makes GoogleTest skip the test body, which matters because state()
    // reads the loaded value without checking for it.
    void SetUp() override
    {
        // The older survey comes first in the list, so a result with the newest survey first
        // cannot come from input order alone. Its answer x has no assigned value, which the source
        // change test relies on.
        Template older{"t1", "OLD", "Stara", true, QDateTime(QDate(2023, 1, 1), QTime()), {}};
        older.questions = {{"q9", "Inne", 0, QuestionResponseType::closed, {{"x", "x", 1, {}}}, false}};
        Template survey{"t2", "ABC", "Ankieta", true, QDateTime(QDate(2024, 1, 1), QTime()), {}};
        // One closed and one open question: only q1 may turn up as a chart source. Its answers
        // have the assigned values 1 and 0.
        survey.questions = {
            {"q1", "Czy?", 1, QuestionResponseType::closed, {{"aYes", "Tak", 1, 1}, {"aNo", "Nie", 2, 0}}, true},
            {"q0", "Uwagi", 0, QuestionResponseType::open, {}, false}};
        templateRepo->templates = QList<Template>{older, survey};
        templateRepo->units.insert("ABC", {{"U1", "Izba"}, {"U2", "Chirurgia"}});
        // The newest quarter, 2025/2, has only zero counts, so the first chart has to fall back to
        // 2025/1 with its 2 and 1.
        markRepo->quarterly =
            QList<QuarterAnswerMarkCounts>{{2024, 2, marks(1, 0)}, {2025, 1, marks(2, 1)}, {2025, 2, marks(0, 0)}};
        templates = std::make_shared<TemplatesNotifier>(templateRepo);
        units = std::make_shared<JosOptionsNotifier>("ABC", templateRepo);
        // The lambda captures this local copy of the pointer and so shares ownership of the
        // repository, instead of reaching it through the fixture.
        auto repo = templateRepo;
        notifier = std::make_unique<ClosedQuestionNotifier>(
            "q1", "ABC", templates, units, markRepo, [repo](QString shortUid) { return readUnits(repo, shortUid); },
            notices);
        settle();
        ASSERT_TRUE(notifier->state().value());
    }

    // Both parameters are taken by value, because a coroutine copies them into its frame; a
    // reference could dangle once the coroutine is suspended.
    static QCoro::Task<Result<QList<JosFilterItem>>> readUnits(std::shared_ptr<FakeTemplateRepository> repo,
                                                               QString shortUid)
    {
        auto result = co_await repo->fetchJosList(shortUid);
        QList<JosFilterItem> items;
        for (const Jos& jos : *result)
            items << JosFilterItem{jos.shortUid, jos.name};
        co_return items;
    }

    // The result refers into the notifier's current state, so tests copy an id, a period or the
    // whole state before a change they want to compare with.
    const ClosedQuestionState& state() const { return *notifier->state().value(); }
    const ChartData& first() const { return state().charts.first(); }

    std::shared_ptr<FakeTemplateRepository> templateRepo = std::make_shared<FakeTemplateRepository>();
    std::shared_ptr<FakeMarkRepository> markRepo = std::make_shared<FakeMarkRepository>();
    std::shared_ptr<notices::AppNotices> notices = std::make_shared<notices::AppNotices>([](auto, auto) {});
    std::shared_ptr<TemplatesNotifier> templates;
    std::shared_ptr<JosOptionsNotifier> units;
    // Declared last and therefore destroyed first, while the repositories and notifiers handed to
    // it still exist.
    std::unique_ptr<ClosedQuestionNotifier> notifier;
};

} // namespace

TEST_F(ClosedQuestionNotifierTest, BuildsTheFirstChartOnTheLatestQuarterWithMarks)
{
    EXPECT_EQ(first().timePeriod, TimePeriod::ofQuarter(2025, 1));
    EXPECT_EQ(first().josFilters, allUnitsFilterSet());
    EXPECT_EQ(first().chartType, ChartType::bar);
    ASSERT_EQ(first().answerCounts.size(), 2);
    EXPECT_EQ(first().answerCounts[0].count, 2);
    // The count rows hold no assigned value. It is joined in from the question's answers by uid:
    // aYes gives 1 and aNo gives 0.
    EXPECT_EQ(first().answerCounts[0].assignedValue, 1);
    EXPECT_EQ(first().answerCounts[1].assignedValue, 0);
    ASSERT_EQ(state().availableSources.size(), 2);
    EXPECT_EQ(state().availableSources[0].questionUid, "q1"); // newest template first, open questions left out
    EXPECT_EQ(state().availableSources[0].surveyTitle, "Ankieta");
    EXPECT_EQ(state().availableJosOptions.size(), 2);
}

TEST_F(ClosedQuestionNotifierTest, OnlyTheLatestRefreshOfAChartIsApplied)
{
    const QString id = first().id;
    auto a = notifier->changeTimePeriod(id, TimePeriod::ofYear(2024));
    auto b = notifier->changeTimePeriod(id, TimePeriod::ofQuarter(2024, 2));
    // Both requests are already out: the second change neither waits for the first nor replaces it
    // in the call list.
    ASSERT_EQ(markRepo->calls.size(), 2u);
    EXPECT_TRUE(first().isRefreshing);
    // The newer request is answered first. If the older reply were applied as well, the count
    // would end at 1 instead of 7.
    markRepo->calls[1].reply.resolve(marks(7, 7));
    markRepo->calls[0].reply.resolve(marks(1, 1));
    EXPECT_EQ(first().timePeriod, TimePeriod::ofQuarter(2024, 2));
    EXPECT_EQ(first().answerCounts[0].count, 7);
    EXPECT_FALSE(first().isRefreshing);
    // A quarter becomes a range with both ends included: 2024/2 runs from 1 April to 30 June.
    EXPECT_EQ(markRepo->calls[1].query.dateStart, QDate(2024, 4, 1));
    EXPECT_EQ(markRepo->calls[1].query.dateEnd, QDate(2024, 6, 30));
}

TEST_F(ClosedQuestionNotifierTest, AFailedRefreshPutsBackTheSettingsOfTheRowsStillShown)
{
    const QString id = first().id;
    const TimePeriod shown = first().timePeriod;
    auto a = notifier->changeTimePeriod(id, TimePeriod::ofYear(2024));
    // The chart type only changes how existing rows are drawn, so it sends no request, and the
    // unit toggle below is calls[1].
    notifier->changeChartType(id, ChartType::pie);
    auto b = notifier->toggleChartJosFilter(id, JosFilterItem{QStringLiteral("U1"), QStringLiteral("Izba")});
    markRepo->calls[1].reply.resolve(Err(serverError()));
    // The first request never applied anything: its period must not be shown over the old rows.
    EXPECT_EQ(first().timePeriod, shown);
    EXPECT_EQ(first().josFilters, allUnitsFilterSet());
    EXPECT_EQ(first().answerCounts[0].count, 2);
    // The type does not depend on the fetched rows, so the rollback leaves it as chosen while
    // period and units go back.
    EXPECT_EQ(first().chartType, ChartType::pie);
    EXPECT_FALSE(first().isRefreshing);
    EXPECT_EQ(notices->state().size(), 1);
    // The overtaken request succeeds late and is still dropped: the count stays 2 and does not
    // become 9.
    markRepo->calls[0].reply.resolve(marks(9, 9));
    EXPECT_EQ(first().answerCounts[0].count, 2);
}

TEST_F(ClosedQuestionNotifierTest, AReplyForARemovedChartChangesNothing)
{
    auto adding = notifier->addChart();
    // While one chart is being added a second call does nothing, hence the single request below.
    auto twice = notifier->addChart();
    ASSERT_EQ(markRepo->calls.size(), 1u);
    markRepo->calls[0].reply.resolve(marks(4, 0));
    ASSERT_EQ(state().charts.size(), 2);
    // A copy, because the id is still needed after the chart has left the state.
    const ChartData added = state().charts[1];
    EXPECT_EQ(added.timePeriod, TimePeriod::all());
    EXPECT_EQ(added.josFilters, allUnitsFilterSet());

    auto refresh = notifier->changeTimePeriod(added.id, TimePeriod::ofYear(2025));
    notifier->removeChart(added.id);
    const ClosedQuestionState before = state();
    markRepo->calls[1].reply.resolve(marks(5, 5));
    // Comparing the whole state also catches a stray change to the remaining chart or to a flag.
    EXPECT_EQ(state(), before);
}

TEST_F(ClosedQuestionNotifierTest, UnitFilterChanges)
{
    const JosFilterItem u1{QStringLiteral("U1"), QStringLiteral("Izba")};
    const JosFilterItem u2{QStringLiteral("U2"), QStringLiteral("Chirurgia")};
    const QString id = first().id;
    // Answers the newest request only, so it must run after the change under test has sent its
    // own.
    auto settleLast = [&] { markRepo->calls.back().reply.resolve(marks(1, 1)); };

    auto t1 = notifier->toggleChartJosFilter(id, u1);
    EXPECT_EQ(first().josFilters, (JosFilterSet{u1}));
    EXPECT_EQ(markRepo->calls.back().query.josShortUids, QStringList{"U1"});
    settleLast();
    auto t2 = notifier->toggleChartJosFilter(id, u2);
    settleLast();
    EXPECT_EQ(first().josFilters, (JosFilterSet{u1, u2}));
    auto t3 = notifier->removeChartJosFilter(id, u1);
    settleLast();
    EXPECT_EQ(first().josFilters, (JosFilterSet{u2}));
    // Toggling off the last chosen unit does not leave an empty filter; it falls back to "all
    // units".
    auto t4 = notifier->toggleChartJosFilter(id, u2);
    settleLast();
    EXPECT_EQ(first().josFilters, allUnitsFilterSet());
    // "All units" reaches the repository as no unit list at all, which is different from an empty
    // list.
    EXPECT_EQ(markRepo->calls.back().query.josShortUids, std::nullopt);
    auto t5 = notifier->selectAllChartJos(id);
    // Gives the notifier time to send its request. Were it not sent yet, back() would still be the
    // request of the step before, which is already resolved.
    settle();
    settleLast();
    EXPECT_EQ(first().josFilters, (JosFilterSet{u1, u2}));
    // The "all units" item is not added to the chosen units; it replaces them.
    auto t6 = notifier->toggleChartJosFilter(id, JosFilterItem::allUnits());
    settleLast();
    EXPECT_EQ(first().josFilters, allUnitsFilterSet());
}

TEST_F(ClosedQuestionNotifierTest, SourceChangeResetsUnitsKeepsPeriodAndSameSourceFetchesNothing)
{
    const QString id = first().id;
    auto same = notifier->changeChartSource(id, first().source);
    // This also shows that building the first chart during set-up made no request of this kind.
    EXPECT_TRUE(markRepo->calls.empty());
    auto t = notifier->toggleChartJosFilter(id, JosFilterItem{QStringLiteral("U1"), QStringLiteral("Izba")});
    markRepo->calls.back().reply.resolve(marks(1, 1));
    // Sources are sorted newest survey first, so index 1 is q9 of the older survey.
    const ChartSource other = state().availableSources[1];
    auto change = notifier->changeChartSource(id, other);
    markRepo->calls.back().reply.resolve(QList<AnswerMarkCount>{{"x", "x", 3}});
    EXPECT_EQ(first().source, other);
    // U1 belongs to the survey that was left, so the unit choice is reset, while the period has
    // meaning for both and stays.
    EXPECT_EQ(first().josFilters, allUnitsFilterSet());
    EXPECT_EQ(first().timePeriod, TimePeriod::ofQuarter(2025, 1));
    EXPECT_EQ(first().answerCounts[0].assignedValue, std::nullopt);
}

TEST_F(ClosedQuestionNotifierTest, AFailedAddChartAddsNothingAndSaysSo)
{
    const QList<ChartData> before = state().charts;
    auto adding = notifier->addChart();
    // The flag is up while the request is open and has to fall on failure too, as an addition is
    // ignored while another is under way.
    EXPECT_TRUE(state().isAddingChart);
    ASSERT_EQ(markRepo->calls.size(), 1u);
    markRepo->calls[0].reply.resolve(Err(serverError()));
    EXPECT_FALSE(state().isAddingChart);
    EXPECT_EQ(state().charts, before);
    EXPECT_EQ(notices->state().size(), 1);
}
