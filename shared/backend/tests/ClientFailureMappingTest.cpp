// The backend client's failures against the real local server, as guardSupabase maps them.

#include "LocalServer.h"

#include "shared/backend/BackendGuard.h"

#include <veskar/backend/BackendFailures.h>

#include <gtest/gtest.h>

#include <functional>

using namespace veskar::backend;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

// Provokes each failure with a real request, so the codes come from the running server and
// database and not from exceptions built by hand. This catches a client that loses the code or
// throws another type before the mapping sees it.
TEST(ClientFailureMappingTest, FailuresMapToTheirKinds)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    auto anonymous = makeClient(*server);
    // A copy of the working configuration with only the address changed, so the refused connection
    // is the sole difference. Port 1 on the local machine normally has no listener, which makes
    // the failure quick and independent of outside networks.
    BackendConfig nowhere = a->config();
    nowhere.url = QUrl(QStringLiteral("http://127.0.0.1:1"));
    auto unreachable = BackendClient::create(nowhere);

    using Body = std::function<QCoro::Task<ordered_json>()>;
    struct Case
    {
        const char* name;
        Body body;
        QString kind;
        // Empty when the expected kind is not ServerError; the check of the code is then skipped.
        QString code;
    };
    const std::vector<Case> cases = {
        {"two rows in single mode",
         [a]() {
             // single() accepts exactly one row, so this case needs an account that owns more than
             // one.
             return a->from(QStringLiteral("JOS"))
                 .select()
                 .eq(QStringLiteral("user_uid"), QString::fromLatin1(kAccountA.id))
                 .single()
                 .execute();
         },
         QStringLiteral("ServerError"), QStringLiteral("PGRST116")},
        {"unknown column", [a]() { return a->from(QStringLiteral("JOS")).select(QStringLiteral("nope")).execute(); },
         QStringLiteral("ServerError"), QStringLiteral("42703")},
        {"malformed uuid",
         [a]() {
             // The text cannot be converted to a uuid, so the database itself rejects the filter
             // value with 22P02.
             return a->from(QStringLiteral("JOS")).select().eq(QStringLiteral("uid"), QStringLiteral("x&y")).execute();
         },
         QStringLiteral("ServerError"), QStringLiteral("22P02")},
        {"unknown function", [a]() { return a->rpc(QStringLiteral("no_such_function")); },
         QStringLiteral("ServerError"), QStringLiteral("PGRST202")},
        {"duplicate unit",
         [a]() {
             // P0001 is the code of an exception raised by a database function, unlike 23505,
             // which a unique constraint would give.
             return a->rpc(QStringLiteral("insert_jos"), {{"p_user_uid", kAccountA.id}, {"p_name", "bez JEDNOSTKI"}});
         },
         QStringLiteral("ServerError"), QStringLiteral("P0001")},
        {"function as anonymous", [anonymous]() { return anonymous->rpc(QStringLiteral("get_next_short_uid")); },
         QStringLiteral("UnauthorizedError"), QString()},
        {"storage object missing",
         [a]() -> QCoro::Task<ordered_json> {
             // The download result is dropped and an empty JSON value returned so that the lambda
             // fits Body; the download is expected to throw before that.
             const QString key = QStringLiteral("nobody/hospital_logo.png");
             co_await a->storage(QStringLiteral("Users")).download(key);
             co_return ordered_json();
         },
         QStringLiteral("ServerError"), QStringLiteral("404")},
        {"connection refused", [unreachable]() { return unreachable->from(QStringLiteral("JOS")).select().execute(); },
         QStringLiteral("NetworkError"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = wait(veskar::guardSupabase(c.body, QStringLiteral("test")));
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error()->className(), c.kind) << result.error()->technicalMessage().toStdString();
        if (!c.code.isEmpty()) {
            // The code belongs to ServerError and not to the common error type, hence the cast.
            // The assertion stops the test before a null pointer is used.
            const auto* serverError = dynamic_cast<const veskar::ServerError*>(result.error().get());
            ASSERT_NE(serverError, nullptr);
            EXPECT_EQ(serverError->code(), c.code);
        }
        // Technical messages are meant for diagnosis and may be copied elsewhere, so neither the
        // access token nor the API key may appear in them, whatever the failure.
        const QString technical = result.error()->technicalMessage();
        EXPECT_FALSE(technical.contains(a->currentSession()->accessToken));
        EXPECT_FALSE(technical.contains(a->config().anonKey));
    }
}

TEST(ClientFailureMappingTest, AnAbortedRequestIsNotANetworkFailure)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    // The request has to be created before abortAll() and awaited only afterwards; in another
    // order there would be nothing to abort, or the reply would already be in.
    auto pending = veskar::guardSupabase([a]() { return a->from(QStringLiteral("Template")).select().execute(); },
                                         QStringLiteral("test"));
    a->abortAll();
    const auto result = wait(std::move(pending));
    ASSERT_FALSE(result.isOk());
    // tryMapSupabaseError returns null for an aborted request, which leaves the guard's general
    // error. Not being transient, it gives callers no reason to repeat a request that was ended on
    // purpose.
    EXPECT_EQ(result.error()->className(), QStringLiteral("UnexpectedError"));
    EXPECT_FALSE(result.error()->isTransient());
}
