// Failure replies the local server never sends, but a hosted backend or a proxy in front of it may.

#include "CannedServer.h"
#include "LocalServer.h"

#include "shared/backend/BackendGuard.h"

#include <veskar/backend/BackendFailures.h>

#include <gtest/gtest.h>

using namespace veskar::backend;
using namespace veskar::backend::testing;

// Feeds canned HTTP replies to a backend client and checks which failure guardSupabase makes of
// them. Each row starts its own CannedServer with one status and body, builds a client for its
// address, and runs either a table query or a storage download in a coroutine that the guard
// awaits. The result must be an error. Its className is compared first, then its code and the REST
// exception kept as its cause, where the row names them.
TEST(FailureShapesTest, MapsRepliesByTheirCodeAndStatus)
{
    enum class Call { Rest, Storage };
    struct Case
    {
        const char* name;
        Call call;
        int status;
        QByteArray body;
        QString kind;
        // Left empty in the UnauthorizedError rows, because reading the code needs a cast to
        // ServerError.
        QString code;
        // Code expected on the exception behind the mapped failure; empty skips that check. A 401
        // body without a code is expected to give the status as text, "401".
        QString causeCode = {};
    };
    // In the storage rows the body's statusCode wins over the HTTP status: a 400 reply carrying
    // "404" or the number 413 must give 404 or 413. With an empty body the HTTP status 503 is the
    // code.
    const Case cases[] = {
        {"expired token, newer code",
         Call::Rest,
         401,
         R"({"code":"PGRST303","message":"JWT expired"})",
         QStringLiteral("UnauthorizedError"),
         {},
         QStringLiteral("PGRST303")},
        {"missing token, newer code",
         Call::Rest,
         401,
         R"({"code":"PGRST302","message":"no token"})",
         QStringLiteral("UnauthorizedError"),
         {},
         QStringLiteral("PGRST302")},
        {"401 without a code",
         Call::Rest,
         401,
         R"({"message":"Invalid API key"})",
         QStringLiteral("UnauthorizedError"),
         {},
         QStringLiteral("401")},
        {"proxy page without JSON", Call::Rest, 502, "<html>Bad Gateway</html>", QStringLiteral("ServerError"),
         QStringLiteral("502")},
        {"database code", Call::Rest, 409, R"({"code":"23505","message":"duplicate","details":null,"hint":null})",
         QStringLiteral("ServerError"), QStringLiteral("23505")},
        {"storage status in the body", Call::Storage, 400,
         R"({"statusCode":"404","error":"not_found","message":"Object not found"})", QStringLiteral("ServerError"),
         QStringLiteral("404")},
        {"storage status as a number", Call::Storage, 400, R"({"statusCode":413,"message":"too large"})",
         QStringLiteral("ServerError"), QStringLiteral("413")},
        {"storage without a body", Call::Storage, 503, "", QStringLiteral("ServerError"), QStringLiteral("503")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer canned(c.status, c.body);
        auto client = makeClient(ServerAddress{canned.url(), QStringLiteral("anon")});
        std::function<QCoro::Task<nlohmann::ordered_json>()> body;
        if (c.call == Call::Rest)
            body = [client] { return client->from(QStringLiteral("JOS")).select().execute(); };
        else
            body = [client]() -> QCoro::Task<nlohmann::ordered_json> {
                const QString key = QStringLiteral("a/b.png");
                co_await client->storage(QStringLiteral("Users")).download(key);
                // The downloaded data is dropped and an empty JSON value returned, so that both
                // kinds of call fit the one std::function type.
                co_return nlohmann::ordered_json();
            };
        const auto result = wait(veskar::guardSupabase(body, QStringLiteral("test")));
        // Stops the test here on a success, since error() is read next.
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error()->className(), c.kind);
        if (!c.code.isEmpty()) {
            // The reference cast throws std::bad_cast if the failure is of another class.
            EXPECT_EQ(dynamic_cast<const veskar::ServerError&>(*result.error()).code(), c.code);
        }
        // The client hands on the server's own code; only the mapping decides what it means.
        if (!c.causeCode.isEmpty()) {
            try {
                std::rethrow_exception(result.error()->cause());
            } catch (const PostgrestException& e) {
                EXPECT_EQ(e.code(), c.causeCode);
                EXPECT_EQ(e.status(), c.status);
            } catch (...) {
                ADD_FAILURE() << "the cause is not the REST failure";
            }
        }
    }
}
