/*
 * Drives the hidden tap gesture, the PIN dialog, the updates tab and the log page through
 * simulated mouse and keyboard input. Services are replaced by lambdas that answer at once, so no
 * native dialog opens and most results can be checked right after the click. Time is moved by hand
 * where pauses matter; real windows are awaited where focus or double clicks depend on the window
 * system.
 */
#include "features/settings/application/LogsUnlocked.h"
#include "features/settings/application/UpdaterView.h"
#include "features/settings/presentation/DevModeWidgets.h"
#include "features/settings/presentation/LogsPage.h"
#include "features/settings/presentation/SecretTapGesture.h"
#include "features/settings/presentation/UpdatesTab.h"

#include "core/AppLogger.h"
#include "di/DevMode.h"
#include "shared/theme/ToggleSwitch.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace veskar;
using namespace veskar::settings;
using namespace std::chrono_literals;

namespace {

/// An updater that stays idle, as in a build without self-update.
class IdleUpdater : public UpdaterView
{
public:
    // A default-constructed state is enough, because these tests look at the version row and the
    // developer panel, not at the update status.
    updater::UpdateState state() const override { return {}; }
    void checkForUpdates() override {}
    void restartNow() override {}
};

/// A clock the test moves by hand.
struct ManualClock
{
    TapCounter::Clock::time_point now{};
    std::function<TapCounter::Clock::time_point()> fn()
    {
        // The function refers to this object, so the clock must outlive whatever uses it; later
        // changes to `now` are seen by the gesture.
        return [this] { return now; };
    }
};

void tap(QWidget* widget, ManualClock& clock, std::chrono::milliseconds after = 200ms)
{
    // Time moves before the click, so `after` is the pause between the previous tap and this one.
    clock.now += after;
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

TEST(SecretTapGestureTest, TapsOnTheChildCountWithTheInjectedClock)
{
    ManualClock clock;
    int fired = 0;
    auto* label = new QLabel(QStringLiteral("Ustawienia"));
    SecretTapGesture gesture(
        label, [&fired] { ++fired; }, clock.fn());
    gesture.resize(200, 40);

    for (int i = 0; i < 3; ++i)
        tap(label, clock);
    // The three earlier taps are dropped and this one counts as the first. Five more make six, one
    // short of the seven that fire the action.
    tap(label, clock, 2500ms); // the pause restarts the count at this tap
    for (int i = 0; i < 5; ++i)
        tap(label, clock);
    EXPECT_EQ(fired, 0);
    tap(label, clock);
    EXPECT_EQ(fired, 1);
    // Firing resets the count, so the next action needs seven new taps.
    EXPECT_EQ(gesture.count(), 0);
}

TEST(SecretTapGestureTest, QuickTapsThatTheSystemReportsAsDoubleClicksCountOnceEach)
{
    int fired = 0;
    auto* label = new QLabel(QStringLiteral("Ustawienia"));
    // No clock is passed, so the gesture runs on its default one, and the clicks below follow each
    // other quickly enough to count together.
    SecretTapGesture gesture(label, [&fired] { ++fired; });
    gesture.resize(200, 40);
    gesture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gesture));
    // The events go to the window rather than the label, because Qt recognises a double click
    // while processing window events. The position therefore has to be mapped into window
    // coordinates.
    QWindow* window = gesture.windowHandle();
    const QPoint inLabel = label->mapTo(&gesture, label->rect().center());

    struct DoubleClicks : QObject
    {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Adds one for a double-click event and zero for others. Returning false lets the
            // event travel on to the gesture.
            seen += event->type() == QEvent::MouseButtonDblClick;
            return false;
        }
    } doubleClicks;
    label->installEventFilter(&doubleClicks);

    // Three double clicks are six taps, each pair within the double-click interval.
    for (int i = 0; i < 3; ++i)
        QTest::mouseDClick(window, Qt::LeftButton, {}, inLabel);
    // Proves that double-click events really occurred; without this the count of six could come
    // from ordinary presses alone and the test would miss its purpose.
    EXPECT_EQ(doubleClicks.seen, 3);
    EXPECT_EQ(gesture.count(), 6);
    EXPECT_EQ(fired, 0);
    QTest::mouseClick(window, Qt::LeftButton, {}, inLabel);
    EXPECT_EQ(fired, 1);
}

TEST(DevModeUnlockTest, WrongThenRightPinUnlocksAndTheErrorStaysUntilThen)
{
    DevModePinDialog dialog([](const QString& pin) { return pin == QStringLiteral("2468"); });
    dialog.show();
    // Keyboard focus is only reported for an active window, so the focus check has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* edit = dialog.pinField()->edit();
    EXPECT_EQ(QApplication::focusWidget(), edit);

    QTest::keyClicks(edit, QStringLiteral("12ab34"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234")); // digits only
    // A wrong PIN keeps the dialog open, empties the field for the next try and shows the error.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(dialog.pinField()->errorLabel()->isHidden());
    EXPECT_EQ(dialog.pinField()->errorLabel()->text(), QStringLiteral("Nieprawidłowy kod"));

    QTest::keyClicks(edit, QStringLiteral("2468"));
    // Typing alone does not clear the error. The first attempt used the Return key and this one
    // uses the button, so both ways of submitting are covered.
    EXPECT_FALSE(dialog.pinField()->errorLabel()->isHidden());
    QTest::mouseClick(dialog.unlockButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(DevModeUnlockTest, VersionRowAsksForThePinOnlyWhileTheModeIsOff)
{
    ManualClock clock;
    int asked = 0;
    bool answer = true;
    SettingsServices services = SettingsServices{}.withDefaults();
    // Replaced after withDefaults, which is fine for these two because the tab reads them from the
    // struct it is given.
    services.clock = clock.fn();
    services.askDevModePin = [&](QWidget*, std::function<void(bool)> done) {
        ++asked;
        // Answering inside the call means that the mode has already changed, or not, when the
        // seventh tap returns.
        done(answer);
    };
    auto devMode = std::make_shared<DevMode>();
    // The null version source also covers a tab that shows just the placeholder; the taps land on
    // that label.
    UpdatesTab tab(nullptr, std::make_shared<IdleUpdater>(), devMode, services);
    tab.show();
    auto* row = tab.versionLabel();
    auto sevenTaps = [&] {
        for (int i = 0; i < 7; ++i)
            tap(row, clock);
    };

    // A refused PIN leaves the mode off, and the count starts again, so another seven taps ask a
    // second time.
    answer = false;
    sevenTaps();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(devMode->state());

    answer = true;
    sevenTaps();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(devMode->state());
    ASSERT_NE(tab.devModePanel(), nullptr);

    sevenTaps();
    EXPECT_EQ(asked, 2); // already on: no dialog

    // Switching off from inside the panel removes it: the tab's pointer is null at once, although
    // the widget itself is deleted later by the event loop.
    tab.devModePanel()->modeSwitch()->setChecked(false);
    EXPECT_FALSE(devMode->state());
    EXPECT_EQ(tab.devModePanel(), nullptr);
    sevenTaps();
    EXPECT_EQ(asked, 3);
}

TEST(LogsPageTest, GateUnlocksTheViewerOverHistoryAndLiveRecords)
{
    AppLogger logger;
    // Logged before the page exists, so it can reach the viewer only through the logger's history.
    logger.i(QStringLiteral("before the page"));
    auto flag = std::make_shared<LogsUnlocked>();
    QStringList errors;
    SettingsServices services;
    services.logsSupportPinMatches = [](const QString& pin) { return pin == QStringLiteral("1357"); };
    services.notices.showError = [&errors](const AppErrorPtr& e) { errors << e->displayMessage(); };
    QString savePath;
    // The path is captured by reference, so the value assigned further down is the one used when
    // saving.
    services.saveLogFile = [&savePath](QWidget*, const QString&, std::function<void(QString)> done) { done(savePath); };
    LogsPage page(flag, services, &logger);
    page.show();
    EXPECT_EQ(page.viewer(), nullptr);

    auto* edit = page.gate()->pinField()->edit();
    QTest::keyClicks(edit, QStringLiteral("1111"));
    QTest::mouseClick(page.gate()->unlockButton(), Qt::LeftButton);
    EXPECT_FALSE(flag->isUnlocked());
    EXPECT_FALSE(page.gate()->pinField()->errorLabel()->isHidden());
    QTest::keyClicks(edit, QStringLiteral("1357"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(flag->isUnlocked());
    ASSERT_NE(page.viewer(), nullptr);
    EXPECT_TRUE(page.viewer()->logText().contains(QStringLiteral("before the page")));

    // This record arrives after the viewer was built and must be appended to the text already
    // shown.
    logger.w(QStringLiteral("while the page is open"));
    EXPECT_TRUE(page.viewer()->text()->toPlainText().contains(QStringLiteral("while the page is open")));
    // The viewer shows the whole log: no filter of its own.
    EXPECT_EQ(page.viewer()->findChild<QComboBox*>(), nullptr);

    QTemporaryDir dir;
    // The parent folders do not exist, so the file cannot be created, and the failure has to
    // surface as exactly one error notice.
    savePath = dir.filePath(QStringLiteral("missing/folder/app-log.txt"));
    QTest::mouseClick(page.viewer()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(errors.size(), 1);
}

TEST(LogsPageTest, SavedLogHoldsEveryRecordInOrder)
{
    AppLogger logger;
    logger.d(QStringLiteral("record 1 debug"));
    logger.i(QStringLiteral("record 2 info"));
    auto flag = std::make_shared<LogsUnlocked>();
    // Unlocking before the page is built makes the viewer available without going through the
    // gate.
    flag->unlock();
    QTemporaryDir dir;
    const QString savePath = dir.filePath(QStringLiteral("app-log.txt"));
    SettingsServices services;
    services.saveLogFile = [&savePath](QWidget*, const QString&, std::function<void(QString)> done) { done(savePath); };
    services.notices.showError = [](const AppErrorPtr&) {};
    LogsPage page(flag, services, &logger);
    ASSERT_NE(page.viewer(), nullptr);
    // Records of every level, before and after the viewer opened, one of them over several lines.
    logger.w(QStringLiteral("record 3 warning"));
    logger.e(QStringLiteral("record 4 error"), std::make_exception_ptr(std::runtime_error("disk full")));
    // The line break inside the record must survive saving without making it count as two records.
    logger.i(QStringLiteral("record 5 info\nsecond line"));

    QTest::mouseClick(page.viewer()->saveButton(), Qt::LeftButton);
    QFile saved(savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(saved.readAll());
    QStringList expected;
    // The expectation is built from the logger's own history, so the test does not depend on how a
    // record is formatted.
    for (const LogRecord& record : logger.history())
        expected << record.text();
    ASSERT_EQ(expected.size(), 5);
    // Records are separated by a newline and the last one is followed by one too.
    EXPECT_EQ(content, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    qsizetype at = 0;
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const qsizetype found = content.indexOf(QStringLiteral("record %1").arg(i));
        // This means found is at least `at`. A missing record gives -1, which fails even for the
        // first one, where the bound is 0 - 1 = -1.
        EXPECT_GT(found, at - 1);
        at = found;
    }
}

TEST(LogsPageTest, TheGateTakesTheKeyboardWhenThePageOpensInAWindowThatHadItElsewhere)
{
    AppLogger logger;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(elsewhere);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), elsewhere);

    auto* page = new LogsPage(std::make_shared<LogsUnlocked>(), SettingsServices{}.withDefaults(), &logger);
    layout->addWidget(page);
    // A widget added to the layout of a visible window is shown through a queued call, so the
    // event loop must run before the page can take the focus.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), page->gate()->pinField()->edit());
}

TEST(LogsPageTest, AnUnlockedFlagShowsTheViewerDirectly)
{
    AppLogger logger;
    auto flag = std::make_shared<LogsUnlocked>();
    flag->unlock();
    // The flag is shared state outside the page, so a page created later starts unlocked.
    LogsPage page(flag, SettingsServices{}.withDefaults(), &logger);
    page.show();
    EXPECT_NE(page.viewer(), nullptr);
}
