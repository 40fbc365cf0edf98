/*
 * Runs withTimeout around bodies that finish in time, fail at once, or outlast the limit. A shared
 * Probe shows how far a body got, and later sleeps keep the event loop turning so that a body can
 * end after its waiter has gone.
 */
#include "veskar/async/Sleep.h"
#include "veskar/async/Timeout.h"

#include <QCoroTask>

#include "veskar/async/BlockingWait.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using veskar::async::blockingWait;
using namespace std::chrono_literals;
using veskar::async::sleep;
using veskar::async::TimeoutException;
using veskar::async::withTimeout;

namespace {

// What the body touches after the waiter has given up: it must still be alive.
struct Probe
{
    bool finished = false;
    int value = 0;
};

QCoro::Task<int> slowBody(std::shared_ptr<Probe> probe, std::chrono::milliseconds delay, int value)
{
    co_await sleep(delay);
    probe->finished = true;
    probe->value = value;
    co_return value;
}

QCoro::Task<int> failingBeforeSuspension()
{
    throw std::invalid_argument("bad input");
    // Makes this function a coroutine, so the throw is stored in the task instead of leaving the
    // call.
    co_return 0;
}

QCoro::Task<int> failingLate(std::shared_ptr<Probe> probe)
{
    co_await sleep(40ms);
    probe->finished = true;
    throw std::runtime_error("late failure");
}

QCoro::Task<> never()
{
    co_await sleep(24h);
}

} // namespace

TEST(TimeoutTest, BodyThatEndsInTimeGivesItsValue)
{
    auto probe = std::make_shared<Probe>();
    EXPECT_EQ(blockingWait(withTimeout(slowBody(probe, 5ms, 7), 5s)), 7);
    EXPECT_TRUE(probe->finished);
}

TEST(TimeoutTest, FailureBeforeFirstSuspensionKeepsItsType)
{
    // The body has settled before withTimeout checks it, so no timer is created.
    EXPECT_THROW(blockingWait(withTimeout(failingBeforeSuspension(), 5s)), std::invalid_argument);
}

TEST(TimeoutTest, TimeOutStopsOnlyTheWaitingAndDropsTheLateValue)
{
    auto probe = std::make_shared<Probe>();
    // Kept in a named variable because the coroutine reads probe from the closure, which must live
    // until the coroutine ends.
    auto waiter = [probe]() -> QCoro::Task<int> {
        try {
            co_return co_await withTimeout(slowBody(probe, 80ms, 42), 10ms);
        } catch (const TimeoutException& e) {
            EXPECT_EQ(e.limit(), 10ms);
            EXPECT_FALSE(probe->finished);
            co_return -1;
        }
    };
    EXPECT_EQ(blockingWait(waiter()), -1);

    // The body runs on and completes; nobody receives its value and nothing crashes.
    blockingWait(sleep(150ms));
    // About 160 ms have passed by now, twice the body's 80 ms.
    EXPECT_TRUE(probe->finished);
    EXPECT_EQ(probe->value, 42);
}

TEST(TimeoutTest, LateFailureOfATimedOutBodyIsDropped)
{
    auto probe = std::make_shared<Probe>();
    EXPECT_THROW(blockingWait(withTimeout(failingLate(probe), 5ms)), TimeoutException);
    // Outlasts the body's 40 ms, so the late throw happens while the loop runs.
    blockingWait(sleep(100ms));
    EXPECT_TRUE(probe->finished);
}

TEST(TimeoutTest, BodyThatNeverEndsTimesOut)
{
    EXPECT_THROW(blockingWait(withTimeout(never(), 20ms)), TimeoutException);
}
