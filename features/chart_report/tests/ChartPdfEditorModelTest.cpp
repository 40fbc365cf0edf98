// The chart report editor's state and operations over a fake report document.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"

#include "veskar/async/BlockingWait.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::chartreport;
using async::blockingWait;
using results::SummaryPeriod;
using Kind = NextAction::Kind;

namespace {

// Holds back a coroutine that awaits opened until the test emits the signal. That lets a test look
// at the model, and act on it, while a shared apply is still under way.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

ReportUnit unit(const char* uid)
{
    return ReportUnit{QString::fromLatin1(uid), QStringLiteral("Jednostka ") + QString::fromLatin1(uid)};
}

// The report's state holders as the editor sees them: changes land in the document at once.
struct FakeReport
{
    // The document holds this member's address and the actions capture the report itself, so a
    // FakeReport must stay where it was built: a copy's document would still point at the old
    // token.
    int token = 1;
    ReportSnapshot doc;
    bool busy = false;
    bool refetch = false;
    // When false, a shared apply is refused and the document stays as it was.
    bool applyReply = true;
    Gate* gate = nullptr; // when set, a shared apply waits for it
    // Counts the calls that reach applySelectedSettings, refused ones included. Changes of type
    // alone take another action and leave it at 0.
    int applyCalls = 0;
    QSet<int> lastApplied;
    std::optional<ReportFilter> lastFilter;
    // No value means the units were not part of the change. An empty list is a value: it asks for
    // all units.
    std::optional<QList<ReportUnit>> lastUnits;
    int exports = 0;
    QList<QString> asked;
    // No value stands for going back to editing.
    std::optional<PendingSaveDecision> answer;

    // Numbers count from 0 while the status texts count from 1, so index 1 is "pytaniu 2". The
    // chart type is left at its default, which the tests expect to be bar.
    explicit FakeReport(int count)
    {
        doc.token = &token;
        for (int i = 0; i < count; ++i) {
            ReportQuestion q;
            q.questionUid = QStringLiteral("q%1").arg(i);
            q.number = i;
            q.content = QStringLiteral("Pytanie %1").arg(i);
            q.filter.periodLabel = QStringLiteral("Cały okres");
            doc.questions.append(q);
        }
    }

    EditorActions actions()
    {
        EditorActions a;
        // Hands out a copy made at the call, so a test's later change to doc is seen at the next
        // read and not in a snapshot already taken.
        a.document = [this] { return std::optional<ReportSnapshot>(doc); };
        a.exportBusy = [this] { return busy; };
        a.refetching = [this] { return refetch; };
        a.changeChartType = [this](int i, ReportChartType t) { doc.questions[i].chartType = t; };
        a.changeSelectedChartTypes = [this](const QSet<int>& s, ReportChartType t) {
            for (int i : s)
                doc.questions[i].chartType = t;
        };
        a.restoreChartTypes = [this](const QMap<int, ReportChartType>& m) {
            for (auto it = m.begin(); it != m.end(); ++it)
                doc.questions[it.key()].chartType = it.value();
        };
        // The arguments are taken by value because the coroutine may wait at the gate, after which
        // references to the caller's objects could dangle. The captured pointer lives in the
        // lambda, so the stored action must outlive a waiting call too.
        a.applySelectedSettings = [this](QSet<int> s, std::optional<ReportChartType> t, std::optional<ReportFilter> f,
                                         std::optional<QList<ReportUnit>> u) -> QCoro::Task<bool> {
            ++applyCalls;
            // The arguments are recorded before the gate and the reply, so a test can read them
            // even for a waiting or refused call.
            lastApplied = s;
            lastFilter = f;
            lastUnits = u;
            if (gate != nullptr)
                co_await qCoro(gate, &Gate::opened);
            // The reply is read after the gate and before the first change, so a refusal leaves no
            // question half changed.
            if (!applyReply)
                co_return false;
            for (int i : s) {
                // Just the two bounds are copied. Each question keeps its own units and period
                // label unless units are given as well.
                if (f) {
                    doc.questions[i].filter.start = f->start;
                    doc.questions[i].filter.endInclusive = f->endInclusive;
                }
                if (u)
                    doc.questions[i].filter.units = *u;
                if (t)
                    doc.questions[i].chartType = *t;
            }
            co_return true;
        };
        // A QCoro task starts running at the call, so the export is counted even before the task
        // is awaited.
        a.exportDocument = [this]() -> QCoro::Task<void> {
            ++exports;
            co_return;
        };
        // Records the question as "labels (count)", for example "wykres (2)" for a chart type
        // pending on two marked questions, then gives the prepared answer.
        a.askPendingSave = [this](QString labels, int marked) -> QCoro::Task<std::optional<PendingSaveDecision>> {
            asked << QStringLiteral("%1 (%2)").arg(labels).arg(marked);
            co_return answer;
        };
        return a;
    }
};

struct Editor
{
    // The report must be declared before the model, which is built from the report's actions and
    // calls into it until destroyed.
    FakeReport report;
    ChartPdfEditorModel model;

    explicit Editor(int count)
        : report(count)
        , model(report.actions())
    {
        model.setKey(QStringLiteral("T"), SummaryPeriod::whole());
        // Makes this token the known one. A later document with another token counts as a new
        // preparation and resets the marking.
        model.documentSeen(report.doc);
    }
    ReportChartType type(int i) const { return report.doc.questions[i].chartType; }
};

// Questions 0 and 1 hold the same two units in opposite orders, so a comparison of lists instead
// of sets would report a change for one of them.
TEST(ChartPdfEditorModel, PendingUnitsCountTheSetNotTheOrder)
{
    Editor e(3);
    e.report.doc.questions[0].filter.units = {unit("a"), unit("b")};
    e.report.doc.questions[1].filter.units = {unit("b"), unit("a")};
    e.model.replaceMarked({0, 1});
    struct Case
    {
        const char* name;
        QList<ReportUnit> draft;
        bool pending;
    } cases[] = {
        {"same units in another order", {unit("b"), unit("a")}, false},
        {"a repeated unit counts once", {unit("a"), unit("b"), unit("a")}, false},
        {"one unit fewer", {unit("a")}, true},
        {"another unit", {unit("a"), unit("c")}, true},
        {"all units", {}, true},
    };
    for (const Case& c : cases) {
        // Each draft replaces the one before, so a single editor serves all cases. The empty list
        // is a draft for all units and is pending, as both questions hold two.
        e.model.setUnitsDraft(c.draft);
        const PendingEdits edits = e.model.pendingEdits(e.report.doc);
        EXPECT_EQ(edits.units, c.pending) << c.name;
        EXPECT_EQ(edits.labels(), c.pending ? QStringLiteral("JOS") : QString()) << c.name;
    }
}

TEST(ChartPdfEditorModel, MarkingPreselectsTheAnchorTypeAndTheSameTypeIsNotPending)
{
    Editor e(4);
    e.report.doc.questions[2].chartType = ReportChartType::pie;
    e.report.doc.questions[3].chartType = ReportChartType::pie;
    // Question 2 becomes the anchor and its pie the preselected type. Choosing pie again differs
    // from neither marked question, so nothing is pending and applySelected answers false.
    e.model.replaceMarked({2, 3});
    EXPECT_EQ(e.model.anchorIndex(), 2);
    EXPECT_EQ(e.model.draftType(), ReportChartType::pie);
    e.model.chooseType(ReportChartType::pie);
    EXPECT_FALSE(e.model.pendingEdits(e.report.doc).any());
    EXPECT_FALSE(blockingWait(e.model.applySelected()));
    e.model.chooseType(ReportChartType::table);
    EXPECT_EQ(e.model.pendingEdits(e.report.doc).labels(), QStringLiteral("wykres"));
    EXPECT_EQ(e.type(2), ReportChartType::pie) << "group mode changes nothing before the apply";
}

TEST(ChartPdfEditorModel, UndoHasOneStepAndASharedApplyRecordsOnlyChangedTypes)
{
    Editor e(5);
    // With nothing marked, chooseType changes the current question in the document at once and
    // keeps its old type for undo.
    e.model.select(1);
    e.model.chooseType(ReportChartType::table);
    EXPECT_EQ(e.type(1), ReportChartType::table);
    EXPECT_EQ(e.model.statusMessage(), QStringLiteral("Zmieniono wykres w pytaniu 2."));
    e.model.undo();
    EXPECT_EQ(e.type(1), ReportChartType::bar);
    EXPECT_EQ(e.model.statusMessage(), QStringLiteral("Cofnięto ostatnią zmianę wykresu."));
    EXPECT_TRUE(e.model.undoTypes().isEmpty()) << "a second undo is not offered";

    e.report.doc.questions[3].chartType = ReportChartType::pie;
    // Question 3 is a pie already, so choosing pie changes 0 and 4: the status counts 2 of the 3
    // marked, the record holds bar for those two, and the undo leaves question 3 a pie.
    e.model.replaceMarked({0, 3, 4});
    e.model.chooseType(ReportChartType::pie);
    ASSERT_TRUE(blockingWait(e.model.applySelected()));
    EXPECT_EQ(e.report.applyCalls, 0) << "a type alone needs no refetch";
    EXPECT_EQ(e.model.statusMessage(), QStringLiteral("Zmieniono wykres w 2 pytaniach."));
    EXPECT_EQ(e.model.undoTypes(), (QMap<int, ReportChartType>{{0, ReportChartType::bar}, {4, ReportChartType::bar}}));
    e.model.undo();
    EXPECT_EQ(e.type(0), ReportChartType::bar);
    EXPECT_EQ(e.type(3), ReportChartType::pie);
    EXPECT_EQ(e.type(4), ReportChartType::bar);

    // One changed question is named.
    e.model.replaceMarked({});
    // After the undo, question 3 is a pie and question 4 a bar. One type really changes, so the
    // status names question 5 (index 4) instead of giving a count.
    e.model.replaceMarked({3, 4});
    e.model.chooseType(ReportChartType::pie);
    ASSERT_TRUE(blockingWait(e.model.applySelected()));
    EXPECT_EQ(e.model.statusMessage(), QStringLiteral("Zmieniono wykres w pytaniu 5."));
}

TEST(ChartPdfEditorModel, ADatesOnlyApplyKeepsTheUndoRecord)
{
    Editor e(3);
    // Nothing is marked yet, so this changes question 0 directly and leaves the undo record that
    // the dates must not touch.
    e.model.chooseType(ReportChartType::pie);
    const auto record = e.model.undoTypes();
    ASSERT_FALSE(record.isEmpty());
    e.model.replaceMarked({1, 2});
    ReportFilter dates;
    dates.start = QDate(2024, 1, 1);
    dates.endInclusive = QDate(2024, 3, 31);
    e.model.setDatesDraft(dates);
    EXPECT_EQ(e.model.pendingEdits(e.report.doc).labels(), QStringLiteral("okres"));
    // Taken before the apply, since the revision must rise by exactly one when the new data is
    // accepted.
    const int revision = e.model.dataRevision();
    ASSERT_TRUE(blockingWait(e.model.applySelected()));
    EXPECT_EQ(e.report.lastApplied, (QSet<int>{1, 2}));
    // An empty optional here shows that the units were left out of the call, not sent as "all
    // units".
    EXPECT_FALSE(e.report.lastUnits.has_value());
    EXPECT_EQ(e.model.undoTypes(), record);
    EXPECT_EQ(e.model.statusMessage(), QStringLiteral("Zmieniono ustawienia w 2 pytaniach."));
    EXPECT_FALSE(e.model.draftFilter().has_value());
    EXPECT_EQ(e.model.dataRevision(), revision + 1);

    // A failed refetch keeps the drafts and the marking and says nothing.
    e.model.setDatesDraft(ReportFilter{QDate(2023, 1, 1), QDate(2023, 12, 31), {}, {}});
    e.report.applyReply = false;
    EXPECT_FALSE(blockingWait(e.model.applySelected()));
    EXPECT_TRUE(e.model.draftFilter().has_value());
    EXPECT_EQ(e.model.marked(), (QList<int>{1, 2}));
    EXPECT_FALSE(e.model.isApplying());
    // The success message checked above was still set before this apply, so its absence shows that
    // a refused apply clears it.
    EXPECT_FALSE(e.model.statusMessage().has_value());
}

TEST(ChartPdfEditorModel, NextFollowsTheMarking)
{
    struct Case
    {
        const char* name;
        QList<int> marked;
        int current;
        NextAction expected;
    } cases[] = {
        {"nothing marked", {}, 2, {Kind::select, 3}},
        {"nothing marked, last question", {}, 7, {}},
        {"one marked, current not marked", {5}, 0, {Kind::preview, 5}},
        {"the next marked in ascending order", {6, 1, 3}, 1, {Kind::preview, 3}},
        {"wraps to the first", {6, 1, 3}, 6, {Kind::preview, 1}},
        {"four marked", {0, 2, 4, 6}, 4, {Kind::preview, 6}},
        {"five marked", {0, 1, 2, 3, 4}, 0, {Kind::remaining, -1}},
    };
    // Each case has its own editor, so no marking or current question carries over. The order of
    // marking does not count: with 6, 1 and 3 marked, 1 leads to 3 and 6 wraps round to 1. From
    // five marked on, the step is the list of the remaining ones, with no index.
    for (const Case& c : cases) {
        Editor e(8);
        e.model.select(c.current);
        e.model.replaceMarked(c.marked);
        EXPECT_EQ(e.model.nextAction(8), c.expected) << c.name;
    }
    Editor e(8);
    // Five marked questions show the three lowest, 0, 2 and 3, and leave 5 and 7 to the list of
    // remaining ones. Four are all shown.
    e.model.replaceMarked({7, 0, 5, 2, 3});
    EXPECT_EQ(e.model.previewedIndices(8), (QList<int>{0, 2, 3}));
    e.model.replaceMarked({7, 0, 5, 2});
    EXPECT_EQ(e.model.previewedIndices(8), (QList<int>{0, 2, 5, 7}));
}

TEST(ChartPdfEditorModel, SaveAnswersAndSavingDuringARefetch)
{
    struct Case
    {
        const char* name;
        std::optional<PendingSaveDecision> answer;
        int exports;
        bool applied;
    } cases[] = {
        {"back to editing", std::nullopt, 0, false},
        {"save without the change", PendingSaveDecision::withoutDraft, 1, false},
        {"apply and save", PendingSaveDecision::apply, 1, true},
    };
    for (const Case& c : cases) {
        Editor e(3);
        e.model.replaceMarked({0, 1});
        e.model.chooseType(ReportChartType::table);
        e.report.answer = c.answer;
        blockingWait(e.model.save());
        EXPECT_EQ(e.report.asked, QList<QString>{QStringLiteral("wykres (2)")}) << c.name;
        EXPECT_EQ(e.report.exports, c.exports) << c.name;
        EXPECT_EQ(e.type(0) == ReportChartType::table, c.applied) << c.name;
        // Saving without the change exports the document as it is and keeps the draft pending.
        // Applying uses the draft up, so nothing is pending afterwards.
        EXPECT_EQ(e.model.pendingEdits(e.report.doc).any(), !c.applied) << c.name;
        EXPECT_FALSE(e.model.isSaving()) << c.name;
    }
    Editor e(3);
    blockingWait(e.model.save());
    EXPECT_TRUE(e.report.asked.isEmpty()) << "nothing pending, no question";
    EXPECT_EQ(e.report.exports, 1);
    e.report.refetch = true;
    blockingWait(e.model.save());
    EXPECT_EQ(e.report.exports, 1) << "a save during a refetch does nothing";
}

TEST(ChartPdfEditorModel, MarkingIsIgnoredWhileApplyingAndALateReplyIsDropped)
{
    Editor e(4);
    Gate gate;
    e.report.gate = &gate;
    e.model.replaceMarked({0, 1});
    // The draft must hold units or dates: a type alone is applied without applySelectedSettings
    // and would not stop at the gate.
    e.model.setUnitsDraft(QList<ReportUnit>{unit("a")});
    // The task runs at once up to the gate, so the model is already applying on the next line,
    // before anything awaits it.
    QCoro::Task<bool> applying = e.model.applySelected();
    EXPECT_TRUE(e.model.isApplying());
    EXPECT_TRUE(e.model.isLocked());
    e.model.toggle(2);
    e.model.unmarkAll();
    e.model.select(3);
    EXPECT_EQ(e.model.marked(), (QList<int>{0, 1}));
    EXPECT_EQ(e.model.currentIndex(4), 0);

    // The editor is opened for another period while the reply is on its way.
    e.model.setKey(QStringLiteral("T"), SummaryPeriod::quarter(2024, 1));
    EXPECT_TRUE(e.model.marked().isEmpty());
    EXPECT_FALSE(e.model.isApplying());
    // The fake now changes its document and answers true. The false below is therefore the model
    // dropping a reply that belongs to the earlier period: no status, no new data revision.
    emit gate.opened();
    EXPECT_FALSE(blockingWait(std::move(applying)));
    EXPECT_FALSE(e.model.statusMessage().has_value());
    EXPECT_EQ(e.model.dataRevision(), 0);
}

TEST(ChartPdfEditorModel, ANewPeriodOrPreparationResetsTheMarking)
{
    Editor e(4);
    e.model.select(2);
    e.model.chooseType(ReportChartType::pie);
    e.model.replaceMarked({1, 3});
    e.model.setDatesDraft(ReportFilter{QDate(2024, 1, 1), std::nullopt, {}, {}});
    e.model.setKey(QStringLiteral("T"), SummaryPeriod::whole());
    EXPECT_EQ(e.model.marked().size(), 2) << "an equal period changes nothing";

    // A different period drops the marking, the drafts and the undo record, and the current
    // question goes from 2 back to 0.
    e.model.setKey(QStringLiteral("T"), SummaryPeriod::range(QDate(2024, 1, 1), QDate(2024, 2, 1)));
    EXPECT_TRUE(e.model.marked().isEmpty());
    EXPECT_FALSE(e.model.draftFilter().has_value());
    EXPECT_TRUE(e.model.undoTypes().isEmpty());
    EXPECT_EQ(e.model.currentIndex(4), 0);

    // Moves away from question 0 and marks one, so that the reset checked at the end has something
    // to undo.
    e.model.select(3);
    e.model.replaceMarked({0});
    int other = 2;
    e.report.doc.token = &other; // prepared again after a retry
    EXPECT_FALSE(e.model.pendingEdits(e.report.doc).any());
    // Seeing a document with a new token resets the marking and the current question, though the
    // key is the same.
    e.model.documentSeen(e.report.doc);
    EXPECT_TRUE(e.model.marked().isEmpty());
    EXPECT_EQ(e.model.currentIndex(4), 0);
}

} // namespace

#include "ChartPdfEditorModelTest.moc"
