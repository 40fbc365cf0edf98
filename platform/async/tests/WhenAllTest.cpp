/*
 * Uses tasks of different delays to show that whenAll's results follow list order and not
 * finishing order, that a failure waits for the rest, and that an empty list is accepted.
 */
#include "veskar/async/Sleep.h"
#include "veskar/async/WhenAll.h"

#include <QCoroTask>

#include "veskar/async/BlockingWait.h"

#include <gtest/gtest.h>

#include <stdexcept>

using veskar::async::blockingWait;
using namespace std::chrono_literals;
using veskar::async::whenAll;

namespace {

QCoro::Task<int> after(std::chrono::milliseconds delay, int value, int* finished)
{
    co_await veskar::async::sleep(delay);
    // Counted before the throw, so failed tasks are included.
    ++*finished;
    if (value < 0)
        throw std::domain_error("negative");
    co_return value;
}

} // namespace

TEST(WhenAllTest, GivesValuesInTaskOrderWhateverTheFinishingOrder)
{
    int finished = 0;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(after(30ms, 1, &finished));
    tasks.push_back(after(1ms, 2, &finished));
    tasks.push_back(after(15ms, 3, &finished));
    // The tasks finish as 2, 3, 1, after 1, 15 and 30 ms.
    EXPECT_EQ(blockingWait(whenAll(std::move(tasks))), (std::vector<int>{1, 2, 3}));
}

TEST(WhenAllTest, ThrowsTheFirstFailureOnlyAfterAllEnded)
{
    int finished = 0;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(after(1ms, -1, &finished));
    tasks.push_back(after(40ms, 2, &finished));
    EXPECT_THROW(blockingWait(whenAll(std::move(tasks))), std::domain_error);
    // The failure comes after 1 ms, yet whenAll goes on to await the 40 ms task, so both are
    // counted.
    EXPECT_EQ(finished, 2);
}

TEST(WhenAllTest, EmptyListEndsAtOnce)
{
    // Nothing suspends here, so blockingWait returns without entering its loop.
    EXPECT_TRUE(blockingWait(whenAll(std::vector<QCoro::Task<int>>{})).empty());
}
