// The report model, the preparation and the state of an open report, against repositories whose
// replies the test releases in any order.

#include "features/chart_report/ChartReportErrors.h"
#include "features/chart_report/ChartReportWiring.h"
#include "features/survey_results/ResultsWiring.h"
#include "features/survey_results/tests/fakes/FakeResultsRepositories.h"

#include "shared/notices/NoticesWiring.h"

#include <veskar/di/Container.h>

#include <QCoroTask>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace veskar::chartreport {
namespace {

using results::AnswerMarkCount;
using results::Jos;
using results::SummaryPeriod;
using results::testing::FakeMarkRepository;
using results::testing::FakeTemplateRepository;
using results::testing::serverError;

// Builds a question whose answer ids follow a fixed pattern: question 3 with two answers gets q3a2
// and then q3a1. The marks() helper relies on this pattern, so the two must change together.
results::Question closedQuestion(int number, int answers = 2)
{
    results::Question q{QStringLiteral("q%1").arg(number),
                        QStringLiteral("Pytanie %1").arg(number),
                        number,
                        results::QuestionResponseType::closed,
                        {},
                        false};
    // Stored out of order: pages list them by answer number.
    for (int a = answers; a >= 1; --a)
        q.answers << results::Answer{QStringLiteral("q%1a%2").arg(number).arg(a), QStringLiteral("Odp %1").arg(a), a,
                                     std::nullopt};
    return q;
}

// Makes closed + open questions numbered from 0 and turns the odd-numbered ones into open
// questions until the wanted number is reached. For templateWith(5, 2), questions 1 and 3 become
// open, leaving 0, 2, 4, 5 and 6 closed. The closed count must be at least the open count, or
// there are too few odd positions.
results::Template templateWith(int closed, int open = 0)
{
    results::Template t{QStringLiteral("tpl-1"), QStringLiteral("T1"), QStringLiteral("**Ankieta**"), true, {}, {}};
    for (int i = 0; i < closed + open; ++i) {
        results::Question q = closedQuestion(i);
        // i / 2 is the rank of an odd index among the odd ones: 1 gives 0, 3 gives 1 and 5 gives
        // 2. With open = 2, question 5 therefore stays closed.
        if (i % 2 == 1 && open > 0 && i / 2 < open)
            q.responseType = results::QuestionResponseType::open;
        t.questions << q;
    }
    return t;
}

// Builds a reply for a question with the default two answers. The middle field, the answer text,
// stays empty because the report takes its option labels from the template.
QList<AnswerMarkCount> marks(const QString& uid, int first, int second)
{
    return {{uid + QStringLiteral("a1"), {}, first}, {uid + QStringLiteral("a2"), {}, second}};
}

// Runs the event loop by hand, since no exec() is running here. The second pass gives work queued
// during the first a chance to run.
void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// ---- model ------------------------------------------------------------------------------------

TEST(ChartPdfModelTest, FilterLabelsFollowTheDatesUnlessGiven)
{
    const QDate march5(2024, 3, 5), march31(2024, 3, 31), jan1(2024, 1, 1);
    // A row with a label and both dates shows that the given label wins over the dates. The row
    // with equal dates shows that a single day is still written as a range.
    const struct
    {
        std::optional<QDate> start, end;
        std::optional<QString> label;
        QString expected;
    } cases[] = {
        {march5, std::nullopt, std::nullopt, QStringLiteral("Od 05.03.2024")},
        {std::nullopt, march31, std::nullopt, QStringLiteral("Do 31.03.2024")},
        {jan1, march31, std::nullopt, QStringLiteral("01.01.2024 – 31.03.2024")},
        {std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Cały okres")},
        {jan1, march31, QStringLiteral("I kwartał 2024"), QStringLiteral("I kwartał 2024")},
        {march5, march5, std::nullopt, QStringLiteral("05.03.2024 – 05.03.2024")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(ChartPdfQuestionFilter(c.start, c.end, c.label).periodLabel(), c.expected);
    }
    try {
        // The end is one day before the start, the smallest step that must be refused. Equal dates
        // are accepted in the table above.
        ChartPdfQuestionFilter(march5, QDate(2024, 3, 4));
        FAIL() << "an end before the start was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The end date must not precede the start date.");
    }
}

// Two filters have the same query when their dates and their set of units match. The label and the
// order of the units do not count, which is what lets a pure relabelling skip the repository.
TEST(ChartPdfModelTest, QueriesCompareByDatesAndUnitSets)
{
    const Jos a{QStringLiteral("A"), QStringLiteral("Alfa")}, b{QStringLiteral("B"), QStringLiteral("Beta")};
    const QDate d(2024, 1, 1);
    const ChartPdfQuestionFilter ab(d, d, QStringLiteral("x"), {a, b});
    EXPECT_TRUE(ab.hasSameQuery(ChartPdfQuestionFilter(d, d, QStringLiteral("y"), {b, a})));
    // One chosen unit differs from no units at all, because an empty choice stands for all units.
    EXPECT_FALSE(ChartPdfQuestionFilter(d, d, {}, {a}).hasSameQuery(ChartPdfQuestionFilter(d, d)));
    EXPECT_FALSE(ab.hasSameQuery(ChartPdfQuestionFilter(d, std::nullopt, QStringLiteral("x"), {a, b})));
    EXPECT_EQ(ChartPdfQuestionFilter().unitsLabel(), QStringLiteral("Wszystkie jednostki organizacyjne"));
    // The label keeps the order in which the units were given, even though the comparison ignores
    // it.
    EXPECT_EQ(ab.unitsLabel(), QStringLiteral("Alfa, Beta"));
    EXPECT_EQ(ab.josShortUids(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Without units the id list is absent rather than empty, so a query can tell "no restriction"
    // from a list of units.
    EXPECT_FALSE(ChartPdfQuestionFilter().josShortUids().has_value());
}

TEST(ChartPdfModelTest, DerivedDocumentsKeepTheirTokenAndTheirTypes)
{
    QList<ChartPdfQuestion> questions;
    for (int i = 0; i < 3; ++i)
        questions << ChartPdfQuestion{QStringLiteral("q%1").arg(i), i, {}, {}, ChartPdfType::bar, {}};
    const ChartPdfDocument doc(QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("P"), questions);
    // The document has questions 0 to 2, so a type for question 7 matches nothing and leaves the
    // document equal to the original.
    const ChartPdfDocument ignored = doc.withChartTypes({{7, ChartPdfType::pie}});
    EXPECT_TRUE(ignored.hasSameQuestionSet(doc));
    EXPECT_EQ(ignored, doc);
    const ChartPdfDocument typed = doc.withQuestionType(1, ChartPdfType::table);
    // New results replace the filter and the counts of question 1 but must keep the table type
    // chosen just before.
    const ChartPdfDocument refetched =
        typed.withQuestionResults(1, ChartPdfQuestionFilter(QDate(2024, 1, 1)), {{QStringLiteral("x"), {}, 4}});
    EXPECT_EQ(refetched.questions()[1].chartType, ChartPdfType::table);
    EXPECT_EQ(refetched.questions()[1].totalMarks(), 4);
    EXPECT_TRUE(refetched.hasSameQuestionSet(doc));
    // Equal content is not enough: a document built afresh from the same values counts as another
    // question set. Only derivation through the with... methods carries the identity over.
    EXPECT_FALSE(ChartPdfDocument(doc.title(), doc.shortUid(), doc.periodLabel(), questions).hasSameQuestionSet(doc));
}

// ---- preparation ------------------------------------------------------------------------------

struct Preparation
{
    std::shared_ptr<FakeMarkRepository> repository = std::make_shared<FakeMarkRepository>();
    // Pairs of finished and total questions, in the order they were reported.
    QList<std::pair<int, int>> progress;
    int polls = 0;
    // Zero-based number of the poll that answers "cancelled". Polls count up from 0, so -1 never
    // matches and the run goes on.
    int cancelAtPoll = -1;
    // Empty while the preparation is still waiting, so a test can tell "not finished" from
    // "failed".
    std::optional<Result<QList<ChartPdfQuestion>>> outcome;
    std::optional<QCoro::Task<>> running;

    // The task starts running at once, so the first queries are already recorded when this
    // returns.
    void start(const results::Template& t) { running.emplace(run(t)); }
    // Takes the template by value because the coroutine may suspend after start() has returned,
    // when the temporary passed to start() is gone.
    QCoro::Task<> run(results::Template t)
    {
        // Lives in the coroutine frame and so stays alive across the co_await below.
        PrepareChartPdf prepare(repository);
        auto pending = prepare(
            t, QDate(2024, 1, 1), QDate(2024, 3, 31), QStringLiteral("I kwartał 2024"),
            [this](int done, int total) {
                progress << std::pair{done, total};
            },
            [this] { return polls++ == cancelAtPoll; });
        outcome.emplace(co_await std::move(pending));
    }
};

TEST(PrepareChartPdfTest, GroupsOfFourInQuestionOrderWithProgress)
{
    Preparation p;
    p.start(templateWith(5, 2));
    // Of the five closed questions, four are asked at once and the fifth waits for its group.
    ASSERT_EQ(p.repository->calls.size(), 4u);
    // Out of order within the group; the next group waits for the slowest.
    for (int i : {2, 0, 3})
        p.repository->calls[i].reply.resolve(marks(p.repository->calls[i].questionUid, 1, 2));
    EXPECT_EQ(p.repository->calls.size(), 4u);
    // This is the reply for q2, the second closed question. It leaves out q2a1 and carries a row
    // for an answer that the question does not have.
    p.repository->calls[1].reply.resolve(QList<AnswerMarkCount>{
        {p.repository->calls[1].questionUid + QStringLiteral("a2"), {}, 7},
        {QStringLiteral("other"), {}, 9}});
    ASSERT_EQ(p.repository->calls.size(), 5u);
    // Progress is reported once per finished group, not per reply, so four answers give the single
    // step 4 of 5.
    EXPECT_EQ(p.progress, (QList<std::pair<int, int>>{{4, 5}}));
    p.repository->calls[4].reply.resolve(marks(p.repository->calls[4].questionUid, 0, 0));
    ASSERT_TRUE(p.outcome && *p.outcome);
    EXPECT_EQ(p.progress, (QList<std::pair<int, int>>{{4, 5}, {5, 5}}));
    const QList<ChartPdfQuestion>& pages = **p.outcome;
    ASSERT_EQ(pages.size(), 5);
    QStringList uids;
    for (const ChartPdfQuestion& page : pages)
        uids << page.questionUid;
    // The open questions q1 and q3 are left out, and pages follow the template even though the
    // replies came in as 2, 0, 3, 1.
    EXPECT_EQ(uids, (QStringList{"q0", "q2", "q4", "q5", "q6"}));
    // A missing row counts 0, an unknown answer is ignored, options come by answer number.
    EXPECT_EQ(pages[1].counts, (QList<AnswerMarkCount>{{"q2a1", "Odp 1", 0}, {"q2a2", "Odp 2", 7}}));
    EXPECT_EQ(pages[0].filter.periodLabel(), QStringLiteral("I kwartał 2024"));
    EXPECT_EQ(p.repository->calls[0].query.dateEnd, QDate(2024, 3, 31));
    // The preparation sets dates but no units, so the count covers all of them.
    EXPECT_FALSE(p.repository->calls[0].query.josShortUids.has_value());
}

TEST(PrepareChartPdfTest, CancellationAndTheFirstFailureInQuestionOrder)
{
    {
        SCOPED_TRACE("cancelled at the first poll");
        Preparation p;
        // The first poll comes before any query is sent, so cancelling there must leave the
        // repository untouched.
        p.cancelAtPoll = 0;
        p.start(templateWith(3));
        ASSERT_TRUE(p.outcome);
        EXPECT_TRUE(p.repository->calls.empty());
        EXPECT_NE(dynamic_cast<const ChartPdfPreparationCancelled*>(p.outcome->error().get()), nullptr);
        EXPECT_EQ(p.outcome->error()->displayMessage(), QStringLiteral("Przerwano przygotowywanie wykresów."));
    }
    {
        SCOPED_TRACE("third of the group fails, fourth too");
        Preparation p;
        p.start(templateWith(6));
        const auto third = serverError(QStringLiteral("third"));
        // The failure of the fourth question arrives first, yet the third one must be reported.
        // The result depends on question order, not on arrival order.
        p.repository->calls[3].reply.resolve(serverError(QStringLiteral("fourth")));
        p.repository->calls[0].reply.resolve(marks("q0", 1, 1));
        p.repository->calls[2].reply.resolve(third);
        // The group ends only with this last reply, so the outcome is checked after it and not
        // after the first failure.
        p.repository->calls[1].reply.resolve(marks("q1", 1, 1));
        ASSERT_TRUE(p.outcome);
        EXPECT_EQ(p.outcome->error(), third);
        EXPECT_TRUE(p.progress.isEmpty());
        // A failed group stops the run: questions 4 and 5 of the six are never asked.
        EXPECT_EQ(p.repository->calls.size(), 4u);
    }
    {
        SCOPED_TRACE("no closed question");
        Preparation p;
        // An empty template succeeds with no pages, and does so without polling for cancellation
        // or reporting progress.
        p.start(results::Template{});
        ASSERT_TRUE(p.outcome && *p.outcome);
        EXPECT_EQ(p.polls, 0);
        EXPECT_TRUE(p.progress.isEmpty());
    }
}

// ---- state holders ----------------------------------------------------------------------------

class FakeOperations final : public ChartPdfOperations
{
public:
    results::testing::Deferred<Result<std::optional<QString>>> chosen;
    int saves = 0;
    QCoro::Task<Result<std::optional<QString>>> chooseDestination(QString) override
    {
        auto waiting = chosen.wait();
        co_return co_await std::move(waiting);
    }
    QCoro::Task<Result<>> save(QString, ChartPdfDocument) override
    {
        ++saves;
        co_return Result<>();
    }
};

// Drives the real state holders in a container whose repositories and file operations are fakes.
// Tests open a report, start changes, and then release the recorded replies in the order they want
// to examine.
class ChartPdfStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nine questions make preparation groups of 4, 4 and 1, so a full group, a following group
        // and a short last group all occur.
        templates->templates = QList<results::Template>{templateWith(9)};
        container.overrideWith(results::templateRepositoryProvider,
                               [this](di::Ref&) -> std::shared_ptr<results::TemplateRepository> { return templates; });
        container.overrideWith(results::answerMarkCountRepositoryProvider,
                               [this](di::Ref&) -> std::shared_ptr<results::AnswerMarkCountRepository> {
                                   return repository;
                               });
        container.overrideWith(chartPdfOperationsProvider,
                               [this](di::Ref&) -> std::shared_ptr<ChartPdfOperations> { return operations; });
        // Read after the overrides are in place, so that whatever gets built from here on sees the
        // fakes.
        notices = container.read(notices::appNoticesProvider);
    }

    /// Opens the report and answers every count query of the preparation.
    ChartPdfPreviewNotifier& open(const QString& uid = QStringLiteral("tpl-1"))
    {
        preview = container.watch(chartPdfPreviewProvider(key(uid)), [] {});
        loading = container.watch(chartPdfLoadingProvider(key(uid)));
        preview.get(); // a watch builds on first use
        answerAll();
        return *preview.get();
    }
    // The whole period has no dates, which is why reports opened here carry the label "Cały okres"
    // and filters without a start.
    static ChartPdfKey key(const QString& uid) { return {uid, SummaryPeriod::whole()}; }
    void answerAll()
    {
        // Ends at the first pass that finds nothing to answer. The limit of ten passes keeps a
        // test from hanging if replies kept starting new queries.
        for (int guardLoop = 0; guardLoop < 10; ++guardLoop) {
            bool any = false;
            // By index: a resolved reply may start the next group, which appends to the deque.
            for (std::size_t i = 0; i < repository->calls.size(); ++i) {
                // The copy refers to the same pending reply, so resolving it wakes the waiting
                // coroutine while the handle stays independent of the container, which may grow
                // meanwhile.
                const auto reply = repository->calls[i].reply;
                if (!reply.isResolved()) {
                    reply.resolve(marks(repository->calls[i].questionUid, 1, 2));
                    any = true;
                }
            }
            if (!any)
                break;
        }
    }
    /// Answers the queries sent so far, not those their replies start.
    void answerCurrent()
    {
        // The count is fixed before the loop, so queries started by these replies stay pending.
        // That lets a test step through a request group by group.
        const std::size_t sent = repository->calls.size();
        for (std::size_t i = 0; i < sent; ++i) {
            const auto reply = repository->calls[i].reply;
            if (!reply.isResolved())
                reply.resolve(marks(repository->calls[i].questionUid, 1, 2));
        }
    }
    int pending() const
    {
        return int(std::count_if(repository->calls.begin(), repository->calls.end(),
                                 [](const auto& call) { return !call.reply.isResolved(); }));
    }
    // Needs a prepared document, as it dereferences the pointer unchecked. Changes replace the
    // document, so tests call this again after each step and copy the value when they want to
    // compare later.
    const ChartPdfDocument& doc() { return *preview.get()->document(); }
    QSet<int> updating() { return loading.get()->state().updatingQuestions; }
    qsizetype errorNotices() const
    {
        return std::count_if(notices->state().begin(), notices->state().end(),
                             [](const auto& n) { return n.severity == notices::NoticeSeverity::error; });
    }

    std::shared_ptr<FakeTemplateRepository> templates = std::make_shared<FakeTemplateRepository>();
    std::shared_ptr<FakeMarkRepository> repository = std::make_shared<FakeMarkRepository>();
    std::shared_ptr<FakeOperations> operations = std::make_shared<FakeOperations>();
    // Declared after the fakes and before the subscriptions. Members are destroyed in reverse
    // order, so subscriptions are released first, then the container, and the fakes last.
    di::Container container;
    std::shared_ptr<notices::AppNotices> notices;
    di::Subscription<ChartPdfPreviewNotifier> preview;
    di::Subscription<ChartPdfLoadingNotifier> loading;
};

TEST_F(ChartPdfStateTest, PreparesTheDocumentWithProgress)
{
    // Opened by hand instead of through open(), which would answer the queries before the loading
    // state could be seen.
    preview = container.watch(chartPdfPreviewProvider(key(QStringLiteral("tpl-1"))));
    loading = container.watch(chartPdfLoadingProvider(key(QStringLiteral("tpl-1"))));
    EXPECT_TRUE(preview.get()->state().isLoading());
    // The total of 9 is known before any count arrives, since the template is already loaded.
    EXPECT_EQ(loading.get()->state(), (ChartPdfLoadingState{0, 9, {}}));
    answerAll();
    ASSERT_NE(preview.get()->document(), nullptr);
    EXPECT_EQ(loading.get()->state(), (ChartPdfLoadingState{9, 9, {}}));
    EXPECT_EQ(doc().questions().size(), 9);
    EXPECT_EQ(doc().periodLabel(), QStringLiteral("Cały okres"));
    EXPECT_EQ(doc().questions()[0].filter.periodLabel(), QStringLiteral("Cały okres"));
    EXPECT_EQ(doc().title(), QStringLiteral("**Ankieta**"));
}

TEST_F(ChartPdfStateTest, AnUnknownTemplateFailsTheReport)
{
    ChartPdfPreviewNotifier& holder = open(QStringLiteral("missing"));
    ASSERT_TRUE(holder.state().hasError());
    try {
        // The state stores the failure as an exception pointer, so it has to be thrown again to
        // read its type and details. Any other type escapes the catch and fails the test.
        std::rethrow_exception(holder.state().error());
    } catch (const UnexpectedError& e) {
        EXPECT_EQ(e.details(), QStringLiteral("PDF preview template not found"));
    }
}

TEST_F(ChartPdfStateTest, ChartTypesChangeAtOnceWithinTheDocument)
{
    ChartPdfPreviewNotifier& holder = open();
    const ChartPdfDocument before = doc();
    // Questions run from 0 to 8, so 9 is just past the end and must change nothing.
    holder.changeChartType(9, ChartPdfType::pie);
    EXPECT_EQ(doc(), before);
    holder.changeChartType(8, ChartPdfType::pie);
    EXPECT_EQ(doc().questions()[8].chartType, ChartPdfType::pie);
    EXPECT_EQ(doc().questions()[7].chartType, ChartPdfType::bar);
    holder.changeSelectedChartTypes({0, 1}, ChartPdfType::table);
    // Restoring touches only the listed questions: 0 goes back to bar while 1 keeps the table type
    // set in the line before.
    holder.restoreChartTypes({{0, ChartPdfType::bar}});
    EXPECT_EQ(doc().questions()[0].chartType, ChartPdfType::bar);
    EXPECT_EQ(doc().questions()[1].chartType, ChartPdfType::table);
    EXPECT_TRUE(doc().hasSameQuestionSet(before));
}

TEST_F(ChartPdfStateTest, SharedChangesRefetchInGroupsAndApplyAsAWhole)
{
    ChartPdfPreviewNotifier& holder = open();
    const auto sent = repository->calls.size();
    {
        SCOPED_TRACE("type only: no query");
        // With neither a filter nor units given, the counts remain valid, so the new type applies
        // without waiting for a reply.
        auto change = holder.applySelectedSettings({2, 0}, ChartPdfType::pie, std::nullopt, std::nullopt);
        EXPECT_EQ(repository->calls.size(), sent);
        EXPECT_TRUE(updating().isEmpty());
        EXPECT_EQ(doc().questions()[2].chartType, ChartPdfType::pie);
        EXPECT_EQ(doc().questions()[0].chartType, ChartPdfType::pie);
    }
    {
        SCOPED_TRACE("nine new filters: groups of 4, 4 and 1");
        QSet<int> all;
        for (int i = 0; i < 9; ++i)
            all.insert(i);
        const Jos unit{QStringLiteral("J1"), QStringLiteral("Jednostka")};
        bool applied = false;
        // The coroutine reaches its captures through the lambda object. The lambda therefore has a
        // name and outlives the task, here and in the tests below.
        auto run = [&]() -> QCoro::Task<> {
            auto change = holder.applySelectedSettings(all, std::nullopt, std::nullopt, QList<Jos>{unit});
            applied = co_await std::move(change);
        };
        auto task = run();
        // All nine are marked as updating from the start, although only the first group of four
        // has been sent.
        EXPECT_EQ(updating().size(), 9);
        QList<int> groups;
        // Each turn notes the size of the current group and answers just that group, which starts
        // the next one.
        while (pending() > 0) {
            groups << pending();
            answerCurrent();
        }
        EXPECT_EQ(groups, (QList<int>{4, 4, 1}));
        EXPECT_TRUE(applied);
        EXPECT_TRUE(updating().isEmpty());
        EXPECT_EQ(doc().questions()[5].unitsLabel(), QStringLiteral("Jednostka"));
        EXPECT_EQ(doc().questions()[0].chartType, ChartPdfType::pie); // the earlier type change survives
    }
}

TEST_F(ChartPdfStateTest, AFailedGroupDiscardsTheWholeSharedChange)
{
    ChartPdfPreviewNotifier& holder = open();
    const ChartPdfDocument before = doc();
    // Six questions split into groups of 4 and 2, so the failure hits after the first group has
    // already succeeded.
    QSet<int> six{0, 1, 2, 3, 4, 5};
    std::optional<bool> applied;
    auto run = [&]() -> QCoro::Task<> {
        auto change = holder.applySelectedSettings(six, ChartPdfType::table, ChartPdfQuestionFilter(QDate(2024, 1, 1)),
                                                   std::nullopt);
        applied = co_await std::move(change);
    };
    auto task = run();
    answerCurrent(); // the first group
    ASSERT_EQ(pending(), 2);
    const auto first = repository->calls.size() - 2;
    // Question 5 fails before question 4 has replied. The request ends only once both are in, so
    // the next reply is needed to finish it.
    repository->calls[first + 1].reply.resolve(serverError());
    repository->calls[first].reply.resolve(marks("q4", 5, 5));
    ASSERT_TRUE(applied);
    EXPECT_FALSE(*applied);
    EXPECT_EQ(errorNotices(), 1);
    // Neither the counts of the successful first group nor the table type, which needed no query,
    // may reach the document.
    EXPECT_EQ(doc(), before);
    EXPECT_TRUE(updating().isEmpty());
}

TEST_F(ChartPdfStateTest, ANewerRequestForAQuestionSupersedesTheSharedOne)
{
    ChartPdfPreviewNotifier& holder = open();
    std::optional<bool> shared, own;
    auto runShared = [&]() -> QCoro::Task<> {
        auto change =
            holder.applySelectedSettings({2, 3}, std::nullopt, ChartPdfQuestionFilter(QDate(2024, 1, 1)), std::nullopt);
        shared = co_await std::move(change);
    };
    auto runOwn = [&]() -> QCoro::Task<> {
        auto change = holder.changeQuestionFilter(3, ChartPdfQuestionFilter(QDate(2024, 2, 1)));
        own = co_await std::move(change);
    };
    auto a = runShared();
    // Index of the first of the two shared queries. It is taken before the second request appends
    // its own query and stays valid afterwards.
    const auto sharedCalls = repository->calls.size() - 2;
    auto b = runOwn();
    // The shared replies arrive first: the request is no longer current.
    repository->calls[sharedCalls].reply.resolve(marks("q2", 9, 9));
    repository->calls[sharedCalls + 1].reply.resolve(marks("q3", 9, 9));
    ASSERT_TRUE(shared);
    EXPECT_FALSE(*shared);
    // Question 2 was not part of the newer request, yet it keeps the 1 + 2 marks from opening
    // instead of the 18 just received: a shared change applies whole or not at all.
    EXPECT_EQ(doc().questions()[2].totalMarks(), 3);
    // The end of the shared request frees question 2 but must not clear question 3, which the
    // newer request still owns.
    EXPECT_EQ(updating(), (QSet<int>{3}));
    answerAll();
    ASSERT_TRUE(own);
    EXPECT_TRUE(*own);
    EXPECT_TRUE(updating().isEmpty());
    EXPECT_EQ(doc().questions()[3].filter.start(), QDate(2024, 2, 1));
}

TEST_F(ChartPdfStateTest, SameQueryAppliesAtOnceAndBusyExportRefusesFilters)
{
    ChartPdfPreviewNotifier& holder = open();
    const auto sent = repository->calls.size();
    // No dates and no units, the same query as the opened report, so only the label changes and no
    // count is fetched.
    auto relabel = holder.changeQuestionFilter(1, ChartPdfQuestionFilter(std::nullopt, std::nullopt, "Inna nazwa"));
    EXPECT_EQ(repository->calls.size(), sent);
    EXPECT_EQ(doc().questions()[1].filter.periodLabel(), QStringLiteral("Inna nazwa"));

    auto exporting = container.watch(chartPdfExportProvider);
    // Stops at the choice of a destination, which keeps the export busy until the test resolves it
    // near the end.
    auto save = exporting.get()->exportDocument(doc());
    ASSERT_TRUE(exporting.get()->state().isBusy);
    bool refused = true;
    auto run = [&]() -> QCoro::Task<> {
        auto change = holder.changeQuestionFilter(2, ChartPdfQuestionFilter(QDate(2024, 1, 1)));
        refused = !co_await std::move(change);
        auto shared = holder.applySelectedSettings({2}, std::nullopt, ChartPdfQuestionFilter(QDate(2024, 1, 1)), {});
        // Stays true only if both the single and the shared change report that they were not
        // applied.
        refused = refused && !co_await std::move(shared);
    };
    auto task = run();
    EXPECT_TRUE(refused);
    EXPECT_EQ(repository->calls.size(), sent);
    // Chart types need no query and may still change while an export is running.
    holder.changeChartType(2, ChartPdfType::pie);
    EXPECT_EQ(doc().questions()[2].chartType, ChartPdfType::pie);
    operations->chosen.resolve(std::optional<QString>());
    EXPECT_FALSE(exporting.get()->state().isBusy);
}

TEST_F(ChartPdfStateTest, AReplyAfterRetryIsDropped)
{
    ChartPdfPreviewNotifier& holder = open();
    std::optional<bool> applied;
    auto run = [&]() -> QCoro::Task<> {
        auto change = holder.changeQuestionFilter(0, ChartPdfQuestionFilter(QDate(2024, 1, 1)));
        applied = co_await std::move(change);
    };
    auto task = run();
    // Index of the filter query for question 0, still unanswered when the report is rebuilt.
    const auto late = repository->calls.size() - 1;
    templates->templates = QList<results::Template>{templateWith(9)}; // the fake hands its list out by moving it
    holder.retry();
    // Lets the rebuild run before the holder is fetched again.
    drain();
    auto& rebuilt = *preview.get();
    // One call for opening the report and one for the retry, which loads the template anew.
    EXPECT_EQ(templates->templateCalls, 2);
    EXPECT_TRUE(rebuilt.state().isLoading());
    answerAll(); // answers the late reply and the new preparation
    ASSERT_TRUE(applied);
    EXPECT_FALSE(*applied);
    ASSERT_NE(rebuilt.document(), nullptr);
    // The old filter started on 1 January 2024. No start date here shows that the late reply did
    // not leak into the rebuilt document.
    EXPECT_FALSE(rebuilt.document()->questions()[0].filter.start().has_value());
    EXPECT_TRUE(repository->calls[late].reply.isResolved());
}

} // namespace
} // namespace veskar::chartreport
