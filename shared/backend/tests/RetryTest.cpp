/*
 * Checks withRetry by running operations that fail a known number of times and comparing the
 * counts. The operations count their runs in a captured integer, the local predicates count how
 * often they are asked, and Waits replaces the delay function so that delays are recorded without
 * sleeping. blockingWait drives each coroutine to its end and lets its exception reach the test.
 */
#include "shared/backend/BackendGuard.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendFailures.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace veskar;
using namespace std::chrono_literals;
using veskar::async::blockingWait;

namespace {

// Carries the run number, so a test can tell which attempt's exception came out. Its base class is
// what makes isTransientException accept it.
class NumberedFailure : public backend::SocketException
{
public:
    explicit NumberedFailure(int number)
        : backend::SocketException("attempt")
        , attempt(number)
    {
    }
    int attempt;
};

// Must outlive the retry it serves, because the wait function captures this and appends to delays.
struct Waits
{
    std::vector<std::chrono::milliseconds> delays;
    RetryOptions options(int maxAttempts = 3)
    {
        RetryOptions o;
        o.maxAttempts = maxAttempts;
        o.wait = [this](std::chrono::milliseconds delay) -> QCoro::Task<> {
            delays.push_back(delay);
            co_return;
        };
        return o;
    }
};

} // namespace

TEST(RetryTest, RetriesTransientFailuresWithGrowingWaitsAndRethrowsTheLast)
{
    Waits waits;
    int runs = 0;
    auto operation = [&runs]() -> QCoro::Task<int> {
        ++runs;
        throw NumberedFailure(runs);
        // Not reached, but it makes the lambda a coroutine, so the exception travels through the
        // task.
        co_return 0;
    };
    try {
        blockingWait(withRetry(operation, &isTransientException, waits.options()));
        FAIL() << "expected a failure";
    } catch (const NumberedFailure& e) {
        EXPECT_EQ(e.attempt, 3);
    }
    EXPECT_EQ(runs, 3);
    // Three attempts have two gaps between them, and the delay doubles from 100 ms to 200 ms. No
    // wait follows the last failure.
    EXPECT_EQ(waits.delays, (std::vector<std::chrono::milliseconds>{100ms, 200ms}));

    Waits longer;
    // The same operation is used again, so its shared counter starts over.
    runs = 0;
    EXPECT_THROW(blockingWait(withRetry(operation, &isTransientException, longer.options(5))), NumberedFailure);
    EXPECT_EQ(longer.delays, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms, 800ms}));
}

TEST(RetryTest, RefusingPredicateRethrowsAfterTheFirstRunWithoutWaiting)
{
    Waits waits;
    int runs = 0;
    int asked = 0;
    auto operation = [&runs]() -> QCoro::Task<> {
        ++runs;
        throw std::invalid_argument("bad");
        co_return;
    };
    auto refuse = [&asked](const std::exception_ptr&) {
        ++asked;
        return false;
    };
    EXPECT_THROW(blockingWait(withRetry(operation, refuse, waits.options())), std::invalid_argument);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(waits.delays.empty());
}

TEST(RetryTest, PredicateIsNotAskedAfterTheLastAttemptAndSuccessEndsAtOnce)
{
    Waits waits;
    int runs = 0;
    int asked = 0;
    auto operation = [&runs]() -> QCoro::Task<QString> {
        if (++runs < 2)
            throw backend::SocketException("flaky");
        co_return QStringLiteral("done");
    };
    auto always = [&asked](const std::exception_ptr&) {
        ++asked;
        return true;
    };
    EXPECT_EQ(blockingWait(withRetry(operation, always, waits.options())), "done");
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(asked, 1);

    // Two attempts only raise the counter to -9 and -8, both still below 2.
    runs = -10; // fails every time
    asked = 0;
    EXPECT_THROW(blockingWait(withRetry(operation, always, waits.options(2))), backend::SocketException);
    // Two failures but one question: after the last attempt the answer could change nothing.
    EXPECT_EQ(asked, 1);
}

TEST(RetryTest, NoAttemptsIsAStateFailure)
{
    int runs = 0;
    auto operation = [&runs]() -> QCoro::Task<int> { co_return ++runs; };
    // Zero and a negative count must behave alike, with the operation not started at all.
    for (int attempts : {0, -1}) {
        SCOPED_TRACE(attempts);
        try {
            blockingWait(withRetry(operation, &isTransientException, RetryOptions{attempts, {}}));
            FAIL() << "expected a failure";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "withRetry: operation was never attempted");
        }
    }
    EXPECT_EQ(runs, 0);
}

TEST(RetryTest, DefaultWaitIsRealTime)
{
    int runs = 0;
    auto operation = [&runs]() -> QCoro::Task<int> {
        if (++runs < 2)
            throw backend::SocketException("flaky");
        co_return runs;
    };
    // No options are passed, so the built-in wait runs between the two attempts.
    EXPECT_EQ(blockingWait(withRetry(operation, &isTransientException)), 2);
}
