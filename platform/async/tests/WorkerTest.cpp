/*
 * Checks that runOnWorker runs its function on another thread, resumes the caller on the original
 * one, and brings back values and exceptions intact.
 */
#include "veskar/async/Worker.h"

#include <QThread>

#include "veskar/async/BlockingWait.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using veskar::async::blockingWait;
using veskar::async::runOnWorker;

namespace {

// The extra field would be lost if only the base type or the text were carried across.
class ParseError : public std::runtime_error
{
public:
    ParseError(int at)
        : std::runtime_error("parse error")
        , line(at)
    {
    }
    int line;
};

} // namespace

TEST(WorkerTest, RunsOffTheCallingThreadAndResumesOnIt)
{
    QThread* const caller = QThread::currentThread();
    QThread* ranOn = nullptr;
    QThread* resumedOn = nullptr;
    auto run = [&]() -> QCoro::Task<int> {
        const int value = co_await runOnWorker([&ranOn] {
            ranOn = QThread::currentThread();
            return 6 * 7;
        });
        resumedOn = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(blockingWait(run()), 42);
    EXPECT_NE(ranOn, caller);
    EXPECT_EQ(resumedOn, caller);
}

TEST(WorkerTest, CarriesTheExceptionBackWithItsTypeAndFields)
{
    try {
        blockingWait(runOnWorker([]() -> int { throw ParseError(12); }));
        FAIL() << "expected ParseError";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.line, 12);
    }
}

TEST(WorkerTest, MoveOnlyValuesAndVoidFunctionsWork)
{
    // A unique_ptr cannot be copied, so the value has to be moved all the way back from the
    // worker.
    auto owned = blockingWait(runOnWorker([] { return std::make_unique<int>(5); }));
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 5);

    int touched = 0;
    // Capturing a local by reference works here because blockingWait returns only after the
    // function has ended.
    blockingWait(runOnWorker([&touched] { touched = 1; }));
    EXPECT_EQ(touched, 1);
}
