// The print batch reply checks and error mapping, through an injected database function call.
#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/SupabasePrintingRepositories.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>
#include <veskar/backend/BackendFailures.h>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;
using nlohmann::ordered_json;

namespace {

// Used both as the requested batch and as the default uid of a reply, so a reply built without a
// uid matches the request.
const QString kBatch = QStringLiteral("5b1f6c1e-4f53-4b0f-9d1e-2f2c8f0a7d11");

// The count is a JSON value and not an int, so that a case can send 2.0, 2.9, 1e20 or text. The
// template is fixed to the one that fetch asks for.
ordered_json reply(ordered_json copies, ordered_json count = 2, std::string uid = kBatch.toStdString())
{
    return {{"uid", uid}, {"template_short_uid", "T1"}, {"copies_count", count}, {"copies", copies}};
}

// The index is a JSON value for the same reason: fractions and huge numbers have to reach the
// reply check unchanged.
ordered_json copy(const char* uid, ordered_json index)
{
    return {{"uid", uid}, {"copy_index", index}};
}

// Runs one request to its end. The repository is a local, which works because the blocking wait
// returns before it is destroyed.
Result<PrintBatch> fetch(SupabasePrintBatchRepository::RpcFunction rpc, int copies = 2,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    SupabasePrintBatchRepository repository(std::move(rpc), timeout);
    return async::blockingWait(repository.fetchOrCreate(kBatch, copies, QStringLiteral("T1")));
}

// The value is captured by copy and copied again into the result, so the function does not depend
// on the caller's object.
SupabasePrintBatchRepository::RpcFunction answering(ordered_json value)
{
    return [value](QString, ordered_json) -> QCoro::Task<ordered_json> { co_return ordered_json(value); };
}

SupabasePrintBatchRepository::RpcFunction failing(QString code)
{
    // The co_return after the throw makes this a coroutine, so the exception reaches the
    // repository when it awaits the task, as with a real call.
    return [code](QString, ordered_json) -> QCoro::Task<ordered_json> {
        throw backend::PostgrestException(code, QStringLiteral("refused"));
        co_return ordered_json();
    };
}

// Accepts a null error and gives empty text, so it can be used in the message of a check on a
// result that should be ok.
QString causeText(const AppErrorPtr& error)
{
    return error ? error->technicalMessage() : QString();
}

} // namespace

// ordered_json keeps keys in insertion order, so comparing the dumped text checks the order of the
// parameters as well as their values. The plain json type would sort them.
TEST(PrintBatchRepositoryTest, SendsTheThreeParametersInOrder)
{
    QString called;
    ordered_json sent;
    // The captured locals outlive the coroutine because fetch blocks until the reply has been
    // handled.
    auto rpc = [&](QString function, ordered_json params) -> QCoro::Task<ordered_json> {
        called = function;
        sent = params;
        co_return reply({copy("a", 0), copy("b", 1)});
    };
    const auto batch = fetch(rpc);
    ASSERT_TRUE(batch.isOk()) << causeText(batch.error()).toStdString();
    EXPECT_EQ(called, QStringLiteral("create_linked_print_batch"));
    EXPECT_EQ(sent.dump(),
              R"({"p_batch_uid":")" + kBatch.toStdString() + R"(","p_template_short_uid":"T1","p_copies_count":2})");
    EXPECT_EQ(batch->copies, (QList<SurveyCopy>{{QStringLiteral("a"), 0}, {QStringLiteral("b"), 1}}));
    EXPECT_EQ(batch->uid, kBatch);
}

// Numbers are cut to whole ones before the comparison: a count of 2.9 becomes 2 and an index of
// 1.7 becomes 1, both as requested. Text is not converted, so "2" is refused.
TEST(PrintBatchRepositoryTest, RepliesAreCheckedAgainstTheRequest)
{
    const char* mismatch = "Print batch response does not match request";
    const char* unordered = "Invalid or unordered survey copies";
    struct Case
    {
        const char* name;
        ordered_json value;
        const char* failure; // null: accepted
    };
    // Copies that arrive as 1, 0 are refused and not sorted. Copies with right indexes but a
    // repeated uid are refused too. The value 1e20 fits no 64-bit integer, so it has to be
    // rejected before any conversion.
    const Case cases[] = {
        {"count as 2.0", reply({copy("a", 0), copy("b", 1)}, 2.0), nullptr},
        {"count 2.9 truncates", reply({copy("a", 0), copy("b", 1.7)}, 2.9), nullptr},
        {"duplicate copy uids", reply({copy("a", 0), copy("a", 1)}), mismatch},
        {"copies in the order 1, 0", reply({copy("a", 1), copy("b", 0)}), unordered},
        {"another batch uid", reply({copy("a", 0), copy("b", 1)}, 2, "6b1f6c1e-4f53-4b0f-9d1e-2f2c8f0a7d11"), mismatch},
        {"count 1e20", reply({copy("a", 0), copy("b", 1)}, 1e20), mismatch},
        {"copy index 1e20", reply({copy("a", 0), copy("b", 1e20)}), unordered},
        {"count says 3", reply({copy("a", 0), copy("b", 1)}, 3), mismatch},
        {"one copy too few", reply({copy("a", 0)}), mismatch},
        {"empty copy uid", reply({copy("a", 0), copy("", 1)}), unordered},
        {"count as text", reply({copy("a", 0), copy("b", 1)}, "2"), "not a number"},
        {"not an object", ordered_json::array(), "not an object"},
        {"copies missing",
         ordered_json{{"uid", kBatch.toStdString()}, {"template_short_uid", "T1"}, {"copies_count", 2}},
         "lacks \"copies\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = fetch(answering(c.value));
        if (!c.failure) {
            EXPECT_TRUE(result.isOk()) << causeText(result.error()).toStdString();
            continue;
        }
        ASSERT_FALSE(result.isOk());
        // A reply that fails a check is reported as unexpected, whichever check it was; the reason
        // is in the technical text.
        EXPECT_EQ(result.error()->className(), QStringLiteral("UnexpectedError"));
        EXPECT_TRUE(causeText(result.error()).contains(QLatin1String(c.failure)))
            << causeText(result.error()).toStdString();
    }
}

// Three codes become a rejected batch with a message of their own. PGRST301 becomes an expired
// session, and 23505 ends as a server error that shows the code in its text.
TEST(PrintBatchRepositoryTest, BackendCodesMapToTheirErrors)
{
    struct Case
    {
        const char* code;
        const char* kind;
        const char* text;
    };
    const Case cases[] = {
        {"42501", "PrintBatchRejectedError",
         "Brak dostępu do wybranej ankiety lub partii druku. Wybierz dostępną ankietę"},
        {"22023", "PrintBatchRejectedError", "Nie można przygotować partii druku z wybranymi danymi."},
        {"PGRST202", "PrintBatchRejectedError", "Funkcja przygotowania partii druku jest niedostępna w bazie danych."},
        {"PGRST301", "UnauthorizedError", "Sesja wygasła."},
        {"23505", "ServerError", "Błąd serwera (23505)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto result = fetch(failing(QString::fromLatin1(c.code)));
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error()->className(), QLatin1String(c.kind));
        // Compares the beginning alone, so a message may go on after the listed text.
        EXPECT_TRUE(result.error()->displayMessage().startsWith(QString::fromUtf8(c.text)))
            << result.error()->displayMessage().toStdString();
        // A rejection hides the backend's wording from the user, so the code in the details and
        // the kept cause are what remains for diagnosis.
        if (QLatin1String(c.kind) == QLatin1String("PrintBatchRejectedError")) {
            EXPECT_EQ(result.error()->details(), QStringLiteral("code: ") + QLatin1String(c.code));
            EXPECT_TRUE(result.error()->cause());
        }
    }
}

TEST(PrintBatchRepositoryTest, NoReplyWithinTheLimitIsATimeout)
{
    // The reply itself is valid but comes after 400 ms against a limit of 50 ms, so the limit is
    // what makes the request fail. The lambda captures nothing, so resuming it later touches no
    // local of this test.
    auto slow = [](QString, ordered_json) -> QCoro::Task<ordered_json> {
        co_await async::sleep(std::chrono::milliseconds(400));
        co_return reply({copy("a", 0), copy("b", 1)});
    };
    const auto result = fetch(slow, 2, std::chrono::milliseconds(50));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error()->className(), QStringLiteral("TimeoutError"));
}

// The number given to the error appears both in the message to the user and in the details. The
// error is not transient, so it must not be treated as one that passes by itself.
TEST(PrintBatchRepositoryTest, JobFailureTextReportsTheConfirmedCopies)
{
    const PrintJobFailedError error(2);
    EXPECT_EQ(error.displayMessage(),
              QStringLiteral("Wysyłanie do drukarki zostało przerwane. Potwierdzone wysłania w tej "
                             "próbie: 2. Sprawdź drukarkę i ponów pozostałe egzemplarze"));
    EXPECT_EQ(error.details(), QStringLiteral("submittedCopies: 2"));
    EXPECT_FALSE(error.isTransient());
}
