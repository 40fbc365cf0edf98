#include "features/scanning/ScannerErrors.h"
#include "features/scanning/presentation/ScanFormat.h"

#include "support/UiHarness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace veskar;
using namespace veskar::scanning;
using namespace veskar::scanning::testing;
using namespace std::chrono_literals;

namespace {

// Prepares what the start tests share but selects neither a unit nor a scanner, so each test
// decides that itself. The units go into the repository before loadOptions, so that the loaded
// options include them. With ownUnits false the repository's list stays as the harness made it.
void ready(UiHarness& h, bool ownUnits = true)
{
    if (ownUnits)
        h.repository->units = {{QStringLiteral("U1"), QStringLiteral("Kardiologia")}};
    h.loadOptions();
    h.holder().selectCompletionDate(QDateTime(QDate(2026, 5, 4), QTime(0, 0)));
}

// Uses one scan per status, so each count shows which statuses a category takes in.
TEST(ScanningUiStateTest, CategoriesFilterAndCountByStatus)
{
    UiHarness h;
    const auto file = h.pngFile();
    const QList<ScanPtr> scans{
        scanOf(file, ScanInitial{}),
        scanOf(file, ScanLoading{}),
        scanOf(file, ScanSuccess{answersOf({})}),
        scanOf(file, ScanFailure{std::make_shared<UnexpectedError>()}),
        scanOf(file, ScanCancelled{}),
    };
    EXPECT_EQ(countScans(ScanCategory::scanned, scans), 5);
    // A page that has not begun counts as in analysis along with one that is loading. Together
    // with one success and one failure that makes four of the five scans; the remaining one
    // appears only in the scanned total.
    EXPECT_EQ(countScans(ScanCategory::inAnalysis, scans), 2);
    EXPECT_EQ(countScans(ScanCategory::successes, scans), 1);
    EXPECT_EQ(countScans(ScanCategory::failed, scans), 1);
    // Filtering keeps the list order and hands back the same scan objects, since the comparison is
    // on pointers.
    EXPECT_EQ(filterScans(ScanCategory::inAnalysis, scans), (QList<ScanPtr>{scans[0], scans[1]}));

    ScanningUiState state;
    EXPECT_EQ(state, ScanningUiState{});
    // The with-methods return changed copies and leave the source untouched, so state can still be
    // compared with the result below.
    const ScanningUiState changed = state.withScans(scans).withSelectedJos(JosItem::all());
    EXPECT_NE(changed, state);
    // Equality goes by content: undoing both changes gives a state equal to the untouched one,
    // with no trace of the path taken.
    EXPECT_EQ(changed.withSelectedJos(std::nullopt).withScans({}), state);
    // The same id in a new object is a different state: replaced scans are seen.
    EXPECT_NE(changed,
              changed.withScans({scans[0]->withStatus(ScanLoading{}), scans[1], scans[2], scans[3], scans[4]}));
    // The text form writes unset optional fields as null. The closing bracket in the second check
    // pins sessionEndedAt as the last field.
    const QString text = toString(changed);
    EXPECT_TRUE(text.startsWith(QStringLiteral("ScanningUiState(selectedScanner: null, selectedJos: JosItem(__all__")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sessionEndedAt: null)")));
}

// The shared unit is recognised by its name, ignoring case and outer spaces, whatever its id. It
// is left out of the options because it does not count as a unit of the user's own.
TEST(ScanningUiStateTest, UnitOptionsDropTheSharedUnitByTrimmedName)
{
    // Even an empty unit list yields one option, the all-units item, so the options are not empty
    // when hasOwnJos is false.
    const JosOptions none = josOptionsFrom({});
    EXPECT_FALSE(none.hasOwnJos);
    EXPECT_EQ(none.items, QList<JosItem>{JosItem::all()});
    const JosOptions onlyShared = josOptionsFrom({{QStringLiteral("X1"), QStringLiteral("  bez JEDNOSTKI ")}});
    EXPECT_FALSE(onlyShared.hasOwnJos);
    // Two units go in and the shared one is dropped. The all-units item takes index 0, so the
    // result is two items with Chirurgia at index 1.
    const JosOptions own = josOptionsFrom({{QStringLiteral("X1"), QStringLiteral("Bez jednostki")},
                                           {QStringLiteral("U2"), QStringLiteral("Chirurgia")}});
    EXPECT_TRUE(own.hasOwnJos);
    ASSERT_EQ(own.items.size(), 2);
    EXPECT_EQ(own.items[1].name, QStringLiteral("Chirurgia"));
}

TEST(ScanningUiNotifierTest, UpdatesMergeByIdInArrivalOrder)
{
    UiHarness h;
    const auto file = h.pngFile();
    // Both scans refer to the same file but get different ids, so the list must keep them as two
    // entries.
    const auto first = Scan::initial(file);
    const auto second = Scan::initial(file);
    h.holder();
    emit h.manager().scanUpdated(first);
    emit h.manager().scanUpdated(second);
    // withStatus keeps the id, so this update replaces the first entry where it stands instead of
    // being appended after the second.
    const auto loading = first->withStatus(ScanLoading{});
    emit h.manager().scanUpdated(loading);
    // Sending the same update again must change nothing: the list stays at two.
    emit h.manager().scanUpdated(loading);
    ASSERT_EQ(h.state().scans.size(), 2);
    EXPECT_EQ(h.state().scans[0], loading);
    EXPECT_EQ(h.state().scans[1], second);
    // Both use cases share the manager: a stream error is queued once.
    emit h.manager().streamError(QStringLiteral("strumień"));
    EXPECT_EQ(h.state().prominentErrors, QStringList{QStringLiteral("strumień")});
    h.holder().removeLastProminentError();
    // The second removal meets an empty queue and must be harmless.
    h.holder().removeLastProminentError();
    EXPECT_TRUE(h.state().prominentErrors.isEmpty());
}

TEST(ScanningUiNotifierTest, EffectiveUnitDecidesWhetherAStartIsAccepted)
{
    {
        // Own units and none chosen: neither start does anything.
        UiHarness h;
        ready(h);
        h.holder().selectScanner(ScannerItem{QStringLiteral("s"), QStringLiteral("s")});
        // The task is not awaited: the checks below read the state straight after the calls, so a
        // refusal must happen before any wait.
        auto scanning = h.holder().startScanning();
        auto importing = h.holder().startLocalFileImport();
        EXPECT_FALSE(h.state().isScanning);
        EXPECT_EQ(h.state().viewMode, ViewMode::mainContentMode);
        // The refusal comes before the picker is asked, so the user sees no dialog for an import
        // that could not start.
        EXPECT_EQ(h.picker->calls, 0);
    }
    {
        // No units at all: the shared unit is created at the first start and the scans arrive.
        UiHarness h;
        // Without own units no choice of unit is needed: the start falls back to the shared unit
        // and creates it in the repository.
        ready(h, false);
        h.scanners->pages = {h.pngFile(), h.pngFile()};
        h.holder().selectScanner(ScannerItem{QStringLiteral("s"), QStringLiteral("s")});
        async::blockingWait(h.holder().startScanning());
        EXPECT_EQ(h.repository->createCalls, 1);
        EXPECT_FALSE(h.state().isScanning);
        EXPECT_EQ(h.state().viewMode, ViewMode::sessionMode);
        ASSERT_EQ(h.state().scans.size(), 2);
        EXPECT_EQ(countScans(ScanCategory::successes, h.state().scans), 2) << h.failures();
        // Both times must be set before they are dereferenced, hence the fatal check.
        ASSERT_TRUE(h.state().sessionStartedAt && h.state().sessionEndedAt);
        EXPECT_LE(*h.state().sessionStartedAt, *h.state().sessionEndedAt);
    }
    {
        // The shared unit cannot be created: the session ends at once with the backend's message.
        UiHarness h;
        ready(h, false);
        // The failure is set before the start, because creating the unit is part of the start
        // itself.
        h.repository->createFailure = std::make_shared<NetworkError>();
        h.holder().selectScanner(ScannerItem{QStringLiteral("s"), QStringLiteral("s")});
        async::blockingWait(h.holder().startScanning());
        // The view still moves to the session although no page was scanned, and the end time is
        // set, so the session does not look as if it were running.
        EXPECT_EQ(h.state().viewMode, ViewMode::sessionMode);
        EXPECT_FALSE(h.state().isScanning);
        EXPECT_TRUE(h.state().scans.isEmpty());
        EXPECT_TRUE(h.state().sessionEndedAt.has_value());
        EXPECT_EQ(h.state().prominentErrors, QStringList{NetworkError().displayMessage()});
    }
}

TEST(ScanningUiNotifierTest, FileImportFlows)
{
    {
        // A cancelled dialog leaves everything as it was.
        UiHarness h;
        ready(h);
        h.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
        // One scan is put in the list first, so that a cancelled import which cleared the list
        // would show up in the comparison.
        emit h.manager().scanUpdated(Scan::initial(h.pngFile()));
        const ScanningUiState before = h.state();
        // The argument asks for a folder instead of single files, and the picker records it. No
        // files were given to the picker, which stands for the cancelled dialog.
        async::blockingWait(h.holder().startLocalFileImport(true));
        EXPECT_TRUE(h.picker->lastFromFolder);
        EXPECT_EQ(h.state(), before);
    }
    {
        // A folder without supported files queues its message and starts nothing.
        UiHarness h;
        ready(h);
        h.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
        const auto error = std::make_shared<EmptyScanFolderError>();
        h.picker->files = Err(error);
        async::blockingWait(h.holder().startLocalFileImport(true));
        EXPECT_EQ(h.state().prominentErrors, QStringList{error->displayMessage()});
        EXPECT_EQ(h.state().viewMode, ViewMode::mainContentMode);
        // Unlike a failed creation of the shared unit, a failed pick does not open a session: no
        // start time is set and the main view stays.
        EXPECT_FALSE(h.state().sessionStartedAt.has_value());
        EXPECT_FALSE(h.state().isScanning);
    }
    {
        // Picked files: a session with their scans, no scanner needed.
        UiHarness h;
        ready(h);
        h.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
        h.picker->files = QList<FileRefPtr>{h.pngFile(), h.pngFile(), h.pngFile()};
        // Holds the dialog open, so the state can be read between the start and the choice of
        // files.
        h.picker->gate.closed = true;
        auto importing = h.holder().startLocalFileImport();
        // The busy flag goes up before the picker answers, while the view waits for its answer.
        EXPECT_TRUE(h.state().isScanning);
        EXPECT_EQ(h.state().viewMode, ViewMode::mainContentMode) << "the view changes only once files are chosen";
        h.picker->gate.open();
        async::blockingWait(std::move(importing));
        EXPECT_EQ(h.state().viewMode, ViewMode::sessionMode);
        EXPECT_EQ(countScans(ScanCategory::successes, h.state().scans), 3) << h.failures();
        EXPECT_FALSE(h.state().isScanning);
        EXPECT_TRUE(h.state().sessionEndedAt.has_value());
    }
}

TEST(ScanningUiNotifierTest, ViewsAndListNavigation)
{
    UiHarness h;
    auto& holder = h.holder();
    holder.selectCompletionDate(QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
    // The second argument is the view that goBackFromList returns to.
    holder.showScanList(ScanCategory::failed, ViewMode::sessionMode);
    EXPECT_EQ(h.state().viewMode, ViewMode::scanListMode);
    EXPECT_EQ(h.state().activeCategory, ScanCategory::failed);
    holder.goBackFromList();
    EXPECT_EQ(h.state().viewMode, ViewMode::sessionMode);
    // Without a second argument the way back leads to the main view, even though the session view
    // was showing when the list was opened.
    holder.showScanList(ScanCategory::scanned);
    holder.goBackFromList();
    EXPECT_EQ(h.state().viewMode, ViewMode::mainContentMode);
    // Finishing a session keeps the chosen completion date; it goes only when it is cleared
    // explicitly.
    holder.finishSession();
    EXPECT_TRUE(h.state().selectedCompletionDate.has_value());
    holder.clearCompletionDate();
    EXPECT_FALSE(h.state().selectedCompletionDate.has_value());
}

// One row of the correction table: the scan's status, the answer addressed, and whether the
// repository should be called and with what mark.
struct CorrectionCase
{
    const char* name;
    // A function instead of a value, so that each row builds its own status when it runs.
    std::function<ScanStatus()> status;
    QString answerUid;
    // True calls restoreAnswerMark, false calls toggleAnswerMark.
    bool restoring;
    bool expectCall;
    // The mark the repository should be asked for. In a restore that goes through it is empty,
    // meaning that no particular value is requested. Rows without a call do not use it.
    std::optional<bool> askedMark;
};

TEST(ScanningUiNotifierTest, CorrectionsAreRefusedOrAskedAsTheTableSays)
{
    // These two mark states differ only in the second flag. The answer with that flag set can be
    // restored, the one without it is refused.
    const auto corrected = AnswerMarkState{true, true, true};
    const auto unknownOriginal = AnswerMarkState{true, false, true};
    // One answer for each situation in the table. The first three carry no mark state, so a
    // successful toggle has to add one.
    const auto success = [=] {
        return ScanStatus(ScanSuccess{answersOf(
            {option(QStringLiteral("empty"), false), option(QStringLiteral("marked"), true),
             option(QStringLiteral("none"), std::nullopt), option(QStringLiteral("fixed"), true, corrected),
             option(QStringLiteral("nooriginal"), true, unknownOriginal), openAnswer(QStringLiteral("open"))})});
    };
    // A toggle asks for the opposite of the current value, and a missing value counts as empty:
    // false and no value both ask for true, true asks for false. Open answers, unknown ids and
    // scans without a result are refused.
    const CorrectionCase cases[] = {
        {"empty option asks for a mark", success, QStringLiteral("empty"), false, true, true},
        {"marked option asks for empty", success, QStringLiteral("marked"), false, true, false},
        {"option without a value asks for a mark", success, QStringLiteral("none"), false, true, true},
        {"open answer", success, QStringLiteral("open"), false, false, std::nullopt},
        {"unknown answer", success, QStringLiteral("missing"), false, false, std::nullopt},
        {"scan still loading", [] { return ScanStatus(ScanLoading{}); }, QStringLiteral("empty"), false, false,
         std::nullopt},
        {"restore of a hand-corrected mark", success, QStringLiteral("fixed"), true, true, std::nullopt},
        {"restore never corrected", success, QStringLiteral("marked"), true, false, std::nullopt},
        {"restore without the engine's reading", success, QStringLiteral("nooriginal"), true, false, std::nullopt},
    };
    for (const CorrectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row keeps calls and state from leaking between rows, and it is
        // why the request id below is save-1 in each of them.
        UiHarness h;
        const auto scan = scanOf(h.pngFile(), c.status());
        emit h.manager().scanUpdated(scan);
        const ScanningUiState before = h.state();
        auto task = c.restoring ? h.holder().restoreAnswerMark(scan->id(), c.answerUid)
                                : h.holder().toggleAnswerMark(scan->id(), c.answerUid);
        const ScanPtr result = async::blockingWait(std::move(task));
        // Fatal on purpose, since calls[0] is read further down and must exist.
        ASSERT_EQ(h.repository->calls.size(), c.expectCall ? 1 : 0);
        if (!c.expectCall) {
            EXPECT_EQ(result, nullptr);
            // A refusal leaves the whole state equal to what it was: no error queued and no scan
            // marked as saving.
            EXPECT_EQ(h.state(), before);
            continue;
        }
        EXPECT_EQ(h.repository->calls[0].isMark, c.askedMark);
        EXPECT_EQ(h.repository->calls[0].saveRequestUid, QStringLiteral("save-1"));
        ASSERT_NE(result, nullptr);
        // The caller receives the very object that now stands in the list, so both show the same
        // correction.
        EXPECT_EQ(h.state().scans[0], result);
        // std::get throws if the status is anything but a success, so this also checks that a
        // correction keeps the scan a success.
        const auto& answers = std::get<ScanSuccess>(result->status()).matchedAnswers.answers;
        for (const auto& answer : answers) {
            if (answer.answerUid == c.answerUid) {
                EXPECT_TRUE(answer.markState.has_value());
            }
        }
        EXPECT_TRUE(h.state().savingAnswerScans.isEmpty());
    }
}

TEST(ScanningUiNotifierTest, OneCorrectionPerScanAndBusyClearedAfterFailures)
{
    UiHarness h;
    const auto scan = scanOf(h.pngFile(), ScanSuccess{answersOf({option(QStringLiteral("a"), false)})});
    emit h.manager().scanUpdated(scan);
    // Keeps the first correction waiting in the repository, so that the second one meets a scan
    // that is still being saved.
    h.repository->markGate.closed = true;
    auto first = h.holder().toggleAnswerMark(scan->id(), QStringLiteral("a"));
    EXPECT_TRUE(h.state().savingAnswerScans.contains(scan->id()));
    // This blocking wait can end only because the second request is refused before it reaches the
    // closed gate. The call count of one confirms it.
    EXPECT_EQ(async::blockingWait(h.holder().toggleAnswerMark(scan->id(), QStringLiteral("a"))), nullptr);
    EXPECT_EQ(h.repository->calls.size(), 1);
    // A failure: a notice, the mark unchanged, the page free again.
    h.repository->markFailure = std::make_shared<NetworkError>();
    h.repository->markGate.open();
    EXPECT_EQ(async::blockingWait(std::move(first)), nullptr);
    EXPECT_TRUE(h.state().savingAnswerScans.isEmpty());
    // The same pointer as before, so the failed correction did not even replace the scan by an
    // equal copy.
    EXPECT_EQ(h.state().scans[0], scan);
    ASSERT_EQ(h.notices->state().size(), 1);
    // An exception passes to the caller and frees the page too.
    h.repository->markFailure = nullptr;
    h.repository->markThrows = true;
    EXPECT_THROW(async::blockingWait(h.holder().toggleAnswerMark(scan->id(), QStringLiteral("a"))), std::runtime_error);
    EXPECT_TRUE(h.state().savingAnswerScans.isEmpty());
}

// Each block stops an operation at a different gate, drops the holder, then opens the gate. The
// resumed task must finish without using the holder or posting a notice.
TEST(ScanningUiNotifierTest, DisposalDuringEachWaitTouchesNothing)
{
    {
        UiHarness h;
        ready(h);
        h.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
        h.picker->gate.closed = true;
        const auto picked = h.pngFile();
        h.picker->files = QList<FileRefPtr>{picked};
        auto importing = h.holder().startLocalFileImport();
        // The references held by the test go before the container, and the gate stays closed until
        // the holder is gone. Opening it earlier would let the import finish normally and test
        // nothing.
        h.subscription.reset();
        h.options.reset();
        h.container.reset(); // disposes the kept-alive holder
        h.picker->gate.open();
        async::blockingWait(std::move(importing));
        // The selection is let go and nothing of it is read or reported.
        EXPECT_FALSE(QFile::exists(picked->path()));
        EXPECT_TRUE(QDir(h.dir.path()).entryList(QDir::Files).isEmpty()) << "no page was normalised";
        EXPECT_TRUE(h.notices->state().isEmpty());
    }
    {
        UiHarness h;
        ready(h, false);
        h.repository->createGate.closed = true;
        h.holder().selectScanner(ScannerItem{QStringLiteral("s"), QStringLiteral("s")});
        auto scanning = h.holder().startScanning();
        h.subscription.reset();
        h.options.reset();
        h.container.reset();
        h.repository->createGate.open();
        async::blockingWait(std::move(scanning));
        // The shared unit was made, but no scanner is started for a holder that is gone.
        EXPECT_EQ(h.repository->createCalls, 1);
        EXPECT_EQ(h.scanners->scanCalls, 0);
        EXPECT_TRUE(h.notices->state().isEmpty());
    }
    {
        UiHarness h;
        const auto scan = scanOf(h.pngFile(), ScanSuccess{answersOf({option(QStringLiteral("a"), false)})});
        emit h.manager().scanUpdated(scan);
        h.repository->markGate.closed = true;
        auto toggling = h.holder().toggleAnswerMark(scan->id(), QStringLiteral("a"));
        h.subscription.reset();
        h.container.reset();
        h.repository->markGate.open();
        // The repository was not told to fail, yet the result is null: with the holder gone there
        // is no list to put the corrected scan into.
        EXPECT_EQ(async::blockingWait(std::move(toggling)), nullptr);
        EXPECT_TRUE(h.notices->state().isEmpty());
    }
}

// Fills selections, scans, errors and a running session before the switch, so that anything the
// reset forgets makes the comparison with a default state fail.
TEST(ScanningUiNotifierTest, AnotherUserStartsFromAnEmptyState)
{
    UiHarness h;
    ready(h);
    h.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
    h.holder().selectScanner(ScannerItem{QStringLiteral("s"), QStringLiteral("s")});
    h.scanners->scanGate.closed = true;
    h.scanners->pages = {h.pngFile()};
    auto scanning = h.holder().startScanning();
    emit h.manager().scanUpdated(Scan::initial(h.pngFile()));
    h.holder().addProminentError(QStringLiteral("stary błąd"));
    bool closedViewers = false;
    // The lambda writes to a local variable, and the flag is read right after resetForUser, so the
    // signal must be emitted during that call.
    QObject::connect(&h.holder(), &ScanningUiNotifier::userChanged, [&] { closedViewers = true; });
    h.holder().resetForUser(QStringLiteral("user-b"));
    EXPECT_TRUE(closedViewers);
    EXPECT_EQ(h.state(), ScanningUiState{});
    // The previous user's running session goes on in the manager, but nothing of it reaches the state.
    h.scanners->scanGate.open();
    async::blockingWait(std::move(scanning));
    // Ending the old session would normally write an end time and scans. Comparing the whole state
    // once more catches such a late write.
    EXPECT_EQ(h.state(), ScanningUiState{});
}

TEST(ScanningUiNotifierTest, ALateSessionOfASignedOutAccountNeverReachesTheNextAccountsList)
{
    UiHarness h;
    ready(h);
    h.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
    h.holder().selectScanner(ScannerItem{QStringLiteral("s"), QStringLiteral("s")});
    const auto first = h.pngFile(), second = h.pngFile();
    h.scanners->pages = {first, second};
    h.scanners->scanGate.closed = true;
    auto scanning = h.holder().startScanning(); // the scanner is still feeding the first account's pages

    h.holder().resetForUser(QStringLiteral("user-b"));
    // The reset emptied the state, so the completion date and the unit must be chosen again before
    // the next import can start.
    ready(h);
    h.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
    const auto own = h.pngFile();
    h.picker->files = QList<FileRefPtr>{own};
    async::blockingWait(h.holder().startLocalFileImport());
    // The baseline before the late pages: one scan, the second account's own. If the old session
    // leaked, its two pages would raise this to three.
    ASSERT_EQ(h.state().scans.size(), 1);

    // The first account's pages arrive only now, after the next account's session began.
    h.scanners->scanGate.open();
    async::blockingWait(std::move(scanning));
    // Delivers events still waiting in the Qt queue, so that a late update would show before the
    // list is counted again.
    QCoreApplication::processEvents();
    ASSERT_EQ(h.state().scans.size(), 1) << h.failures();
    EXPECT_EQ(h.state().scans[0]->fileRef(), FileRefPtr(own));
    EXPECT_TRUE(std::holds_alternative<ScanSuccess>(h.state().scans[0]->status()));
    EXPECT_FALSE(QFile::exists(first->path())) << "the first account's pages are removed unread";
}

// A length in milliseconds and the Polish text expected for it; both tables below use it.
struct DurationCase
{
    qint64 ms;
    const char* text;
};

TEST(ScanFormatTest, DurationsCountWordsAndAnalysisTimes)
{
    // Session lengths are cut down, not rounded: 59,999 ms is still 59 s. From one hour on the
    // seconds are dropped, so 3 h 5 min 59 s reads 3 godz. 5 min.
    const DurationCase durations[] = {{0, "0 s"},
                                      {59'999, "59 s"},
                                      {61'000, "1 min 1 s"},
                                      {125'000, "2 min 5 s"},
                                      {3'600'000, "1 godz. 0 min"},
                                      {(3 * 3600 + 5 * 60 + 59) * 1000LL, "3 godz. 5 min"}};
    for (const auto& c : durations)
        EXPECT_EQ(formatSessionDuration(std::chrono::milliseconds(c.ms)), QString::fromUtf8(c.text)) << c.ms;
    // Below ten seconds the text has one rounded decimal with a comma. The form is chosen before
    // rounding: 9,960 ms keeps the decimal and reads 10,0 s, while 10,000 ms reads 10 s.
    const DurationCase analysis[] = {{3'249, "3,2 s"},
                                     {9'960, "10,0 s"},
                                     {10'000, "10 s"},
                                     {75'000, "1 min 15 s"},
                                     {50, "0,1 s"}};
    for (const auto& c : analysis)
        EXPECT_EQ(formatAnalysisTime(std::chrono::milliseconds(c.ms)), QString::fromUtf8(c.text)) << c.ms;

    // Polish has three forms: one for exactly 1, one for numbers ending in 2 to 4, and one for the
    // rest. Numbers ending in 12 to 14 belong to the rest, so 112 differs from 122, and 21 does
    // not follow 1.
    const std::pair<int, const char*> words[] = {{0, "dokumentów"},  {1, "dokument"},     {2, "dokumenty"},
                                                 {4, "dokumenty"},   {5, "dokumentów"},   {12, "dokumentów"},
                                                 {14, "dokumentów"}, {21, "dokumentów"},  {22, "dokumenty"},
                                                 {24, "dokumenty"},  {112, "dokumentów"}, {122, "dokumenty"}};
    for (const auto& [n, word] : words)
        EXPECT_EQ(plural(n, QStringLiteral("dokument"), QStringLiteral("dokumenty"), QStringLiteral("dokumentów")),
                  QString::fromUtf8(word))
            << n;

    const QDateTime start(QDate(2026, 1, 1), QTime(10, 0));
    // The arguments are start, end and the current time. Without a start the length is zero, an
    // end before the start gives zero instead of a negative value, and a missing end counts up to
    // now.
    EXPECT_EQ(sessionDuration(std::nullopt, std::nullopt, start), 0ms);
    EXPECT_EQ(sessionDuration(start, start.addSecs(-5), start), 0ms);
    EXPECT_EQ(sessionDuration(start, std::nullopt, start.addSecs(7)), 7000ms);
    // Both kinds of slash separate folders on any platform, and the name keeps its upper and lower
    // case.
    EXPECT_EQ(fileNameOf(QStringLiteral("C:\\skany\\a.png")), QStringLiteral("a.png"));
    EXPECT_EQ(fileNameOf(QStringLiteral("/tmp/x/b.PNG")), QStringLiteral("b.PNG"));
    EXPECT_EQ(fileNameOf(QStringLiteral("c.png")), QStringLiteral("c.png"));
}

// An answer with its recorded corners and the box expected for it; an empty expectation means that
// no box may be returned.
struct RectCase
{
    const char* name;
    MatchedAnswer answer;
    std::optional<QRectF> expected;
};

TEST(ScanFormatTest, AnswerBoxesAreSquaredAndCutAtTheImage)
{
    const double nan = std::nan("");
    const auto box = [](double l, double t, double r, double b, AnswerOnScanType type = AnswerOnScanType::option) {
        return MatchedAnswer{QStringLiteral("x"), {{l, t}, {r, b}}, false, type, std::nullopt};
    };
    // An option box wider than high keeps its width and vertical centre and grows to a square: 60
    // by 40 around y 2020 becomes 1990 to 2050. Open answers keep their shape. Corners that are
    // not finite, sizes of zero or less and boxes off the page give nothing, and the rest is cut
    // at the page edge, as 2500 is at 2480.
    const RectCase cases[] = {
        {"worked example", box(1000, 2000, 1060, 2040), QRectF(QPointF(1000, 1990), QPointF(1060, 2050))},
        {"40 by 20 option becomes 40 by 40", box(100, 100, 140, 120), QRectF(QPointF(100, 90), QPointF(140, 130))},
        {"open answer as recorded", box(100, 300, 500, 360, AnswerOnScanType::open),
         QRectF(QPointF(100, 300), QPointF(500, 360))},
        {"non-finite corner", box(nan, 10, 20, 20), std::nullopt},
        {"infinite corner", box(10, 10, INFINITY, 20), std::nullopt},
        {"zero width", box(10, 10, 10, 20), std::nullopt},
        {"negative height", box(10, 30, 20, 20), std::nullopt},
        {"wholly outside", box(3000, 10, 3100, 60), std::nullopt},
        {"partly outside is cut", box(2460, 0, 2500, 40), QRectF(QPointF(2460, 0), QPointF(2480, 40))},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rect = answerRect(c.answer, 2480, 3508);
        // Stops when only one side has a value, so the expected box can be dereferenced whenever
        // rect is set.
        ASSERT_EQ(rect.has_value(), c.expected.has_value());
        if (rect) {
            EXPECT_EQ(*rect, *c.expected);
        }
    }
    // Shown 700 wide: the worked example's screen box.
    const double s = 700.0 / 2480.0;
    const QRectF shown = *answerRect(box(1000, 2000, 1060, 2040), 2480, 3508);
    EXPECT_NEAR(shown.left() * s, 282.26, 0.01);
    EXPECT_NEAR(shown.top() * s, 561.69, 0.01);
    EXPECT_NEAR(shown.right() * s, 299.19, 0.01);
    EXPECT_NEAR(shown.bottom() * s, 578.63, 0.01);
}

} // namespace
