/*
 * Tests the start-up pages through their visible text, their buttons and the clipboard, and the
 * whole start-up widget through one failure and retry. Child widgets are found by object name, so
 * those names are part of what the pages promise. A FakeStartup supplies the services wherever a
 * notifier runs, and its clock decides when the splash gives way to the application.
 */
#include "app/bootstrap/AppBootstrap.h"
#include "app/bootstrap/SplashViews.h"
#include "app/bootstrap/StartupPages.h"

#include "BootstrapFakes.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;
using namespace veskar::app::testing;
using namespace std::chrono_literals;

TEST(StartupPagesTest, StatusLineFollowsTheUpdateSteps)
{
    struct Case
    {
        const char* name;
        bool updatesEnabled;
        QStringList expected;
    };
    // The last, empty entry is the return to the starting step after the update. Without an update
    // there is no signal before ready, so nothing is collected.
    const Case cases[] = {
        {"without an update the line stays empty", false, {}},
        {"an update shows its steps, then empty again",
         true,
         {"Sprawdzanie aktualizacji...", "Pobieranie aktualizacji...", "Instalowanie aktualizacji...", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStartup fake;
        fake.updatesEnabled = c.updatesEnabled;
        BootstrapNotifier notifier(fake.services());
        StartupLoadingPage page(&notifier, "Veskar");
        QStringList shown;
        // Connected after the page was built: Qt calls slots in the order of connection, so the
        // page has already updated its text when this lambda reads it.
        QObject::connect(&notifier, &BootstrapNotifier::changed, [&] {
            if (!notifier.status().isReady())
                shown << page.statusText();
        });
        EXPECT_EQ(page.statusText(), QString());
        EXPECT_EQ(page.findChild<QLabel*>("appName")->text(), "Veskar");
        notifier.start();
        fake.clock.advance(2000ms);
        EXPECT_TRUE(notifier.status().isReady());
        EXPECT_EQ(shown, c.expected);
    }
}

TEST(StartupPagesTest, SplashParticlesAreTheSameAtEveryStart)
{
    const auto first = makeSplashParticles();
    const auto second = makeSplashParticles();
    // An ASSERT, because the loop below indexes both lists and relies on the size.
    ASSERT_EQ(first.size(), 10u);
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].x, second[i].x);
        // Equal values from two separate calls show that the particles do not depend on a random
        // seed that changes.
        EXPECT_EQ(first[i].phase, second[i].phase);
        EXPECT_GE(first[i].radius, 1.0);
        EXPECT_LT(first[i].radius, 3.0);
        EXPECT_GE(first[i].speed, 0.3);
        EXPECT_LT(first[i].speed, 1.0);
    }

    SplashBackground background(QColor(0x2563EB));
    background.resize(400, 300);
    // The animation follows visibility: it is idle before the first show, runs while shown and
    // stops on hide.
    EXPECT_FALSE(background.isAnimating());
    background.show();
    EXPECT_TRUE(background.isAnimating());
    background.hide();
    EXPECT_FALSE(background.isAnimating());
}

TEST(StartupPagesTest, ErrorPageShowsTheFailureAndCopiesItsDetails)
{
    const auto error = std::make_shared<NetworkError>(std::make_exception_ptr(std::runtime_error("host unreachable")));
    int retries = 0;
    StartupErrorPage page(error, StackTrace::fromText("#0 main"), [&] { ++retries; });

    EXPECT_EQ(page.findChild<QLabel*>("heading")->text(), "Nie udało się uruchomić aplikacji");
    EXPECT_EQ(page.findChild<QLabel*>("message")->text(), "Brak połączenia z internetem");
    auto* details = page.findChild<TechnicalDetails*>();
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isExpanded());
    EXPECT_TRUE(details->technicalText().startsWith("NetworkError\ncause: "));
    // The error brings no trace of its own, so the text ends with the one passed to the page.
    EXPECT_TRUE(details->technicalText().endsWith("\n\n#0 main")) << details->technicalText().toStdString();

    auto* copy = page.findChild<QToolButton*>("copyDetails");
    EXPECT_EQ(copy->toolTip(), "Kopiuj szczegóły");
    // Copying is tried while the details are still folded, since it must not depend on the view
    // being open.
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), details->technicalText());

    auto* toggle = page.findChild<QPushButton*>("detailsToggle");
    EXPECT_EQ(toggle->text(), "Szczegóły techniczne");
    toggle->click();
    // Asks for the stored state and not for the box's visibility: the page itself is never shown,
    // so none of its children count as visible.
    EXPECT_TRUE(details->isExpanded());

    auto* retry = page.findChild<QPushButton*>("retry");
    EXPECT_EQ(retry->text(), "Spróbuj ponownie");
    retry->click();
    EXPECT_EQ(retries, 1);
}

TEST(StartupPagesTest, RetryRunsTheWholeSequenceAgain)
{
    FakeStartup fake;
    fake.backend = Err(std::make_shared<NetworkError>());
    // Services come from a function, so a run can ask for a new set. Changing the fake between
    // runs is enough to change the outcome.
    AppBootstrapConfig config{"Veskar", [&] { return fake.services(); },
                              [](bool authenticated) { return new QLabel(authenticated ? "search" : "login"); }};
    AppBootstrap root(config);
    root.show();

    auto* errorPage = root.currentView()->findChild<StartupErrorPage*>();
    ASSERT_NE(errorPage, nullptr) << "a failure shows at once, without the splash time";
    EXPECT_EQ(errorPage->findChild<QLabel*>("message")->text(), "Brak połączenia z internetem");

    fake.backend = Result<>();
    // Emptied before the click, so that the first entry checked below belongs to the second run.
    fake.log.clear();
    errorPage->findChild<QPushButton*>("retry")->click();
    EXPECT_NE(root.currentView()->findChild<StartupLoadingPage*>(), nullptr);
    EXPECT_EQ(fake.log.first(), "splash started");
    EXPECT_TRUE(fake.log.contains("backend"));

    // The clock was still at 0 when the second run began, so its splash time also ends at 2000 ms.
    fake.clock.advance(2000ms);
    auto* app = qobject_cast<QLabel*>(root.currentView());
    ASSERT_NE(app, nullptr);
    // The fake has no session unless told otherwise, which leads to the login view.
    EXPECT_EQ(app->text(), "login");
}

} // namespace
