/*
 * Checks guard(), which runs a task or a callable and turns what it throws into an error result
 * that is also logged, and getOrThrow(), which goes the other way. Most cases throw a chosen
 * exception through thrower() and throwing(), wait for the guarded task with blockingWait(), and
 * then inspect the error's class, details and cause. LogCapture picks out of the shared
 * application logger the records that one case added. An AppError keeps its identity, a mapper
 * from the options comes next, and the generic mapping is the last resort.
 */
#include "core/Guard.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/io/FileSystemException.h>
#include <veskar/io/SocketException.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

using namespace veskar;
using namespace std::chrono_literals;
using veskar::async::blockingWait;

namespace {

// An error kind that the generic mapping cannot produce, so finding it in a result proves that the
// thrown error itself came through.
class ScanLimitError : public AppError
{
    VESKAR_APP_ERROR(ScanLimitError)
public:
    QString displayMessage() const override { return QStringLiteral("Za dużo stron"); }
    std::optional<QString> details() const override { return QStringLiteral("limit: 62"); }
};

// The function is taken by value and so lives in the coroutine frame, where it is still valid
// after the await. The exception leaves through the task and not through the call that makes it.
QCoro::Task<int> throwing(std::function<void()> thrower)
{
    co_await async::sleep(0ms);
    thrower();
    co_return 0;
}

// Records logged while the test runs (the test process writes no file: UI_TEST_RUN is set).
class LogCapture
{
public:
    LogCapture()
        : m_before(appLogger().history().size())
    {
    }
    // The count taken at construction serves as the index of the first new record. This holds
    // while the shared history stays below its limit, because dropping old records would shift the
    // index.
    QList<LogRecord> records() const { return appLogger().history().mid(m_before); }

private:
    qsizetype m_before;
};

template<typename E>
std::function<void()> thrower(E e)
{
    // The closure owns a copy of the exception and throws it with static type E, so handlers for
    // that exact type match.
    return [e] { throw e; };
}

} // namespace

TEST(GuardTest, ForeignFailuresMapToGenericKinds)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        QString className;
        // Details as a user could be shown them; nullopt means that the error must have none.
        std::optional<QString> details;
        // An empty text means that the technical message is not compared for this case.
        QString technical;
    };
    // A path is reported as details only when the exception carries one: "/x/y.png" becomes "path:
    // /x/y.png", and without it there are none. The last two rows cover an exception with no kind
    // of its own and a thrown int, which is no std::exception at all.
    const Case cases[] = {
        {"socket", thrower(SocketException("Connection refused")), "NetworkError", std::nullopt,
         "NetworkError\ncause: SocketException: Connection refused"},
        {"time-out", thrower(async::TimeoutException(15s)), "TimeoutError", std::nullopt, ""},
        {"file without path", thrower(FileSystemException("Cannot open file")), "FileAccessError", std::nullopt,
         "FileAccessError\ncause: FileSystemException: Cannot open file"},
        {"file with path", thrower(FileSystemException("Cannot open file", QString("/x/y.png"))), "FileAccessError",
         QString("path: /x/y.png"), ""},
        {"std::filesystem", thrower(std::filesystem::filesystem_error("rename", "/a/b", std::error_code())),
         "FileAccessError", QString("path: /a/b"), ""},
        {"anything else", thrower(std::out_of_range("index")), "UnexpectedError", std::nullopt,
         "UnexpectedError\ncause: index"},
        {"not an exception", [] { throw 42; }, "UnexpectedError", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so the count of one record below concerns this row alone.
        LogCapture log;
        const auto result = blockingWait(guard(throwing(c.thrower), "scanner/analyze"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error()->className(), c.className);
        EXPECT_EQ(result.error()->details(), c.details);
        // The original failure stays reachable even when it was a plain int.
        EXPECT_TRUE(result.error()->cause());
        if (!c.technical.isEmpty()) {
            EXPECT_EQ(result.error()->technicalMessage(), c.technical);
        }

        // Logged once, at error level, with the label as message, the failure and the catch's stack.
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].level, LogLevel::Error);
        EXPECT_EQ(records[0].message, "scanner/analyze");
        const QString text = records[0].text();
        // Describing the result's own cause ties the logged failure to the returned one; the stack
        // must hold at least a frame #0.
        EXPECT_TRUE(text.contains("| scanner/analyze\n" + describeException(result.error()->cause())
                                  + "\nStackTrace: #0 "))
            << text.toStdString();
    }
}

TEST(GuardTest, AppErrorPassesThroughUnmappedAndIsLoggedWithItsLabel)
{
    LogCapture log;
    int mapperCalls = 0;
    GuardOptions options;
    // Would replace the error with an UnexpectedError if it were asked, so both the class name and
    // the counter show that it was not.
    options.mapError = [&](const std::exception_ptr&, const StackTrace&) {
        ++mapperCalls;
        return AppErrorPtr(std::make_shared<UnexpectedError>());
    };
    const auto result = blockingWait(guard(throwing(thrower(ScanLimitError())), "scanner/analyze", options));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->className(), "ScanLimitError");
    EXPECT_EQ(mapperCalls, 0);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1);
    // The label is put before the display message, and the details follow in parentheses.
    EXPECT_EQ(records[0].message, "scanner/analyze: Za dużo stron (limit: 62)");
}

TEST(GuardTest, MapperDecidesFirstAndMayDecline)
{
    GuardOptions options;
    // Rethrowing is how a mapper learns the type behind an exception_ptr. A null return means that
    // it has no opinion and leaves the failure to the generic mapping.
    options.mapError = [](const std::exception_ptr& error, const StackTrace& stack) -> AppErrorPtr {
        try {
            std::rethrow_exception(error);
        } catch (const std::out_of_range&) {
            return std::make_shared<ServerError>("mapped", error, stack);
        } catch (...) {
            return nullptr;
        }
    };
    // Without the mapper an out_of_range would become an UnexpectedError, so ServerError can only
    // come from it.
    const auto mapped = blockingWait(guard(throwing(thrower(std::out_of_range("x"))), "t/mapped", options));
    EXPECT_EQ(mapped.error()->className(), "ServerError");
    const auto declined = blockingWait(guard(throwing(thrower(SocketException("x"))), "t/declined", options));
    EXPECT_EQ(declined.error()->className(), "NetworkError");
}

TEST(GuardTest, SuccessGivesOkAndLogsNothing)
{
    LogCapture log;
    // A callable is accepted in place of a ready task; guard calls it to get the task.
    const auto value = blockingWait(guard([]() -> QCoro::Task<int> { co_return 7; }, "t/value"));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
    const auto done = blockingWait(guard([]() -> QCoro::Task<> { co_return; }, "t/void"));
    EXPECT_TRUE(done);
    EXPECT_TRUE(log.records().isEmpty());
}

TEST(GuardTest, CallableThatThrowsBeforeMakingItsTaskIsCaught)
{
    // With no co_await or co_return in it this lambda is an ordinary function, so it throws during
    // the call and no task ever exists to carry the exception.
    auto body = []() -> QCoro::Task<int> { throw SocketException("no route"); };
    const auto result = blockingWait(guard(body, "t/early"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->className(), "NetworkError");
}

TEST(GuardTest, TimeLimitGivesTransientTimeoutErrorAndTheBodyRunsOn)
{
    // The body ends only when released, so a loaded machine cannot let it finish inside the limit.
    auto release = std::make_shared<bool>(false);
    auto finished = std::make_shared<bool>(false);
    // Captures of a coroutine lambda live in the closure object and not in the coroutine frame, so
    // reading them after a suspension needs the closure to be alive still.
    auto body = [release, finished, captured = std::make_shared<int>(5)]() -> QCoro::Task<int> {
        while (!*release)
            co_await async::sleep(5ms);
        *finished = *captured == 5; // touches its own captures after the waiter gave up
        co_return 1;
    };
    GuardOptions options;
    options.timeout = 10ms;
    const auto result = blockingWait(guard(body, "t/timeout", options));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->className(), "TimeoutError");
    EXPECT_EQ(result.error()->displayMessage(), "Operacja trwała zbyt długo");
    EXPECT_TRUE(result.error()->isTransient());
    // The body is still polling here, because release has not been set.
    EXPECT_FALSE(*finished);
    *release = true;
    // Waits in steps of 10 ms, at most 500 of them or about 5 seconds, and stops as soon as the
    // body has finished.
    for (int i = 0; i < 500 && !*finished; ++i)
        blockingWait(async::sleep(10ms));
    EXPECT_TRUE(*finished);
}

TEST(GuardTest, GetOrThrowGivesTheValueOrThrowsTheError)
{
    auto okResult = []() -> QCoro::Task<Result<int>> { co_return Ok(3); };
    EXPECT_EQ(blockingWait(getOrThrow(okResult())), 3);

    auto errResult = []() -> QCoro::Task<Result<int>> { co_return Err(std::make_shared<NetworkError>()); };
    // The stored error is thrown with its own type, so callers can catch NetworkError and not just
    // the AppError base.
    EXPECT_THROW(blockingWait(getOrThrow(errResult())), NetworkError);

    // Inside a guard the rethrown error comes back as it was.
    const auto nested = blockingWait(guard(getOrThrow(errResult()), "t/nested"));
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error()->className(), "NetworkError");
}
