/*
 * Checks the order in which start-up runs its services, which failures end it, and how it behaves
 * when the notifier is destroyed midway; the last two tests turn to the desktop runtime. Most
 * tests arrange a FakeStartup, build a notifier from its services and call start, which runs
 * through every step that does not wait before it returns. Moving the fake clock to 2000 ms then
 * ends the splash time. The outcome is read from the call log, from the notifier's status and from
 * the states collected on its changed signal.
 */
#include "BootstrapFakes.h"

#include "app/bootstrap/BootstrapErrors.h"
#include "core/AppLogger.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Timeout.h>
#include <veskar/backend/BackendFailures.h>
#include <veskar/io/FileSystemException.h>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;
using namespace veskar::app::testing;
using namespace std::chrono_literals;

// Flattens a status into one string so that whole sequences of states can be compared as lists. A
// failure is reduced to the class name of its error.
QString describe(const BootstrapStatus& status)
{
    switch (status.kind) {
    case BootstrapStatus::Kind::Loading:
        return QStringLiteral("loading");
    case BootstrapStatus::Kind::Data:
        return toString(status.data);
    case BootstrapStatus::Kind::Failure:
        return QStringLiteral("failure ") + status.error->className();
    }
    return {};
}

TEST(BootstrapNotifierTest, RunsTheStepsInOrderAndWaitsForTheSplash)
{
    FakeStartup fake;
    fake.signedIn = true;
    fake.updatesEnabled = true;
    BootstrapNotifier notifier(fake.services());
    QStringList states;
    QObject::connect(&notifier, &BootstrapNotifier::changed, [&] { states << describe(notifier.status()); });
    notifier.start();

    // The clock has not moved yet, so the whole log exists as soon as start returns. The splash
    // wait begins first and runs alongside the other steps, which is why "splash over" is still
    // absent.
    EXPECT_EQ(fake.log,
              (QStringList{"splash started", "backend", "sweep", "policy", "isSignedIn", "locale", "update"}));
    // Four signals for three update steps: once the update is done, the step goes back to starting
    // until the splash time ends.
    EXPECT_EQ(states, (QStringList{"BootstrapState.loading(step: BootstrapStep.checkingUpdate)",
                                   "BootstrapState.loading(step: BootstrapStep.downloadingUpdate)",
                                   "BootstrapState.loading(step: BootstrapStep.installingUpdate)",
                                   "BootstrapState.loading(step: BootstrapStep.starting)"}));

    // Readiness is held back for exactly the splash time: at 1999 ms the notifier is still
    // loading, and at 2000 it is ready.
    fake.clock.advance(1999ms);
    EXPECT_FALSE(notifier.status().isReady());
    fake.clock.advance(1ms);
    ASSERT_TRUE(notifier.status().isReady());
    EXPECT_EQ(describe(notifier.status()), "BootstrapState.ready(isAuthenticated: true)");
}

TEST(BootstrapNotifierTest, WithoutAnUpdateGoesFromLoadingStraightToReady)
{
    FakeStartup fake;
    BootstrapNotifier notifier(fake.services());
    QStringList states;
    QObject::connect(&notifier, &BootstrapNotifier::changed, [&] { states << describe(notifier.status()); });
    notifier.start();
    EXPECT_FALSE(fake.log.contains("update"));
    EXPECT_EQ(notifier.status().kind, BootstrapStatus::Kind::Loading);
    EXPECT_EQ(notifier.status().step(), BootstrapStep::Starting);
    fake.clock.advance(2000ms);
    // A single signal in the whole run: without an update nothing changes between the initial
    // loading state and ready.
    EXPECT_EQ(states, QStringList{"BootstrapState.ready(isAuthenticated: false)"});
}

TEST(BootstrapNotifierTest, FailuresStopStartUpAtOnceUnlessTheyMayBeIgnored)
{
    // Builds a new error on each call, so the cases share no error object.
    const auto failure = [] { return Result<>(Err(std::make_shared<NetworkError>())); };
    struct Case
    {
        const char* name;
        std::function<void(FakeStartup&)> arrange;
        QString expected; // before the splash time is over
        QString lastStep;
    };
    // lastStep shows how far the run came. With a session, a policy failure ends it right after
    // isSignedIn; without one, the run carries on to locale. A failed update is ignored too, and
    // leaves the step at starting.
    const Case cases[] = {
        {"backend fails", [&](FakeStartup& f) { f.backend = failure(); }, "failure NetworkError", "backend"},
        {"policy fails with a session",
         [&](FakeStartup& f) {
             f.policy = failure();
             f.signedIn = true;
         },
         "failure NetworkError", "isSignedIn"},
        {"locale fails", [&](FakeStartup& f) { f.locale = failure(); }, "failure NetworkError", "locale"},
        {"policy fails without a session", [&](FakeStartup& f) { f.policy = failure(); }, "loading", "locale"},
        {"update fails",
         [&](FakeStartup& f) {
             f.updatesEnabled = true;
             f.update = failure();
             // Only the check is reported, as when an update fails before its download.
             f.updateSteps = {BootstrapStep::CheckingUpdate};
         },
         "BootstrapState.loading(step: BootstrapStep.starting)", "update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fake, so the clock starts at 0 and the log is empty.
        FakeStartup fake;
        c.arrange(fake);
        BootstrapNotifier notifier(fake.services());
        notifier.start();
        EXPECT_EQ(describe(notifier.status()), c.expected);
        EXPECT_EQ(fake.log.last(), c.lastStep);
        // An ignored failure must still lead to ready once the splash time is over; a fatal one
        // has already reached its end state.
        if (notifier.status().kind != BootstrapStatus::Kind::Failure) {
            fake.clock.advance(2000ms);
            EXPECT_TRUE(notifier.status().isReady());
        }
    }
}

TEST(BootstrapNotifierTest, IgnoredPolicyFailureIsLoggedOnce)
{
    FakeStartup fake;
    fake.policy = Err(std::make_shared<UnexpectedError>(QStringLiteral("bad remember-me value")));
    // The logger is shared by the whole process, so the test counts from what is already there and
    // does not expect an empty history.
    const auto before = appLogger().history().size();
    BootstrapNotifier notifier(fake.services());
    notifier.start();
    fake.clock.advance(2000ms);
    const auto history = appLogger().history();
    ASSERT_EQ(history.size(), before + 1);
    EXPECT_EQ(history.last().level, LogLevel::Error);
    EXPECT_TRUE(history.last().message.contains("bad remember-me value")) << history.last().message.toStdString();
    EXPECT_EQ(describe(notifier.status()), "BootstrapState.ready(isAuthenticated: false)");
}

TEST(BootstrapNotifierTest, DisposedRunStopsWithoutTouchingAnything)
{
    // The fake and the gate are declared before the notifier and outlive it, because both are
    // still used after it is destroyed.
    FakeStartup fake;
    Gate gate;
    fake.backendGate = &gate;
    auto notifier = std::make_unique<BootstrapNotifier>(fake.services());
    notifier->start();
    EXPECT_EQ(fake.log, (QStringList{"splash started", "backend"}));
    // At this point two coroutines are suspended, one at the gate and one on the clock.
    notifier.reset();

    gate.release();
    fake.clock.advance(2000ms);
    // The entry "splash over" comes from the fake's own coroutine, which still finishes. The
    // absence of "sweep" and of everything after it shows that the notifier's run did not
    // continue.
    EXPECT_EQ(fake.log, (QStringList{"splash started", "backend", "splash over"}));
}

TEST(BootstrapNotifierTest, UnexpectedFailuresBecomeBootstrapUnexpectedError)
{
    FakeStartup fake;
    BootstrapServices services = fake.services();
    services.applyRememberMePolicy = []() -> QCoro::Task<Result<>> {
        throw std::runtime_error("policy blew up");
        // Never reached, but co_return makes the lambda a coroutine: the exception is then stored
        // in the task and surfaces where the task is awaited, not at the call.
        co_return Result<>();
    };
    BootstrapNotifier notifier(services);
    notifier.start();
    ASSERT_EQ(notifier.status().kind, BootstrapStatus::Kind::Failure);
    EXPECT_EQ(notifier.status().error->className(), "BootstrapUnexpectedError");
    EXPECT_EQ(notifier.status().error->displayMessage(),
              "Spróbuj ponownie. Jeśli problem się powtarza, skontaktuj się z pomocą techniczną.");
    EXPECT_TRUE(notifier.status().error->technicalMessage().contains("policy blew up"));
}

TEST(BootstrapNotifierTest, StartupGuardsKeepNetworkTimeoutAndFileErrors)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        const char* expected;
    };
    // The first three exceptions each map to an error class of their own, an unknown one becomes
    // BootstrapUnexpectedError, and a thrown application error keeps its class.
    const Case cases[] = {
        {"socket", [] { throw backend::SocketException("connection refused"); }, "NetworkError"},
        {"time-out", [] { throw async::TimeoutException(1000ms); }, "TimeoutError"},
        {"file", [] { throw FileSystemException("denied", QStringLiteral("/x")); }, "FileAccessError"},
        {"other", [] { throw std::logic_error("odd"); }, "BootstrapUnexpectedError"},
        {"app error", [] { throw UnauthorizedError(); }, "UnauthorizedError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This preflight does nothing and succeeds, so the failure can come only from the
        // runtime's second argument.
        PreferencesPreflight preflight([]() -> QCoro::Task<> { co_return; }, {}, [] { return QString(); });
        DesktopBootstrapRuntime runtime(preflight, [thrower = c.thrower]() -> QCoro::Task<> {
            thrower();
            co_return;
        });
        const Result<> result = async::blockingWait(runtime.initializeBackend());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error()->className(), c.expected);
    }
}

TEST(BootstrapNotifierTest, DesktopRuntimeWaitsTwoSecondsOnItsClock)
{
    FakeClock clock;
    PreferencesPreflight preflight([]() -> QCoro::Task<> { co_return; }, {}, [] { return QString(); });
    // The third argument replaces the runtime's way of sleeping, which puts its splash wait under
    // the test's clock.
    DesktopBootstrapRuntime runtime(
        preflight, []() -> QCoro::Task<> { co_return; },
        [&clock](std::chrono::milliseconds d) { return clock.sleep(d); });
    bool done = false;
    // Named, so the captures outlive the statement: the coroutine resumes after it.
    const auto waitForSplash = [&]() -> QCoro::Task<> {
        co_await runtime.waitForMinimumSplash();
        done = true;
    };
    // Starts at once and runs up to the sleep, so the deadline of 2000 ms is set before the clock
    // first moves.
    auto waiting = waitForSplash();
    clock.advance(1999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
    EXPECT_TRUE(async::blockingWait(runtime.initializeLocale()));
}

} // namespace
