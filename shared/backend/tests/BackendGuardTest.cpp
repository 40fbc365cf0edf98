/*
 * Checks how failures thrown inside a guarded coroutine turn into application errors, and which of
 * them count as worth repeating. Table cases throw a prepared exception through guardSupabase and
 * compare the kind, the Polish user text, the details and the transient flag of the result. A
 * second table hands exception pointers straight to isTransientException, and the last test
 * compares guard with and without the backend mapping.
 */
#include "shared/backend/BackendGuard.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendFailures.h>
#include <veskar/io/FileSystemException.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace veskar;
using namespace std::chrono_literals;
using veskar::async::blockingWait;

namespace {

// Stands for an error that a feature defines itself. The backend mapping has no clause for it, and
// it must not be taken for a transient failure.
class ScanLimitError : public AppError
{
    VESKAR_APP_ERROR(ScanLimitError)
public:
    QString displayMessage() const override { return QStringLiteral("Za dużo stron"); }
    std::optional<QString> details() const override { return QStringLiteral("limit: 62"); }
};

// The sleep makes the coroutine suspend first, so the exception arises after it is resumed and
// reaches the guard through the awaited task. The callable is taken by value because it has to
// live in the coroutine frame across that suspension.
QCoro::Task<int> throwing(std::function<void()> thrower)
{
    co_await async::sleep(0ms);
    thrower();
    co_return 0;
}

// E keeps the concrete exception type, which the catch clauses of the mapping depend on; passing a
// base type would slice the object. The closure owns its copy and can throw it repeatedly.
template<typename E>
std::function<void()> thrower(E e)
{
    return [e] { throw e; };
}

} // namespace

TEST(BackendGuardTest, BackendFailuresMapThroughGuardSupabase)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        QString className;
        QString display;
        std::optional<QString> details;
        bool transient;
    };
    // The first case has no status argument, so its code alone must lead to UnauthorizedError. The
    // two 42501 cases differ in status: 401 means the session is gone, while 403 stays a
    // ServerError that shows the code. The aborted request is left unmapped and ends as
    // UnexpectedError, so it is neither shown as a lost connection nor marked transient.
    const Case cases[] = {
        {"expired token", thrower(backend::PostgrestException("PGRST301", "JWT expired")), "UnauthorizedError",
         "Sesja wygasła. Zaloguj się ponownie.", std::nullopt, false},
        {"missing token, newer code", thrower(backend::PostgrestException("PGRST302", "no token", 401)),
         "UnauthorizedError", "Sesja wygasła. Zaloguj się ponownie.", std::nullopt, false},
        {"expired token, newer code", thrower(backend::PostgrestException("PGRST303", "JWT expired", 401)),
         "UnauthorizedError", "Sesja wygasła. Zaloguj się ponownie.", std::nullopt, false},
        {"401 reply with another code", thrower(backend::PostgrestException("42501", "Invalid API key", 401)),
         "UnauthorizedError", "Sesja wygasła. Zaloguj się ponownie.", std::nullopt, false},
        {"403 reply", thrower(backend::PostgrestException("42501", "permission denied", 403)), "ServerError",
         "Błąd serwera (42501)", QString("code: 42501"), false},
        {"unique violation", thrower(backend::PostgrestException("23505", "duplicate key")), "ServerError",
         "Błąd serwera (23505)", QString("code: 23505"), false},
        {"auth", thrower(backend::AuthException("Invalid login credentials", 400)), "UnauthorizedError",
         "Sesja wygasła. Zaloguj się ponownie.", std::nullopt, false},
        {"storage", thrower(backend::StorageException("Object not found", "404")), "ServerError", "Błąd serwera (404)",
         QString("code: 404"), false},
        {"transport", thrower(backend::HttpClientException("Connection closed")), "NetworkError",
         "Brak połączenia z internetem", std::nullopt, true},
        {"aborted request", thrower(backend::RequestAbortedException("aborted")), "UnexpectedError",
         "Coś poszło nie tak", std::nullopt, false},
        {"socket", thrower(backend::SocketException("refused")), "NetworkError", "Brak połączenia z internetem",
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = blockingWait(guardSupabase(throwing(c.thrower), "Repo.fetch"));
        // The error may be read only from a failed result, so a success has to end the test here.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error()->className(), c.className);
        EXPECT_EQ(result.error()->displayMessage(), c.display);
        EXPECT_EQ(result.error()->details(), c.details);
        EXPECT_EQ(result.error()->isTransient(), c.transient);
    }
}

TEST(BackendGuardTest, TransientAreOnlyNetworkFailuresAndTimeOuts)
{
    struct Case
    {
        const char* name;
        std::exception_ptr error;
        bool transient;
    };
    // Covers raw exceptions as well as errors that are already application errors, such as
    // NetworkError. A storage failure with code 500 is not transient either: a reply from the
    // server, even a failing one, does not count as a network failure.
    const Case cases[] = {
        {"socket", std::make_exception_ptr(backend::SocketException("x")), true},
        {"http transport", std::make_exception_ptr(backend::HttpClientException("x")), true},
        {"time-out", std::make_exception_ptr(async::TimeoutException(1s)), true},
        {"network error", std::make_exception_ptr(NetworkError()), true},
        {"aborted", std::make_exception_ptr(backend::RequestAbortedException("x")), false},
        {"auth", std::make_exception_ptr(backend::AuthException("x")), false},
        {"database", std::make_exception_ptr(backend::PostgrestException("23505", "x")), false},
        {"storage", std::make_exception_ptr(backend::StorageException("x", "500")), false},
        {"file", std::make_exception_ptr(FileSystemException("x")), false},
        {"feature error", std::make_exception_ptr(ScanLimitError()), false},
        {"other", std::make_exception_ptr(std::runtime_error("x")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTransientException(c.error), c.transient);
    }
}

// The same exception goes through both guards, so the different outcome can come only from the
// mapping that guardSupabase passes in.
TEST(BackendGuardTest, PlainGuardLeavesTheHttpLayerUnmapped)
{
    // Without the backend mapping a transport failure of the HTTP layer is not a socket failure.
    const auto plain = blockingWait(guard(throwing(thrower(backend::HttpClientException("closed"))), "t/plain"));
    EXPECT_EQ(plain.error()->className(), "UnexpectedError");
    const auto mapped =
        blockingWait(guardSupabase(throwing(thrower(backend::HttpClientException("closed"))), "t/mapped"));
    EXPECT_EQ(mapped.error()->className(), "NetworkError");
}
