/*
 * Checks the limit, the arrival order and the permit count, using jobs that record their start and
 * the highest number running together.
 */
#include "veskar/async/AsyncSemaphore.h"
#include "veskar/async/Sleep.h"
#include "veskar/async/WhenAll.h"

#include <QCoroTask>

#include "veskar/async/BlockingWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using veskar::async::blockingWait;
using namespace std::chrono_literals;
using veskar::async::AsyncSemaphore;

namespace {

struct Tally
{
    int running = 0;
    int peak = 0;
    std::vector<int> started;
};

QCoro::Task<> job(AsyncSemaphore& semaphore, Tally& tally, int id)
{
    auto permit = co_await semaphore.acquire();
    tally.started.push_back(id);
    tally.peak = std::max(tally.peak, ++tally.running);
    co_await veskar::async::sleep(10ms);
    // Lowered before the permit is destroyed at the end of the body, since that release starts the
    // next job at once; the other way round, running would reach 3.
    --tally.running;
}

} // namespace

TEST(AsyncSemaphoreTest, RunsAtMostTwoAtOnceInArrivalOrder)
{
    AsyncSemaphore semaphore(2);
    Tally tally;
    std::vector<QCoro::Task<>> jobs;
    for (int id = 0; id < 6; ++id)
        jobs.push_back(job(semaphore, tally, id));
    // Tasks run from their creation: jobs 0 and 1 took the permits, 2 to 5 are queued.
    EXPECT_EQ(semaphore.waiting(), 4);

    blockingWait(veskar::async::whenAll(std::move(jobs)));

    EXPECT_EQ(tally.peak, 2);
    EXPECT_EQ(tally.started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(semaphore.available(), 2);
    EXPECT_EQ(semaphore.waiting(), 0);
}

TEST(AsyncSemaphoreTest, PermitReleasedEarlyOrMovedCountsOnce)
{
    AsyncSemaphore semaphore(1);
    auto permit = blockingWait(semaphore.acquire());
    EXPECT_EQ(semaphore.available(), 0);
    AsyncSemaphore::Permit moved = std::move(permit);
    permit.release(); // the moved-from permit holds nothing
    EXPECT_EQ(semaphore.available(), 0);
    moved.release();
    // Repeated on purpose: a second increment would make the count 2.
    moved.release();
    EXPECT_EQ(semaphore.available(), 1);
}
