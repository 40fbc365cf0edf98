// Expiry, refresh, revocation and sign-out against a private server whose tokens live a few seconds.

#include "LocalServer.h"

#include "veskar/backend/BackendFailures.h"

#include <veskar/async/WhenAll.h>

#include <QDateTime>

#include <gtest/gtest.h>

using namespace veskar::backend;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

namespace {

constexpr int kLifetimeSeconds = 4;

// Starts the server on the first call and shares it with the later tests. A failed start is
// remembered too: server stays set and address empty, so later calls return null at once instead
// of waiting again. Being static, the server is stopped when the process exits normally.
const ServerAddress* shortLivedServer()
{
    static std::unique_ptr<PrivateServer> server;
    static std::optional<ServerAddress> address;
    if (!server) {
        server = std::make_unique<PrivateServer>(kLifetimeSeconds);
        address = server->waitReady();
    }
    return address ? &*address : nullptr;
}

// A missing fixture skips the test, while a private server that does not start fails it. The skip
// and the assertion work by returning, which has to leave the test itself, so a helper function
// could not replace this macro.
#define VESKAR_NEED_SHORT_LIVED(server)                                                                                \
    if (!fixtureServer())                                                                                              \
        GTEST_SKIP() << "no local server (run through ctest: fixture localbase)";                                      \
    const ServerAddress* server = shortLivedServer();                                                                  \
    ASSERT_NE(server, nullptr) << "the private server did not start"

// Takes the place of the disk. The test holds it by shared_ptr, so its content outlives a client
// and can be handed to the next one, as after a restart.
class MemoryStorage : public SessionStorage
{
public:
    std::optional<std::string> readSession() override { return stored; }
    void writeSession(const std::string& session) override
    {
        stored = session;
        ++writes;
    }
    void removeSession() override { stored.reset(); }

    std::optional<std::string> stored;
    int writes = 0;
};

// Counts only what is emitted after construction, so a test that creates it after signing in
// starts from zero.
struct Events
{
    explicit Events(BackendClient& client)
    {
        QObject::connect(&client, &BackendClient::authStateChanged, [this](AuthChangeEvent e) { seen.push_back(e); });
    }
    int count(AuthChangeEvent e) const { return static_cast<int>(std::count(seen.begin(), seen.end(), e)); }
    std::vector<AuthChangeEvent> seen;
};

// The server refreshes with the token once, as another installation holding a copy would.
int presentElsewhere(const ServerAddress& server, const QString& refreshToken)
{
    // This client has no session of its own; the token travels in the body and the call is
    // authorised with the API key. The client under test is not told, so it goes on holding a
    // token that has been used.
    auto other = makeClient(server);
    const HttpReply reply =
        wait(other->send(QByteArray("POST"),
                         other->endpoint(QByteArray("/auth/v1/token"), QByteArray("grant_type=refresh_token")),
                         {{QByteArray("Content-Type"), QByteArray("application/json")}},
                         QByteArray::fromStdString(ordered_json{{"refresh_token", refreshToken.toStdString()}}.dump()),
                         BackendClient::Auth::ApiKey));
    return reply.status;
}

// Works in whole seconds and waits out the last one: with expiresAt 100 the loop ends at 101.
// Spinning instead of sleeping keeps timers and sockets served meanwhile.
void waitUntilExpired(const Session& session)
{
    while (QDateTime::currentSecsSinceEpoch() <= session.expiresAt)
        spin(200);
}

QCoro::Task<ordered_json> ownUnits(std::shared_ptr<BackendClient> client)
{
    return client->from(QStringLiteral("JOS")).select(QStringLiteral("short_uid")).execute();
}

} // namespace

TEST(SessionLifecycleTest, ARequestAfterExpiryRefreshesFirst)
{
    VESKAR_NEED_SHORT_LIVED(server);
    // With automatic refresh off, it is the request itself that has to set off the refresh counted
    // below.
    auto client = makeClient(*server, {}, false);
    wait(client->signInWithPassword(QString::fromLatin1(kAccountA.email), QString::fromLatin1(kAccountA.password)));
    Events events(*client);
    const Session first = *client->currentSession();
    waitUntilExpired(first);

    EXPECT_EQ(wait(ownUnits(client)).size(), 3u);
    EXPECT_EQ(events.count(AuthChangeEvent::TokenRefreshed), 1);
    EXPECT_NE(client->currentSession()->accessToken, first.accessToken);
}

TEST(SessionLifecycleTest, RefreshesInTheBackgroundBeforeExpiry)
{
    VESKAR_NEED_SHORT_LIVED(server);
    auto client = makeClient(*server);
    wait(client->signInWithPassword(QString::fromLatin1(kAccountA.email), QString::fromLatin1(kAccountA.password)));
    Events events(*client);
    const Session first = *client->currentSession();
    // Up to 50 turns of 100 ms give about 5 seconds, longer than the 4-second token life; the loop
    // ends at the first refresh.
    for (int i = 0; i < 50 && events.count(AuthChangeEvent::TokenRefreshed) == 0; ++i)
        spin(100);
    ASSERT_EQ(events.count(AuthChangeEvent::TokenRefreshed), 1);
    // Still before the old expiry, so the refresh was early and not a reaction to an expired
    // token.
    EXPECT_LT(QDateTime::currentSecsSinceEpoch(), first.expiresAt);
    EXPECT_NE(client->currentSession()->refreshToken, first.refreshToken);
}

TEST(SessionLifecycleTest, ConcurrentRefreshesShareOneRequest)
{
    VESKAR_NEED_SHORT_LIVED(server);
    auto client = makeClient(*server, {}, false);
    wait(client->signInWithPassword(QString::fromLatin1(kAccountB.email), QString::fromLatin1(kAccountB.password)));
    // All three calls are made before any is awaited, so they overlap while the same refresh token
    // is current.
    std::vector<QCoro::Task<Session>> refreshes;
    for (int i = 0; i < 3; ++i)
        refreshes.push_back(client->refreshSession());
    const auto sessions = wait(veskar::async::whenAll(std::move(refreshes)));
    // Two refreshes with one token would count as reuse and the server would end the whole session.
    EXPECT_EQ(sessions[0].refreshToken, sessions[1].refreshToken);
    EXPECT_EQ(sessions[1].refreshToken, sessions[2].refreshToken);
    EXPECT_NO_THROW(wait(client->refreshSession()));
}

TEST(SessionLifecycleTest, ARevokedRefreshTokenEndsTheSession)
{
    VESKAR_NEED_SHORT_LIVED(server);
    auto storage = std::make_shared<MemoryStorage>();
    auto client = makeClient(*server, storage, false);
    wait(client->signInWithPassword(QString::fromLatin1(kAccountB.email), QString::fromLatin1(kAccountB.password)));
    client->setSessionPersisted(true);
    Events events(*client);
    // Uses up the client's refresh token. Its own attempt below is then a reuse, which the server
    // refuses.
    ASSERT_EQ(presentElsewhere(*server, client->currentSession()->refreshToken), 200);

    EXPECT_THROW(wait(client->refreshSession()), AuthException);
    EXPECT_FALSE(client->currentSession().has_value());
    EXPECT_EQ(events.count(AuthChangeEvent::SignedOut), 1);
    EXPECT_FALSE(storage->stored.has_value());
    // Later requests go out without a session.
    EXPECT_THROW(wait(client->rpc(QStringLiteral("get_next_short_uid"))), PostgrestException);
}

TEST(SessionLifecycleTest, SignOutAfterExpiryRefreshesThenEndsTheSessionOnTheServer)
{
    VESKAR_NEED_SHORT_LIVED(server);
    auto client = makeClient(*server, {}, false);
    wait(client->signInWithPassword(QString::fromLatin1(kAccountA.email), QString::fromLatin1(kAccountA.password)));
    Events events(*client);
    waitUntilExpired(*client->currentSession());

    // The access token is out of date, so signOut() has to obtain a new one before it can end the
    // session on the server. That gives one event of each kind.
    wait(client->signOut());
    EXPECT_FALSE(client->currentSession().has_value());
    EXPECT_EQ(events.count(AuthChangeEvent::SignedOut), 1);
    ASSERT_EQ(events.count(AuthChangeEvent::TokenRefreshed), 1);
    // A second sign-out has nothing to do.
    EXPECT_NO_THROW(wait(client->signOut()));
    EXPECT_EQ(events.count(AuthChangeEvent::SignedOut), 1);
}

TEST(SessionLifecycleTest, StoresTheSessionOnlyWhileItIsToBeRemembered)
{
    VESKAR_NEED_SHORT_LIVED(server);
    auto storage = std::make_shared<MemoryStorage>();
    auto client = makeClient(*server, storage, false);
    wait(client->signInWithPassword(QString::fromLatin1(kAccountA.email), QString::fromLatin1(kAccountA.password)));
    EXPECT_FALSE(storage->stored.has_value()) << "a new sign-in went to disk before the user chose";

    // Remembering takes effect at once: the current session is written here, without waiting for
    // the next refresh.
    client->setSessionPersisted(true);
    ASSERT_TRUE(storage->stored.has_value());
    wait(client->refreshSession());
    // A refresh replaces the token, so storage must follow; a restart with the old copy would
    // present a used token.
    EXPECT_EQ(ordered_json::parse(*storage->stored)["refresh_token"],
              client->currentSession()->refreshToken.toStdString());

    // A restart with the stored session, after its access token expired: restored and refreshed.
    waitUntilExpired(*client->currentSession());
    client.reset();
    auto restarted = makeClient(*server, storage, false);
    // Connected before initialize(), since the refresh happens inside it.
    Events events(*restarted);
    wait(restarted->initialize());
    ASSERT_TRUE(restarted->currentSession().has_value());
    EXPECT_EQ(restarted->currentUser()->id, QString::fromLatin1(kAccountA.id));
    EXPECT_EQ(events.count(AuthChangeEvent::TokenRefreshed), 1);
    EXPECT_EQ(wait(ownUnits(restarted)).size(), 3u);

    // Turning it off deletes the stored copy but leaves the client signed in, as the refresh below
    // shows.
    restarted->setSessionPersisted(false);
    EXPECT_FALSE(storage->stored.has_value());
    wait(restarted->refreshSession());
    EXPECT_FALSE(storage->stored.has_value());
}

TEST(SessionLifecycleTest, AStoredSessionTheServerRefusesIsDroppedAtStart)
{
    VESKAR_NEED_SHORT_LIVED(server);
    auto storage = std::make_shared<MemoryStorage>();
    {
        auto client = makeClient(*server, storage, false);
        wait(client->signInWithPassword(QString::fromLatin1(kAccountC.email), QString::fromLatin1(kAccountC.password)));
        client->setSessionPersisted(true);
        ASSERT_EQ(presentElsewhere(*server, client->currentSession()->refreshToken), 200);
        // Once the access token has expired, initialize() cannot just restore the session: it has
        // to ask the server, which refuses the used refresh token.
        waitUntilExpired(*client->currentSession());
    }
    auto restarted = makeClient(*server, storage, false);
    // A refusal is final, so initialize() drops the session and returns without throwing, unlike
    // with the unreachable server in the next test.
    wait(restarted->initialize());
    EXPECT_FALSE(restarted->currentSession().has_value());
    EXPECT_FALSE(storage->stored.has_value());

    // Text that does not parse is handled the same way: removed, with no exception.
    storage->stored = "{not json";
    wait(restarted->initialize());
    EXPECT_FALSE(restarted->currentSession().has_value());
    EXPECT_FALSE(storage->stored.has_value());
}

TEST(SessionLifecycleTest, AnUnreachableServerAtStartKeepsTheStoredSession)
{
    VESKAR_NEED_SHORT_LIVED(server);
    auto storage = std::make_shared<MemoryStorage>();
    {
        auto client = makeClient(*server, storage, false);
        wait(client->signInWithPassword(QString::fromLatin1(kAccountC.email), QString::fromLatin1(kAccountC.password)));
        client->setSessionPersisted(true);
        waitUntilExpired(*client->currentSession());
    }
    BackendConfig nowhere;
    // No server is expected on port 1, so the refresh that the expired session needs fails at the
    // connection.
    nowhere.url = QUrl(QStringLiteral("http://127.0.0.1:1"));
    nowhere.anonKey = server->anonKey;
    auto offline = BackendClient::create(nowhere, storage);
    EXPECT_THROW(wait(offline->initialize()), SocketException);
    EXPECT_FALSE(offline->currentSession().has_value());
    // A failed connection says nothing about the token, so the stored copy stays for a later start
    // to try.
    EXPECT_TRUE(storage->stored.has_value());
}
