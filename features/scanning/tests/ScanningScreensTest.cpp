/*
 * Tests the scanning page and its parts on a harness with replaced scanners, repository, file
 * picker and notices. A test either acts on the widgets and checks the notifier's state, or
 * changes that state, often by publishing scans as the manager would, and checks what the widgets
 * show. Gates on the replaced services hold an operation halfway, so that the state in between can
 * be examined before the gate is opened again. Widgets closed along the way are destroyed through
 * deferred deletion, so a test that expects them gone delivers those events first. Animations are
 * switched by one shared flag, which a test that turns them on has to turn off again.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/presentation/ScanConfigView.h"
#include "features/scanning/presentation/ScanListView.h"
#include "features/scanning/presentation/ScanSessionView.h"
#include "features/scanning/presentation/ScanningPage.h"
#include "features/scanning/presentation/ZoomedScanViewer.h"

#include "shared/theme/BusyWidgets.h"
#include "support/UiHarness.h"
#include "shared/theme/Labels.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QGraphicsOpacityEffect>
#include <QGraphicsSceneMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using namespace veskar::scanning::testing;

namespace {

// The harness with a scanning page on top. Notifier, manager and replaced services belong to the
// harness, so they outlive the page and a test can close the page and open another over the same
// state.
struct Screen : UiHarness
{
    std::unique_ptr<ScanningPage> page;

    // The flag is not part of the fixture, so each Screen sets it and does not rely on what the
    // previous test left. With animations off, a view is in its final state as soon as it is
    // shown.
    Screen() { setScanningAnimationsEnabled(false); }
    // Runs before the harness is torn down: the page goes while the container it refers to still
    // exists, and the deferred deletions it leaves behind are carried out at once.
    ~Screen()
    {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The new page is constructed before the assignment destroys an old one, so a test that opens
    // twice resets `page` first. Services that should influence the first listing have to be set
    // up before this call.
    ScanningPage& open(QSize size = {1280, 800})
    {
        page = std::make_unique<ScanningPage>(*container, QStringLiteral("Veskar"));
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }
    // Announces a scan the way the manager does, without any analysis. A scan with a known id
    // takes the place of the earlier one, so publishing `scan->withStatus(...)` changes an entry
    // and adds none.
    void publish(const ScanPtr& scan) { emit manager().scanUpdated(scan); }
};

// Waits at most five seconds while events are processed. As the ASSERT sits in a helper, a timeout
// fails the test without leaving it.
void settle(const std::function<bool()>& done)
{
    ASSERT_TRUE(QTest::qWaitFor(done, 5000));
}

TEST(ScanningPageTest, SessionViewCountsProgressAndFinishes)
{
    Screen s;
    s.open();
    auto& holder = s.holder();
    // A session in progress with three pages: loading, success and failure.
    s.scanners->scanGate.closed = true;
    // Without units of the account there is nothing to choose in the unit step, so a date and a
    // scanner are enough to start.
    s.repository->units = {};
    s.loadOptions();
    holder.selectCompletionDate(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    holder.selectScanner(ScannerItem{QStringLiteral("Skaner"), QStringLiteral("Skaner")});
    // The task is kept because the closed gate holds it. It is awaited further down, once the gate
    // is open.
    auto scanning = holder.startScanning();
    settle([&] { return s.page->stack()->currentWidget() == s.page->sessionView(); });
    ScanSessionView* view = s.page->sessionView();
    settle([&] { return view->progressTitle()->text() == QStringLiteral("Pobieranie dokumentów ze skanera..."); });
    // QProgressBar shows its busy animation when minimum and maximum are both 0.
    EXPECT_EQ(view->progressBar()->maximum(), 0) << "indeterminate while no page has arrived";
    EXPECT_FALSE(view->finishButton()->isEnabled());
    EXPECT_EQ(view->title()->text(), QStringLiteral("Skanowanie w toku"));
    EXPECT_EQ(view->footerHint()->text(), QStringLiteral("Przycisk odblokuje się po zakończeniu analizy."));

    const auto file = s.pngFile();
    // Three scans of the same file count separately, since they are told apart by id. The success
    // and the failure are done and the loading one is not, hence 2 of 3.
    s.publish(scanOf(file, ScanLoading{}));
    s.publish(scanOf(file, ScanSuccess{answersOf({})}));
    s.publish(scanOf(file, ScanFailure{std::make_shared<NetworkError>()}));
    EXPECT_EQ(view->progressTitle()->text(), QStringLiteral("Przetworzono 2 z 3 dokumentów"));
    EXPECT_EQ(view->progressBar()->value(), 2);
    EXPECT_EQ(view->progressBar()->maximum(), 3);
    // Indexed by the category's numeric value. The first entry stands for all scanned pages, 3,
    // and the others hold one page each.
    const QString counts[] = {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")};
    for (ScanCategory category : kScanCategories)
        EXPECT_EQ(view->counter(category)->countText(), counts[int(category)]);

    // A counter card leads to its list and back to the session.
    QTest::mouseClick(view->counter(ScanCategory::failed), Qt::LeftButton);
    EXPECT_EQ(holder.state().viewMode, ViewMode::scanListMode);
    ASSERT_NE(s.page->listView(), nullptr);
    EXPECT_EQ(s.page->listView()->backButton()->text(), QStringLiteral("Wróć do sesji"));
    // The session is still held by the gate here, so the way back leads to the session view and
    // not to the configuration.
    QTest::mouseClick(s.page->listView()->backButton(), Qt::LeftButton);
    EXPECT_EQ(holder.state().viewMode, ViewMode::sessionMode);

    s.scanners->scanGate.open();
    // Runs the session to its end, so the finished texts can be checked without a further wait.
    async::blockingWait(std::move(scanning));
    EXPECT_EQ(view->title()->text(), QStringLiteral("Skanowanie zakończone"));
    EXPECT_EQ(view->bannerTitle()->text(), QStringLiteral("Wszystkie dokumenty zostały przeanalizowane"));
    EXPECT_EQ(view->footerHint()->text(), QStringLiteral("Wyniki są już zapisane — możesz bezpiecznie zakończyć."));
    EXPECT_TRUE(view->finishButton()->isEnabled());
    QTest::mouseClick(view->finishButton(), Qt::LeftButton);
    EXPECT_EQ(s.page->stack()->currentWidget(), s.page->configView());
}

// No page comes from the scanner here, and the view must still reach its finished state: the title
// does not read 0 of 0, the bar is full and the finish button is enabled.
TEST(ScanningPageTest, EmptyFinishedSessionReadsCompleteWithZeroCounters)
{
    Screen s;
    s.open();
    s.loadOptions();
    auto& holder = s.holder();
    holder.selectCompletionDate(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    holder.selectScanner(ScannerItem{QStringLiteral("Skaner"), QStringLiteral("Skaner")});
    async::blockingWait(holder.startScanning());
    ScanSessionView* view = s.page->sessionView();
    EXPECT_EQ(view->progressTitle()->text(), QStringLiteral("Analiza zakończona"));
    EXPECT_EQ(view->progressBar()->value(), view->progressBar()->maximum());
    for (ScanCategory category : kScanCategories)
        EXPECT_EQ(view->counter(category)->countText(), QStringLiteral("0"));
    EXPECT_TRUE(view->finishButton()->isEnabled());
    EXPECT_TRUE(view->sessionTime()->text().startsWith(QStringLiteral("Czas sesji: ")));
}

// The messages in `prominentErrors` are the queue and the dialogs mirror it: adding a message
// opens a dialog, and closing a dialog removes its message.
TEST(ScanningPageTest, ErrorDialogsStackAndErrorsQueuedWhileHiddenOpenOnReturn)
{
    Screen s;
    s.open();
    auto& holder = s.holder();
    holder.addProminentError(QStringLiteral("pierwszy"));
    // Holds markup on purpose: an error text may contain anything, and a label that detects rich
    // text would show this as a bold word without its tags.
    holder.addProminentError(QStringLiteral("<b>drugi</b>"));
    auto dialogs = s.page->errorDialogs();
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[1]->text()->text(), QStringLiteral("<b>drugi</b>"));
    EXPECT_EQ(dialogs[1]->text()->textFormat(), Qt::PlainText);
    EXPECT_LE(dialogs[1]->width(), 400);
    // The height limit follows the window: at 800 pixels it is 640.
    EXPECT_LE(dialogs[1]->maximumHeight(), int(s.page->window()->height() * 0.8));
    // Closes the newer dialog first. Its own message has to leave the queue while the older one
    // stays.
    QTest::mouseClick(dialogs[1]->closeButton(), Qt::LeftButton);
    EXPECT_EQ(holder.state().prominentErrors, QStringList{QStringLiteral("pierwszy")});
    QTest::mouseClick(dialogs[0]->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(holder.state().prominentErrors.isEmpty());
    // Closed dialogs disappear through deferred deletion, so they are gone from the page once
    // these events have been delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s.page->errorDialogs().isEmpty());

    // Queued while another screen is shown: one dialog each when the page is shown again, newest on top.
    s.page.reset();
    // No page exists now, so the messages just collect in the notifier's state until the next page
    // reads them.
    holder.addProminentError(QStringLiteral("w tle 1"));
    holder.addProminentError(QStringLiteral("w tle 2"));
    s.open();
    dialogs = s.page->errorDialogs();
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[1]->text()->text(), QStringLiteral("w tle 2"));
    // Esc closes like "Zamknij".
    QTest::keyClick(dialogs[1], Qt::Key_Escape);
    // Esc on the top dialog removed its own message and left the one beneath it.
    EXPECT_EQ(holder.state().prominentErrors, QStringList{QStringLiteral("w tle 1")});
}

// One row of the table below: a name for the failure output, the choices made, and what the
// buttons should allow.
struct EnableCase
{
    const char* name;
    bool scanner, unit, date, devMode, running;
    // Expected results: whether scanning may start and whether the two import buttons are enabled.
    bool start, imports;
};

// Starting needs scanner, unit and date, and imports need unit and date; a running session blocks
// both. With no scanner but the other two chosen, start is off and imports are on.
TEST(ScanConfigViewTest, StartAndImportsFollowTheChoices)
{
    const EnableCase cases[] = {
        {"all chosen", true, true, true, false, false, true, true},
        {"no scanner, developer mode", false, true, true, true, false, false, true},
        {"no unit", true, false, true, true, false, false, false},
        {"no date", true, true, false, true, false, false, false},
        {"running", true, true, true, true, true, false, false},
        {"everything, developer mode", true, true, true, true, false, true, true},
    };
    for (const EnableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A Screen of its own for each row, so that no choice carries over from the row before.
        Screen s;
        s.repository->units = {{QStringLiteral("U1"), QStringLiteral("Kardiologia")}};
        if (c.scanner)
            s.scanners->scanners = {{QStringLiteral("Skaner A"), QStringLiteral("Skaner A")}};
        if (c.devMode)
            s.unlockDevMode();
        s.open();
        ScanConfigView* view = s.page->configView();
        // Waits for both listings to end: page 2 of the unit step is the list of units, and the
        // refresh button is enabled again once the scanners are known. Choices made earlier could
        // be met by a listing still under way.
        settle([&] { return view->josState()->currentIndex() == 2 && view->refreshButton()->isEnabled(); });
        if (c.unit)
            s.holder().selectJos(JosItem{QStringLiteral("U1"), QStringLiteral("Kardiologia")});
        if (c.date)
            QTest::mouseClick(view->todayButton(), Qt::LeftButton);
        if (c.running) {
            // With the picker's gate closed the import stays at choosing files, which keeps the
            // page in its running state for the checks below.
            s.picker->gate.closed = true;
            auto importing = s.holder().startLocalFileImport();
        }
        EXPECT_EQ(view->startButton()->isEnabled(), c.start);
        EXPECT_EQ(view->startButton()->graphicsEffect()->isEnabled(), c.start) << "its glow follows";
        EXPECT_EQ(view->startHint()->isHidden(), c.start);
        // Visibility depends on developer mode and enabling on the choices. In the first row the
        // import panel is therefore hidden while its buttons are enabled.
        EXPECT_EQ(view->localImport()->isHidden(), !c.devMode);
        EXPECT_EQ(view->importFilesButton()->isEnabled(), c.imports);
        EXPECT_EQ(view->importFolderButton()->isEnabled(), c.imports);
        EXPECT_EQ(view->visualText()->text(),
                  c.start ? QStringLiteral("Gotowy do skanowania") : QStringLiteral("Uzupełnij ustawienia"));
        // Each badge follows its own choice, whatever the others or a running session say: 1 is
        // the scanner, 2 the unit, 3 the date.
        EXPECT_EQ(view->badge(1)->isDone(), c.scanner);
        EXPECT_EQ(view->badge(2)->isDone(), c.unit);
        EXPECT_EQ(view->badge(3)->isDone(), c.date);
        // Releases the waiting import before the Screen that owns the picker is destroyed.
        if (c.running)
            s.picker->gate.open();
    }
}

TEST(ScanConfigViewTest, ScannerChoiceFollowsTheListedScanners)
{
    Screen s;
    s.scanners->scanners = {{QStringLiteral("A"), QStringLiteral("A")}, {QStringLiteral("B"), QStringLiteral("B")}};
    // Holds the first listing, which begins as the page opens, so that the searching state can be
    // seen.
    s.scanners->listGate.closed = true;
    s.open();
    ScanConfigView* view = s.page->configView();
    EXPECT_FALSE(view->scannerDropdown()->isEnabled());
    EXPECT_EQ(view->scannerDropdown()->placeholderText(), QStringLiteral("Wyszukiwanie urządzeń..."));
    // Listing: the button stays, disabled, with the ring in place of its symbol.
    EXPECT_TRUE(view->refreshButton()->isVisibleTo(view));
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_TRUE(view->refreshShowsRing());
    s.scanners->listGate.open();
    // The user has chosen nothing: the first listed scanner is taken by itself, here A.
    settle([&] { return s.holder().state().selectedScanner.has_value(); });
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    EXPECT_FALSE(view->refreshShowsRing());
    EXPECT_EQ(s.holder().state().selectedScanner->id, QStringLiteral("A"));
    s.holder().selectScanner(ScannerItem{QStringLiteral("B"), QStringLiteral("B")});
    EXPECT_EQ(view->scannerDropdown()->currentText(), QStringLiteral("B"));
    // The object name carries the id of the chosen scanner and so changes with the choice.
    EXPECT_EQ(view->scannerDropdown()->objectName(), QStringLiteral("scanner-dropdown-B"));

    // B is gone after a refresh: the first listed is chosen; during the refresh the choice stays.
    s.scanners->scanners = {{QStringLiteral("C"), QStringLiteral("C")}};
    s.scanners->listGate.closed = true;
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    // The new list is still held back. Until it arrives nothing shows that B is gone, so the
    // choice must not be dropped early.
    EXPECT_EQ(s.holder().state().selectedScanner->id, QStringLiteral("B"));
    s.scanners->listGate.open();
    settle([&] { return s.holder().state().selectedScanner->id == QStringLiteral("C"); });

    // None left: the choice is cleared and the banner shows.
    s.scanners->scanners = {};
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle([&] { return !s.holder().state().selectedScanner.has_value(); });
    EXPECT_EQ(view->scannerDropdown()->placeholderText(), QStringLiteral("Brak urządzeń"));
    EXPECT_TRUE(view->noScannerBanner()->isVisibleTo(view));
    EXPECT_EQ(view->summaryValue(0)->text(), QStringLiteral("Nie wybrano"));
    // Collects the banner's texts afresh on each call. Labels without text are skipped, which
    // leaves the title at index 0 and the explanation at index 1.
    const auto bannerTexts = [&] {
        QStringList texts;
        for (const QLabel* label : view->noScannerBanner()->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts;
    };
    EXPECT_EQ(bannerTexts(), (QStringList{QStringLiteral("Nie znaleziono skanera"),
                                          QStringLiteral("Sprawdź połączenie urządzenia i odśwież listę.")}));

    // A helper that cannot be started is a broken installation, and the banner says so.
    const ScannerHelperError missing(QStringLiteral("scanner-helper-missing: cannot start"), true);
    // The replaced service gets a copy, so `missing` remains for comparing its message with the
    // banner.
    s.scanners->listFailure = missing.clone();
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    // The banner is already visible from the step before, so its visibility would not show that
    // the failure has arrived. The changed title does.
    settle([&] { return bannerTexts().value(0) == QStringLiteral("Obsługa skanerów nie działa"); });
    EXPECT_EQ(bannerTexts().value(1), missing.displayMessage());
    EXPECT_TRUE(view->noScannerBanner()->isVisibleTo(view));
}

// Four separate screens for the four situations of this step. In `josState`, page 1 is the loading
// error and page 2 the list of units.
TEST(ScanConfigViewTest, UnitStepStates)
{
    {
        Screen s; // no units of its own
        s.open();
        ScanConfigView* view = s.page->configView();
        // An account without units has nothing to pick, so the step counts as done from the start
        // and the summary names the shared unit.
        settle([&] { return view->allJosNote()->isVisibleTo(view); });
        EXPECT_TRUE(view->badge(2)->isDone());
        EXPECT_EQ(view->summaryValue(1)->text(), QStringLiteral("Bez jednostki"));
        const auto* note = view->allJosNote()->findChildren<QLabel*>().last();
        EXPECT_EQ(note->text(),
                  QStringLiteral("Konto nie używa jednostek — wyniki trafią do wspólnej puli „Bez jednostki\"."));
    }
    {
        Screen s; // units of its own: the shared unit first, then the account's
        s.repository->units = {{QStringLiteral("U1"), QStringLiteral("Kardiologia")}};
        s.open();
        ScanConfigView* view = s.page->configView();
        settle([&] { return view->josState()->currentIndex() == 2; });
        // One unit of the account plus the shared entry, which comes first, so the account's units
        // start at index 1.
        ASSERT_EQ(view->josDropdown()->count(), 2);
        EXPECT_EQ(view->josDropdown()->itemText(0), QStringLiteral("Bez jednostki"));
        EXPECT_FALSE(view->badge(2)->isDone());
        EXPECT_TRUE(view->josMessage()->isVisibleTo(view));
        EXPECT_EQ(view->summaryValue(1)->text(), QStringLiteral("Nie wybrano"));
        // Emits the signal QComboBox sends for a choice made by the user. Setting the current
        // index from code does not send it.
        view->josDropdown()->activated(1);
        EXPECT_EQ(s.holder().state().selectedJos->id, QStringLiteral("U1"));
        EXPECT_TRUE(view->badge(2)->isDone());
        EXPECT_EQ(view->josDropdown()->currentText(), QStringLiteral("Kardiologia"));
    }
    {
        Screen s; // typing into the field narrows the entries; picking one selects that unit
        s.repository->units = {{QStringLiteral("U1"), QStringLiteral("Kardiologia")},
                               {QStringLiteral("U2"), QStringLiteral("Neurologia")},
                               {QStringLiteral("U3"), QStringLiteral("Kardiochirurgia dziecięca")}};
        s.open();
        ScanConfigView* view = s.page->configView();
        settle([&] { return view->josState()->currentIndex() == 2; });
        QComboBox* field = view->josDropdown();
        ASSERT_TRUE(field->isEditable());
        field->lineEdit()->setFocus();
        // Of the four entries, three units and the shared one, two contain the typed letters.
        // Upper case is used to show that case is ignored.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("KARD"));
        QCompleter* filter = field->completer();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->completionCount(), 2);
        QStringList shown;
        // The completion model holds the matches alone, in the order of the entries, and its row
        // numbers are not those of the field.
        for (int row = 0; row < filter->completionCount(); ++row)
            shown << filter->completionModel()->index(row, 0).data().toString();
        EXPECT_EQ(shown, (QStringList{"Kardiologia", "Kardiochirurgia dziecięca"}));
        EXPECT_FALSE(s.holder().state().selectedJos) << "typing chooses nothing";
        // An unrelated change of the state keeps what the user typed.
        QTest::mouseClick(view->todayButton(), Qt::LeftButton);
        // The date change makes the view update from the state. No unit is chosen there yet, and a
        // careless refresh would overwrite the half-typed text.
        EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("KARD"));
        ASSERT_TRUE(filter->popup()->isVisible());
        // Row 1 of the popup is the second match, U3, while in the field the same unit is entry 3.
        // Confusing the two numberings would choose Kardiologia.
        filter->popup()->setCurrentIndex(filter->completionModel()->index(1, 0));
        QTest::keyClick(filter->popup(), Qt::Key_Return);
        settle([&] { return s.holder().state().selectedJos.has_value(); });
        EXPECT_EQ(s.holder().state().selectedJos->id, QStringLiteral("U3"));
        EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("Kardiochirurgia dziecięca"));
        // An editable QComboBox by default adds typed text as a new entry on Return. The count
        // must stay at three units plus the shared one.
        EXPECT_EQ(field->count(), 4) << "nothing typed is added as an entry";
    }
    {
        Screen s; // the list fails: "Błąd ładowania", a notice on click
        // Set before the page opens, because the units are fetched as it appears.
        s.repository->listFailure = std::make_shared<NetworkError>();
        s.open();
        ScanConfigView* view = s.page->configView();
        settle([&] { return view->josState()->currentIndex() == 1; });
        EXPECT_FALSE(view->badge(2)->isDone());
        QTest::mouseClick(view->josErrorText(), Qt::LeftButton);
        // The click on the error text produces exactly one notice.
        ASSERT_EQ(s.notices->state().size(), 1);
    }
}

TEST(ScanConfigViewTest, DatePickerLimitsTodayAndClear)
{
    Screen s;
    s.open();
    ScanConfigView* view = s.page->configView();
    EXPECT_EQ(view->dateField()->text(), QStringLiteral("Wybierz datę"));
    EXPECT_FALSE(view->clearDateButton()->isVisibleTo(view));
    QTest::mouseClick(view->todayButton(), Qt::LeftButton);
    // The date is stored as midnight at the start of the day, so a chosen day compares equal
    // whatever the hour.
    EXPECT_EQ(*s.holder().state().selectedCompletionDate, QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_EQ(view->dateField()->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

    // The dialog is opened without blocking, so the test can work on its calendar and then accept
    // or reject it.
    view->openDateDialog();
    ASSERT_NE(view->dateDialog(), nullptr);
    QCalendarWidget* calendar = view->dateDialog()->calendar();
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate::currentDate());
    // One day before the minimum: QCalendarWidget moves a date outside its range to the nearest
    // limit, here 1 January 2000.
    calendar->setSelectedDate(QDate(1999, 12, 31));
    EXPECT_EQ(calendar->selectedDate(), QDate(2000, 1, 1));
    calendar->setSelectedDate(QDate(2024, 2, 29));
    view->dateDialog()->accept();
    // An accepted date appears in the field and in the summary, in the same day.month.year form.
    EXPECT_EQ(view->dateField()->text(), QStringLiteral("29.02.2024"));
    EXPECT_EQ(view->summaryValue(2)->text(), QStringLiteral("29.02.2024"));

    // A cancelled dialog changes nothing.
    view->openDateDialog();
    view->dateDialog()->calendar()->setSelectedDate(QDate(2020, 1, 1));
    view->dateDialog()->reject();
    EXPECT_EQ(view->dateField()->text(), QStringLiteral("29.02.2024"));

    QTest::mouseClick(view->clearDateButton(), Qt::LeftButton);
    // Clearing leaves no date at all in the state, not an invalid one.
    EXPECT_FALSE(s.holder().state().selectedCompletionDate.has_value());
}

TEST(ScanConfigViewTest, PanelsSideBySideFromAThousandPixels)
{
    Screen s;
    s.open();
    ScanConfigView* view = s.page->configView();
    // The breakpoint is measured on this inner widget and not on the window, so the test resizes
    // it directly.
    QWidget* sides = view->findChild<QWidget*>(QStringLiteral("configSides"));
    ASSERT_NE(sides, nullptr);
    // One pixel below the limit. No event loop runs between resizing and checking, so the
    // direction has to change while the resize itself is handled.
    sides->resize(999, sides->height());
    EXPECT_EQ(view->sidesLayout()->direction(), QBoxLayout::TopToBottom);
    sides->resize(1000, sides->height());
    EXPECT_EQ(view->sidesLayout()->direction(), QBoxLayout::LeftToRight);
    EXPECT_EQ(view->sidesLayout()->spacing(), 22);
    // The stretches divide the width left after the spacing: of 1000 - 22 = 978 pixels, 115 to 72
    // gives about 601 and 377, as far as the panels' minimum sizes allow.
    EXPECT_EQ(view->sidesLayout()->stretch(0), 115);
    EXPECT_EQ(view->sidesLayout()->stretch(1), 72);
    EXPECT_TRUE(view->headerText()->text().endsWith(QStringLiteral("Resztą zajmie się Veskar.")));
    EXPECT_FALSE(view->browseButton()->isVisibleTo(view)) << "absent until the session holds a scan";
    s.publish(Scan::initial(s.pngFile()));
    EXPECT_TRUE(view->browseButton()->isVisibleTo(view));
}

// Writes five page images of different colours and publishes one scan for each, without any result
// yet. The returned list keeps the order of publishing, so index and file name belong together.
QList<ScanPtr> fiveScans(Screen& s)
{
    QList<ScanPtr> scans;
    // The endings matter for searching: four names contain "png" once case is ignored, and
    // strona-c.jpg does not. The shared word "strona" selects all five.
    const char* names[] = {"strona-a.png", "strona-b.PNG", "strona-c.jpg", "strona-d.png", "strona-e.png"};
    for (int i = 0; i < 5; ++i) {
        const QString path = s.dir.path() + QLatin1Char('/') + QString::fromLatin1(names[i]);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pagePng(620, 877, QColor::fromHsv(i * 60, 40, 255)));
        file.close();
        auto ref = std::make_shared<fakes::DiskFileRef>(path, tempfiles::FileExtensionType::png);
        // Gives the scan its page image straight away, so previews and the viewer have something
        // to read before any analysis.
        auto scan = Scan::initial(ref)->withPngRef(PngRef::fromFileRef(ref));
        scans.append(scan);
        s.publish(scan);
    }
    return scans;
}

// A failure whose message is blank.
class BlankError : public AppError
{
    VESKAR_APP_ERROR(BlankError)
public:
    // Two spaces and not an empty text, so the fallback has to judge the message after trimming
    // it.
    QString displayMessage() const override { return QStringLiteral("  "); }
};

TEST(ScanListViewTest, CountsSearchAndEmptyState)
{
    Screen s;
    s.open();
    s.holder().showScanList(ScanCategory::scanned);
    ScanListView* list = s.page->listView();
    ASSERT_NE(list, nullptr);
    // Nothing has been published yet, so this also fixes the wording for zero documents.
    EXPECT_EQ(list->countLine()->text(), QStringLiteral("0 dokumentów · 0 przeanalizowanych"));
    EXPECT_EQ(list->unitLine()->text(), QStringLiteral("Jednostka: nie wybrano"));
    EXPECT_EQ(list->backButton()->text(), QStringLiteral("Wróć"));
    EXPECT_EQ(list->emptyText()->text(), QStringLiteral("Brak skanów w tej kategorii"));

    const auto scans = fiveScans(s);
    // `withStatus` returns a changed scan under the same id, so publishing it turns the third
    // entry into a failure and the total stays 5.
    const auto failed = scans[2]->withStatus(ScanFailure{std::make_shared<UnexpectedError>()});
    s.publish(failed);
    s.publish(scans[3]->withStatus(ScanCancelled{}));
    // Of five scans the failed one counts as analysed and the cancelled one does not. The three
    // untouched ones are still in analysis, which gives 5, 3 and 1 on the chips.
    EXPECT_EQ(list->countLine()->text(), QStringLiteral("5 dokumentów · 1 przeanalizowany"));
    EXPECT_EQ(list->chip(ScanCategory::scanned)->text(), QStringLiteral("Wszystkie 5"));
    EXPECT_EQ(list->chip(ScanCategory::inAnalysis)->text(), QStringLiteral("W analizie 3"));
    EXPECT_EQ(list->chip(ScanCategory::failed)->text(), QStringLiteral("Błędy 1"));

    // The failed card: its status and the fallback message.
    settle([&] { return list->card(failed->id()) != nullptr; });
    EXPECT_EQ(list->card(failed->id())->statusLabel()->text(), QStringLiteral("Błąd"));
    EXPECT_EQ(list->card(failed->id())->errorLabel()->text(), QStringLiteral("Coś poszło nie tak"));
    // An error without a message of its own reads "Nieznany błąd".
    const auto blank = scans[4]->withStatus(ScanFailure{std::make_shared<BlankError>()});
    s.publish(blank);
    settle([&] { return list->card(blank->id()) != nullptr; });
    EXPECT_EQ(list->card(blank->id())->errorLabel()->text(), QStringLiteral("Nieznany błąd"));
    // Puts the fifth scan back to its first state, so that the searches below find just one
    // failure.
    s.publish(scans[4]);
    EXPECT_EQ(list->card(scans[3]->id())->statusLabel()->text(), QStringLiteral("Anulowany"));

    // Search: trimmed, lower case, file name only; blanks filter nothing but show the clear button.
    list->searchField()->setText(QStringLiteral("   "));
    // The filter works on the trimmed text, which is empty here, while the clear button looks at
    // the raw text, which still holds three blanks.
    EXPECT_EQ(list->filtered().size(), 5);
    EXPECT_TRUE(list->clearSearchAction()->isVisible());
    list->searchField()->setText(QStringLiteral(" PNG "));
    // " PNG " becomes "png" and matches strona-a, strona-b.PNG, strona-d and strona-e;
    // strona-c.jpg is left out.
    EXPECT_EQ(list->filtered().size(), 4);
    s.holder().setActiveCategory(ScanCategory::failed);
    // The only failure is strona-c.jpg, which does not match "png". Category and search combine,
    // so nothing remains, and the message quotes the trimmed text.
    EXPECT_TRUE(list->emptyState()->isVisibleTo(list));
    EXPECT_EQ(list->emptyText()->text(), QStringLiteral("Brak plików pasujących do \"PNG\""));
    QTest::mouseClick(list->showAllButton(), Qt::LeftButton);
    // The button has to undo both the search and the category, since either could be what emptied
    // the list.
    EXPECT_TRUE(list->searchField()->text().isEmpty());
    EXPECT_EQ(s.holder().state().activeCategory, ScanCategory::scanned);
    EXPECT_EQ(list->filtered().size(), 5);
}

// Two hundred scans must not mean two hundred card widgets. Cards are made near the visible part
// and dropped once they are scrolled away.
TEST(ScanListViewTest, CardsAreBuiltAsTheyScrollIntoViewAndMoveBelowSixHundredForty)
{
    Screen s;
    s.open({1280, 700});
    const auto file = s.pngFile();
    QList<ScanPtr> scans;
    for (int i = 0; i < 200; ++i) {
        // 3249 ms is to read as 3,2 s: one decimal place, with a decimal comma.
        auto scan = scanOf(file, ScanSuccess{answersOf({})})->withAnalysisTime(std::chrono::milliseconds(3249));
        scans.append(scan);
        s.publish(scan);
    }
    s.holder().showScanList(ScanCategory::scanned);
    ScanListView* list = s.page->listView();
    QCoreApplication::processEvents();
    const int built = int(list->builtCards().size());
    EXPECT_GT(built, 0);
    // A list that built a card for each scan would show 200 here.
    EXPECT_LT(built, 20);
    EXPECT_FALSE(list->builtCards().contains(scans[199]->id()));
    list->ensureVisible(199);
    EXPECT_TRUE(list->builtCards().contains(scans[199]->id()));
    // A card pointer is good only while its row stays near the visible part, which is why the card
    // is asked for again after the resize below.
    EXPECT_FALSE(list->builtCards().contains(scans[0]->id()));
    ScanCard* card = list->card(scans[199]->id());
    EXPECT_EQ(card->analysisLabel()->text(), QStringLiteral("Analiza: 3,2 s"));
    // The number is the position counted from one, so index 199 is document 200.
    EXPECT_TRUE(card->titleLabel()->text().startsWith(QStringLiteral("Dokument 200 · Strona 1")));
    EXPECT_FALSE(card->isNarrow());
    EXPECT_EQ(card->preview()->size(), QSize(82, 118));
    // 600 pixels is below the 640 at which cards change to their narrow form.
    s.page->resize(600, 700);
    QCoreApplication::processEvents();
    // The narrow form changes the layout of the list, so the last row is brought into view again
    // before its card is used.
    list->ensureVisible(199);
    EXPECT_TRUE(list->card(scans[199]->id())->isNarrow());
}

TEST(ScanListViewTest, FadesInWhenFirstShownWithAnEaseOut)
{
    Screen s;
    s.open();
    // Turned on after the page is open, so the entry of the list is the first thing to be
    // animated.
    setScanningAnimationsEnabled(true);
    s.holder().showScanList(ScanCategory::scanned);
    ScanListView* list = s.page->listView();
    ASSERT_NE(list, nullptr);
    // The page's cross-fade: the configuration view fades out above the list.
    auto* ghost = s.page->stack()->findChild<QLabel*>(QStringLiteral("fadingOutView"));
    ASSERT_NE(ghost, nullptr);
    EXPECT_FALSE(ghost->pixmap().isNull());
    // Not null only while the fade runs, which the waits and checks below rely on.
    QPropertyAnimation* fade = list->fadeIn();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 600);
    EXPECT_EQ(fade->startValue().toDouble(), 0.0);
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    // The standard ease-out, cubic-bezier(0, 0, 0.58, 1): fast at first, slow at the end.
    const QEasingCurve curve = fade->easingCurve();
    EXPECT_EQ(curve.valueForProgress(0.0), 0.0);
    EXPECT_EQ(curve.valueForProgress(1.0), 1.0);
    // For the curve's parameter t, x = 1.74t² - 0.74t³ and y = 3t² - 2t³. Progress x = 0.5 falls
    // at t of about 0.626, where y is about 0.685.
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.685, 0.01);
    // A linear fade would be at 0.25 here. This curve is already at about 0.38.
    EXPECT_GT(curve.valueForProgress(0.25), 0.35);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(fade->targetObject());
    ASSERT_NE(effect, nullptr);
    // The fade has just begun, so the list must still be mostly transparent. A list starting fully
    // opaque would flash before fading.
    EXPECT_LT(effect->opacity(), 0.5);
    // Both fades have to finish. The picture of the old view then goes through deferred deletion,
    // which is delivered before it is looked for.
    settle([&] { return list->fadeIn() == nullptr; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s.page->stack()->findChild<QLabel*>(QStringLiteral("fadingOutView")), nullptr);
    setScanningAnimationsEnabled(false);
    // Once faded in, the list draws without the effect; showing it again later is no first show.
    list->hide();
    // Hiding and showing the same list is not a new entry, so no second fade may begin.
    list->show();
    EXPECT_EQ(list->fadeIn(), nullptr);

    // Each time the list is entered anew it is a first show again.
    s.holder().goBackFromList();
    setScanningAnimationsEnabled(true);
    s.holder().showScanList(ScanCategory::scanned);
    // The list is asked for again from the page, as the earlier pointer need not belong to the
    // list entered now.
    EXPECT_NE(s.page->listView()->fadeIn(), nullptr);
    // The flag is shared by all tests, so it is put back here.
    setScanningAnimationsEnabled(false);
}

TEST(ScanListViewTest, LongTextsAreCutWithAnEllipsisAndAnalysedScansWithoutImageShowTheRing)
{
    Screen s;
    s.open();
    // 209 characters, far wider than a card can show in one line.
    const QString longName = QStringLiteral("skan-") + QString(200, QLatin1Char('x')) + QStringLiteral(".png");
    // No file is written at this path, so reading the page image fails. Both scans below refer to
    // it.
    const auto file = std::make_shared<fakes::DiskFileRef>(s.dir.path() + QLatin1Char('/') + longName,
                                                           tempfiles::FileExtensionType::png);
    QString message;
    for (int i = 0; i < 60; ++i)
        message += QStringLiteral("słowo%1 ").arg(i);
    message = message.trimmed();
    const auto failed = scanOf(file, ScanFailure{std::make_shared<UnexpectedError>(message)});
    // Being analysed, its page image unreadable: still the progress ring, not the image symbol.
    const auto analysing = scanOf(file, ScanLoading{}, PngRef::fromFileRef(file));
    s.publish(failed);
    s.publish(analysing);
    s.holder().showScanList(ScanCategory::scanned);
    ScanListView* list = s.page->listView();
    QCoreApplication::processEvents();

    ScanCard* card = list->card(failed->id());
    ASSERT_NE(card, nullptr);
    auto* name = card->findChild<theme::ElidedLabel*>(QStringLiteral("cardFileName"));
    ASSERT_NE(name, nullptr);
    // The label keeps the whole name and shortens just what it draws, so `text()` and
    // `shownLines()` differ.
    EXPECT_EQ(name->text(), longName);
    ASSERT_EQ(name->shownLines().size(), 1);
    EXPECT_TRUE(name->shownLines()[0].endsWith(QChar(0x2026)));
    EXPECT_NE(qobject_cast<theme::ElidedLabel*>(card->errorLabel()), nullptr);

    // The error box's text: at most three lines, the third cut; a short text whole, in one line.
    theme::ElidedLabel error(message, "bodySmall", 3);
    // A label on its own with a fixed size, so the number of lines does not depend on the card's
    // layout. Sixty words cannot fit into three lines of 300 pixels.
    error.resize(300, 80);
    ASSERT_EQ(error.shownLines().size(), 3);
    EXPECT_TRUE(error.shownLines().first().startsWith(QStringLiteral("słowo0 słowo1")));
    EXPECT_TRUE(error.shownLines().last().endsWith(QChar(0x2026)));
    EXPECT_EQ(error.text(), message);
    theme::ElidedLabel shortText(QStringLiteral("Dokument"), "bodySmall", 3);
    shortText.resize(400, 60);
    // A text that fits takes a single line and gets no ellipsis, although three lines are allowed.
    EXPECT_EQ(shortText.shownLines(), QStringList{QStringLiteral("Dokument")});

    // Waits until the failed read is over. Checked earlier, the ring could be there merely because
    // the image was still being loaded.
    settle([&] { return list->thumbnails()->pending() == 0; });
    ScanCard* busy = list->card(analysing->id());
    ASSERT_NE(busy, nullptr);
    auto* ring = busy->preview()->findChild<theme::Spinner*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisibleTo(busy->preview()));
    // Both cards' buttons end at the right edge, whatever the width of the chip above them.
    const auto buttonEnd = [](ScanCard* of) {
        // The button's right edge in the card's own coordinates, which makes two cards in
        // different rows comparable.
        return of->reviewButton()->mapTo(of, QPoint(of->reviewButton()->width(), 0)).x();
    };
    EXPECT_EQ(buttonEnd(busy), buttonEnd(card));
    s.publish(analysing->withStatus(ScanCancelled{}));
    // The image is still missing, but a cancelled scan is no longer being analysed, so the ring
    // goes away.
    EXPECT_FALSE(list->card(analysing->id())->preview()->findChild<theme::Spinner*>()->isVisibleTo(busy->preview()));
}

// A Screen whose viewer has been opened from a filtered list, shared by the tests for paging and
// for correcting.
struct ViewerScreen : Screen
{
    QList<ScanPtr> scans;
    ZoomedScanViewer* viewer = nullptr;

    // The filter makes positions differ: strona-c is the fourth of seven scans in the session but
    // the third of the five filtered ones. A viewer that took the whole session would show 4/7
    // where 3/5 is right.
    void openViewerFromThirdFiltered()
    {
        open();
        // Seven scans, five of them in the filtered list.
        publish(Scan::initial(pngFile()));
        scans = fiveScans(*this);
        publish(Scan::initial(pngFile()));
        holder().showScanList(ScanCategory::scanned);
        ScanListView* list = page->listView();
        list->searchField()->setText(QStringLiteral("STRONA"));
        ASSERT_EQ(list->filtered().size(), 5);
        // The card has to be built before its button can be clicked.
        list->ensureVisible(2);
        ScanCard* third = list->card(list->filtered()[2]->id());
        ASSERT_NE(third, nullptr);
        QTest::mouseClick(third->reviewButton(), Qt::LeftButton);
        viewer = page->viewer();
        ASSERT_NE(viewer, nullptr);
    }
};

TEST(ZoomedScanViewerTest, OpensOnTheThirdOfTheFilteredListAndPagesWithinIt)
{
    ViewerScreen s;
    s.openViewerFromThirdFiltered();
    ZoomedScanViewer* viewer = s.viewer;
    EXPECT_EQ(viewer->pageCount(), 5);
    EXPECT_EQ(viewer->currentIndex(), 2);
    EXPECT_EQ(viewer->counter()->text(), QStringLiteral("3/5"));
    // The viewer is a child laid over the whole page and not a window of its own.
    EXPECT_EQ(viewer->parentWidget(), s.page.get());
    EXPECT_EQ(viewer->geometry(), s.page->rect());
    settle([&] { return viewer->pageState() == ZoomedScanViewer::PageState::shown; });
    // The scan has no answers yet, so there are no boxes to explain, to hide or to click.
    EXPECT_FALSE(viewer->legend()->isVisibleTo(viewer));
    EXPECT_EQ(viewer->hint()->text(), QStringLiteral("Przybliżaj i przesuwaj dokument"));
    EXPECT_FALSE(viewer->overlayButton()->isVisibleTo(viewer));

    // A touchpad pinch zooms, within 0.5 to 5.
    const auto pinch = [&](double value) {
        // The gesture's value is a relative change: the zoom is multiplied by 1 + value and then
        // limited.
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(50, 50),
                                  QPointF(50, 50), QPointF(50, 50), value, QPointF());
        QCoreApplication::sendEvent(viewer->image()->viewport(), &event);
    };
    pinch(0.5);
    // 1.0 * 1.5 = 1.5.
    EXPECT_DOUBLE_EQ(viewer->image()->zoom(), 1.5);
    pinch(10.0);
    // 1.5 * 11 = 16.5, limited to 5.
    EXPECT_DOUBLE_EQ(viewer->image()->zoom(), 5.0);
    pinch(-0.95);
    // 5.0 * 0.05 = 0.25, raised to the lower limit 0.5.
    EXPECT_DOUBLE_EQ(viewer->image()->zoom(), 0.5);

    viewer->image()->setZoom(3.0);
    viewer->goToNext();
    // Turning the page resets the zoom, so the 3.0 set above does not carry over.
    EXPECT_EQ(viewer->image()->zoom(), 1.0);
    viewer->goToNext();
    EXPECT_EQ(viewer->counter()->text(), QStringLiteral("5/5"));
    EXPECT_FALSE(viewer->nextButton()->isVisibleTo(viewer));
    EXPECT_TRUE(viewer->previousButton()->isVisibleTo(viewer));
    viewer->goToNext();
    // Past the last page the call does nothing: the index stays at 4 and does not wrap round to 0.
    EXPECT_EQ(viewer->currentIndex(), 4);
    for (int i = 0; i < 4; ++i)
        viewer->goToPrevious();
    EXPECT_EQ(viewer->counter()->text(), QStringLiteral("1/5"));
    EXPECT_FALSE(viewer->previousButton()->isVisibleTo(viewer));
    EXPECT_TRUE(viewer->nextButton()->isVisibleTo(viewer));
    // A read still under way could add its page to the cache afterwards, so the cache is examined
    // once all reads are done.
    settle([&] { return viewer->readsInFlight() == 0; });
    // Pages more than two away from the current one must have been dropped. At index 0 that leaves
    // at most 0, 1 and 2, although the viewer has been on page 5.
    for (int index : viewer->cachedIndices())
        EXPECT_LE(std::abs(index - viewer->currentIndex()), 2);

    QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
    // The viewer is destroyed through deferred deletion, and after that the page reports none.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s.page->viewer(), nullptr);
}

TEST(ZoomedScanViewerTest, ImageAndBoxesAppearWhenTheScanSucceedsAndClicksCorrect)
{
    ViewerScreen s;
    s.openViewerFromThirdFiltered();
    ZoomedScanViewer* viewer = s.viewer;
    // The result below is derived from this scan, so it carries the same id and updates the page
    // on display instead of adding a new one.
    const ScanPtr shown = viewer->currentScan();
    settle([&] { return viewer->pageState() == ZoomedScanViewer::PageState::shown; });

    // Analysis replaces the page image by the aligned one and brings the answers.
    const auto aligned = s.pngFile(pagePng(620, 877, Qt::yellow));
    const auto success =
        shown->withReading(PngRef::fromFileRef(aligned), 2, std::nullopt)
            ->withStatus(ScanSuccess{answersOf({option(QStringLiteral("empty"), false),
                                                option(QStringLiteral("amber"), std::nullopt, std::nullopt, 300),
                                                openAnswer(QStringLiteral("open"))})});
    s.publish(success);
    // The page was already shown before the update, so the state alone would pass at once. The
    // three boxes prove that the result has arrived.
    settle([&] {
        return viewer->pageState() == ZoomedScanViewer::PageState::shown && viewer->image()->boxes().size() == 3;
    });
    EXPECT_TRUE(viewer->legend()->isVisibleTo(viewer));
    EXPECT_TRUE(viewer->overlayButton()->isVisibleTo(viewer));
    EXPECT_EQ(viewer->overlayButton()->toolTip(), QStringLiteral("Ukryj oznaczenia"));
    EXPECT_EQ(viewer->hint()->text(),
              QStringLiteral("Kliknij pole, aby zmienić zaznaczenie. Przybliżaj i przesuwaj dokument."));
    AnswerBoxItem* empty = viewer->image()->box(QStringLiteral("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->colour(), colors::red);
    EXPECT_EQ(empty->borderWidth(), 1);
    // The rectangle is in pixels of the page image, independent of the zoom. That is why clicks go
    // through `mapFromScene`.
    EXPECT_EQ(empty->rect(), QRectF(QPointF(100, 90), QPointF(140, 130)));
    EXPECT_EQ(viewer->image()->box(QStringLiteral("amber"))->colour(), colors::amber);
    EXPECT_EQ(viewer->image()->box(QStringLiteral("open"))->colour(), colors::blue);
    EXPECT_EQ(viewer->image()->box(QStringLiteral("open"))->toolTip(), QStringLiteral("Odpowiedź otwarta"));

    // Clicking the open answer does nothing; clicking the empty one saves a mark (inert meanwhile).
    s.repository->markGate.closed = true;
    // Emitted directly, so it is the handling of the request that must refuse an open answer, not
    // just the mouse code.
    emit viewer->image()->toggleRequested(QStringLiteral("open"));
    EXPECT_TRUE(s.repository->calls.isEmpty());
    // Computed once, while `empty` is valid. The second click lands on the same point without
    // touching the item again.
    const QPoint at = viewer->image()->mapFromScene(empty->rect().center());
    QTest::mouseClick(viewer->image()->viewport(), Qt::LeftButton, {}, at);
    // The repository notes the call before its gate holds it, so the request is visible while the
    // save is still unfinished.
    ASSERT_EQ(s.repository->calls.size(), 1);
    EXPECT_EQ(s.repository->calls[0].isMark, std::optional<bool>(true));
    EXPECT_TRUE(viewer->savingText()->isVisibleTo(viewer));
    EXPECT_FALSE(viewer->hint()->isVisibleTo(viewer));
    // The box is looked up by uid each time, because a change of state may replace the items.
    EXPECT_FALSE(viewer->image()->box(QStringLiteral("empty"))->canToggle());
    EXPECT_EQ(viewer->image()->box(QStringLiteral("empty"))->cursor().shape(), Qt::WaitCursor);
    QTest::mouseClick(viewer->image()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(s.repository->calls.size(), 1) << "inert while saving";
    s.repository->markGate.open();
    settle([&] { return !viewer->savingText()->isVisibleTo(viewer); });
    AnswerBoxItem* marked = viewer->image()->box(QStringLiteral("empty"));
    EXPECT_EQ(marked->colour(), colors::green);
    EXPECT_EQ(marked->borderWidth(), 2);
    EXPECT_EQ(marked->label(), QStringLiteral("Zaznaczone pole • Poprawione ręcznie\nPrawy przycisk lub przytrzymanie: "
                                              "przywróć wynik OMR"));

    // A right press on a box the user corrected offers the restore; on an uncorrected box it offers
    // nothing. Choosing it restores the engine's reading.
    const auto rightClick = [&](const QString& answerUid) {
        // Sends press and release separately and returns the position, which is later compared
        // with the place where the menu opened.
        const QPoint on = viewer->image()->mapFromScene(viewer->image()->box(answerUid)->rect().center());
        QTest::mousePress(viewer->image()->viewport(), Qt::RightButton, {}, on);
        QTest::mouseRelease(viewer->image()->viewport(), Qt::RightButton, {}, on);
        return on;
    };
    rightClick(QStringLiteral("amber"));
    // The amber box was read by the engine and not touched by the user, so there is no correction
    // to take back.
    EXPECT_EQ(viewer->restoreMenu(), nullptr);
    const QPoint pressed = rightClick(QStringLiteral("empty"));
    ASSERT_NE(viewer->restoreMenu(), nullptr);
    EXPECT_TRUE(viewer->restoreMenu()->isVisible());
    // Both points are in global coordinates. Up to 40 pixels, horizontal and vertical distance
    // added, are allowed, since a menu need not open exactly on the pointer.
    EXPECT_LT((viewer->restoreMenu()->pos() - viewer->image()->viewport()->mapToGlobal(pressed)).manhattanLength(), 40)
        << "the menu opens at the pointer";
    EXPECT_EQ(viewer->restoreMenu()->actions().first()->text(), QStringLiteral("Przywróć wynik OMR"));
    viewer->restoreMenu()->actions().first()->trigger();
    // Call 1 was the mark and call 2 is the restore. The save has to be finished too before the
    // colour is checked.
    settle([&] { return s.repository->calls.size() == 2 && s.holder().state().savingAnswerScans.isEmpty(); });
    // A restore is sent without a value. Sending false would be another manual correction, even
    // though the box looks the same afterwards.
    EXPECT_FALSE(s.repository->calls[1].isMark.has_value());
    EXPECT_EQ(viewer->image()->box(QStringLiteral("empty"))->colour(), colors::red);

    // The overlay button hides the boxes and keeps its choice across pages.
    QTest::mouseClick(viewer->overlayButton(), Qt::LeftButton);
    // Hidden boxes are removed from the image and not just made transparent, so they cannot be
    // clicked either.
    EXPECT_TRUE(viewer->image()->boxes().isEmpty());
    EXPECT_EQ(viewer->overlayButton()->toolTip(), QStringLiteral("Pokaż oznaczenia"));
    viewer->goToNext();
    EXPECT_FALSE(viewer->overlayShown());
}

// The card hands its small preview to the viewer, which shows it until the full page has been
// read. The exchange must not move the boxes or change the scale.
TEST(ZoomedScanViewerTest, OpenedFromTheThumbnailShowsItAtOnceThenTheWholePage)
{
    Screen s;
    s.open();
    const auto file = s.pngFile();
    const auto scan =
        scanOf(file, ScanSuccess{answersOf({option(QStringLiteral("a"), false)})}, PngRef::fromFileRef(file));
    s.publish(scan);
    s.holder().showScanList(ScanCategory::scanned);
    ScanListView* list = s.page->listView();
    ScanCard* card = list->card(scan->id());
    ASSERT_NE(card, nullptr);
    // The preview is loaded in the background, and a click before that would have no image to hand
    // over.
    settle([&] { return card->previewImage().has_value(); });
    const InitialImageData thumbnail = *card->previewImage();
    // The small image carries the size of the full page. The viewer needs it to place the boxes,
    // which are given in full-page pixels.
    EXPECT_EQ(thumbnail.natural, QSize(620, 877));
    // At most twice the preview's width of 82, so 164 pixels instead of 620.
    EXPECT_LE(thumbnail.image.width(), 82 * 2);

    QTest::mouseClick(card->preview(), Qt::LeftButton, {}, QPoint(40, 60));
    ZoomedScanViewer* viewer = s.page->viewer();
    ASSERT_NE(viewer, nullptr);
    // No progress indicator: the thumbnail is shown with the boxes where the whole page puts them.
    EXPECT_EQ(viewer->pageState(), ZoomedScanViewer::PageState::shown);
    EXPECT_TRUE(viewer->showsPreview());
    // The whole page is still being read, which proves that what is shown now is the thumbnail.
    EXPECT_EQ(viewer->readsInFlight(), 1);
    ASSERT_NE(viewer->image()->box(QStringLiteral("a")), nullptr);
    const QRectF boxOnPreview = viewer->image()->box(QStringLiteral("a"))->rect();
    // The full-page coordinates hold on the thumbnail as well. Using its own pixels would put the
    // box far outside the small image.
    EXPECT_EQ(boxOnPreview, QRectF(QPointF(100, 90), QPointF(140, 130)));
    const double fitOnPreview = viewer->image()->fitScale();

    settle([&] { return !viewer->showsPreview() && viewer->readsInFlight() == 0; });
    EXPECT_EQ(viewer->pageState(), ZoomedScanViewer::PageState::shown);
    EXPECT_EQ(viewer->image()->box(QStringLiteral("a"))->rect(), boxOnPreview);
    // An equal fitting scale means the page does not jump when the full image replaces the
    // thumbnail.
    EXPECT_DOUBLE_EQ(viewer->image()->fitScale(), fitOnPreview);
    viewer->close(false);
    // Removes the first viewer completely, so the one fetched next is certain to be new.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // "Otwórz wynik" hands no image: the page is read first.
    QTest::mouseClick(card->reviewButton(), Qt::LeftButton);
    viewer = s.page->viewer();
    ASSERT_NE(viewer, nullptr);
    // The reviewed scan is the same, but no image came along, so the viewer starts by loading.
    EXPECT_EQ(viewer->pageState(), ZoomedScanViewer::PageState::loading);
    EXPECT_FALSE(viewer->showsPreview());
    settle([&] { return viewer->pageState() == ZoomedScanViewer::PageState::shown; });
}

// Tells apart three kinds of page: a file that does not exist, a file that is no image, and a scan
// without a page image. The first and third give `noImage`, the second `undecodable`.
TEST(ZoomedScanViewerTest, UnreadableAndUndecodablePagesShowTheirSymbols)
{
    Screen s;
    s.open();
    const QString missing = s.dir.path() + QStringLiteral("/gone.png");
    const QString garbage = s.dir.path() + QStringLiteral("/garbage.png");
    QFile file(garbage);
    file.open(QIODevice::WriteOnly);
    // The file can be read but its bytes are no PNG, so the failure comes from decoding and not
    // from reading.
    file.write("not a png");
    file.close();
    const auto gone = std::make_shared<fakes::DiskFileRef>(missing, tempfiles::FileExtensionType::png);
    const auto bad = std::make_shared<fakes::DiskFileRef>(garbage, tempfiles::FileExtensionType::png);
    const QList<ScanPtr> scans{Scan::initial(gone)->withPngRef(PngRef::fromFileRef(gone)),
                               Scan::initial(bad)->withPngRef(PngRef::fromFileRef(bad)), Scan::initial(gone)};
    // Opens the viewer directly on a list that was never published, as it works on the scans it is
    // given.
    s.page->openViewer(scans, 0);
    ZoomedScanViewer* viewer = s.page->viewer();
    ASSERT_NE(viewer, nullptr);
    settle([&] { return viewer->pageState() != ZoomedScanViewer::PageState::loading; });
    EXPECT_EQ(viewer->pageState(), ZoomedScanViewer::PageState::noImage);
    // A page that cannot be shown must not block paging.
    EXPECT_TRUE(viewer->nextButton()->isVisibleTo(viewer));
    viewer->goToNext();
    settle([&] { return viewer->pageState() != ZoomedScanViewer::PageState::loading; });
    EXPECT_EQ(viewer->pageState(), ZoomedScanViewer::PageState::undecodable);
    EXPECT_EQ(viewer->pageSymbol()->accessibleName(), QStringLiteral("Nie można wyświetlić skanu"));
    viewer->goToNext();
    // No wait is needed: without a page image there is nothing to read, so the state is known at
    // once.
    EXPECT_EQ(viewer->pageState(), ZoomedScanViewer::PageState::noImage);
    EXPECT_EQ(viewer->counter()->text(), QStringLiteral("3/3"));

    // Another user signs in: the viewer closes and the state starts empty.
    s.holder().resetForUser(QStringLiteral("other"));
    // The viewer closes through deferred deletion, so the page reports none after these events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s.page->viewer(), nullptr);
}

TEST(SessionTimerTest, ShowsNothingBeforeASessionAndTheLastSessionAfter)
{
    UiHarness h;
    // The timer is tested alone on the notifier, without a page around it.
    SessionTimer timer(&h.holder());
    EXPECT_TRUE(timer.text().isEmpty());
    EXPECT_TRUE(timer.isHidden());
    // Through the holder's own flow, with its time source stepping two minutes five seconds from the
    // session's start to its end.
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
    // Counts how often the time source is asked. The expected duration rests on exactly two reads.
    int reads = 0;
    // The first read gives 9:00:00 and the second, 125 seconds later, 9:02:05. The source is
    // static and this function refers to local variables, so it has to be replaced before the test
    // ends.
    ScanningUiNotifier::clock = [&] { return start.addSecs(125 * reads++); };
    h.holder().selectCompletionDate(start);
    h.loadOptions();
    h.picker->files = QList<FileRefPtr>{h.pngFile()};
    async::blockingWait(h.holder().startLocalFileImport());
    // Restored before the checks, so a failing one cannot leave the stepping clock behind for
    // other tests.
    ScanningUiNotifier::clock = [] { return QDateTime::currentDateTime(); };
    // A further read would have moved the time on by another 125 seconds, so the result below
    // would no longer be the length of the session.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(timer.text(), QStringLiteral("Ostatnia sesja: 2 min 5 s"));
    // With the session over, the text is fixed and the clock must not go on updating it.
    EXPECT_FALSE(timer.clock()->isTicking());
}

TEST(ScanPageInfoTest, ShowsCopyAndPageOnlyWhenBothAreKnown)
{
    UiHarness h;
    ScanPageInfo info;
    const auto file = h.pngFile();
    // A scan without a result has neither a copy nor a page number, so the widget hides itself
    // entirely.
    info.setScan(Scan::initial(file), true);
    EXPECT_TRUE(info.isHidden());
    // Parsing returns an optional, so the text is checked here before it is used in the answers.
    const auto copy = SurveyCopyUid::tryParse(QStringLiteral("3f2b8c1e-9a4d-4c2b-8f1e-0123456789ab"));
    ASSERT_TRUE(copy.has_value());
    auto answers = answersOf({});
    answers.copyUid = copy;
    answers.pageNumber = 3;
    info.setScan(scanOf(file, ScanSuccess{answers}), true);
    EXPECT_FALSE(info.isHidden());
    // The label shows the first eight characters of the uid, and the tooltip holds it in full.
    EXPECT_EQ(info.copyLabel()->text(), QStringLiteral("Egzemplarz: 3f2b8c1e"));
    EXPECT_EQ(info.copyLabel()->toolTip(),
              QStringLiteral("Identyfikator egzemplarza: 3f2b8c1e-9a4d-4c2b-8f1e-0123456789ab"));
    EXPECT_EQ(info.pageLabel()->text(), QStringLiteral("Strona 3"));
    info.setScan(scanOf(file, ScanSuccess{answers}), false);
    // The same scan with the second argument false: the page label is hidden although the number
    // is known.
    EXPECT_TRUE(info.pageLabel()->isHidden());
}

} // namespace
