/*
 * Tests how the server reads requests from the socket and how its process starts, stops and
 * recovers. The framing test talks to the shared fixture server, mostly through plain sockets,
 * because an HTTP library would not send requests cut up or broken in these ways. The other two
 * tests start server processes of their own on a temporary data folder and restart them there. A
 * uniquely named unit written in the first run and found again in the last one proves that the
 * data was kept. Only one server may use the folder at a time, so each is stopped before the next
 * one starts.
 */
#include "Cluster.h"
#include "LocalbaseClient.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

using namespace veskar::localbase::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Raw bytes to the port; returns what came back (possibly nothing).
std::string rawExchange(int port, const std::string& bytes, bool halfClose = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds each wait for data to five seconds, so a server that keeps the connection open ends
    // the read loop instead of hanging the test.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string reply;
    // A failed connect gives an empty string. The result of the send is ignored because the server
    // may refuse and close while bytes are still going out; MSG_NOSIGNAL keeps that from raising
    // SIGPIPE in the test.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Closing the sending side tells the server that nothing more will come. Callers pass
        // false when the server must answer although the client still seems to be sending.
        if (halfClose)
            ::shutdown(fd, SHUT_WR);
        char buf[4096];
        ssize_t n;
        // Ends on 0 when the server closes and on -1 at the timeout or an error, keeping what has
        // arrived so far.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

int portOf(const LocalbaseClient& c)
{
    return std::stoi(c.url.substr(c.url.rfind(':') + 1));
}

// Opens a loopback connection for tests that send in several steps. The caller owns the returned
// descriptor and must close it; -1 means that the connect failed and nothing is left open.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// The server reads whole requests itself before handing them on: every way a client may frame them
// must arrive intact (chunked bodies, requests sent back to back, a body sent after 100 Continue).
TEST(ServerLifecycleTest, RequestsArriveWholeHoweverTheyAreFramed)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    const int port = portOf(c);
    const std::string signIn = R"({"email":"anna.nowak@szpital-a.test","password":"Veskar-test-A1"})";
    // Left without the blank line that ends a header, so that each block below can add its own
    // framing headers.
    const std::string head = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\napikey: " + c.anonKey
                             + "\r\nContent-Type: application/json\r\n";
    // Chunk sizes are written in hexadecimal: 10 bytes become "a".
    auto hex = [](std::size_t n) {
        char text[16];
        std::snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    {
        SCOPED_TRACE("chunked body in pieces, with a chunk extension");
        // The cut after 10 characters falls inside the JSON text, so neither chunk is a valid body
        // alone and the server has to join them.
        const std::string one = signIn.substr(0, 10);
        const std::string two = signIn.substr(10);
        const std::string reply =
            rawExchange(port, head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + hex(one.size())
                                  + ";x=1\r\n" + one + "\r\n" + hex(two.size()) + "\r\n" + two + "\r\n0\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
        EXPECT_NE(reply.find("access_token"), std::string::npos) << reply;
    }
    {
        SCOPED_TRACE("three requests in one write");
        const std::string post = head + "Content-Length: " + std::to_string(signIn.size()) + "\r\n\r\n" + signIn;
        // Only the last request asks to close. The first two must leave the connection open, and
        // the close after the third ends the read at once instead of at the timeout.
        const std::string reply = rawExchange(port, "GET /rest/v1/no-such-route HTTP/1.1\r\nHost: x\r\n\r\n" + post
                                                        + "GET /rest/v1/no-such-route HTTP/1.1\r\nHost: x\r\n"
                                                          "Connection: close\r\n\r\n");
        // The outer requests give 404 and the middle one 200, so the positions of the first 404,
        // the 200 and the last 404 show that the replies keep the order of the requests.
        const auto first = reply.find("HTTP/1.1 404 ");
        const auto second = reply.find("HTTP/1.1 200 ");
        const auto third = reply.rfind("HTTP/1.1 404 ");
        EXPECT_EQ(first, 0u) << reply;
        EXPECT_TRUE(second != std::string::npos && second > first && third > second) << reply;
        EXPECT_EQ(occurrences(reply, "HTTP/1.1 "), 3u) << reply;
    }
    {
        SCOPED_TRACE("body sent only after 100 Continue");
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        const std::string header = head + "Expect: 100-continue\r\nConnection: close\r\nContent-Length: "
                                   + std::to_string(signIn.size()) + "\r\n\r\n";
        // Only the header goes out here. The body waits until the interim reply has been read.
        ASSERT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        // Comparing the whole text shows that no final reply was sent along before the body
        // arrived.
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_EQ(::send(fd, signIn.data(), signIn.size(), MSG_NOSIGNAL), static_cast<ssize_t>(signIn.size()));
        std::string reply;
        ssize_t m;
        while ((m = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, static_cast<std::size_t>(m));
        ::close(fd);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply; // no second 100 Continue
        EXPECT_NE(reply.find("access_token"), std::string::npos) << reply;
    }
    {
        SCOPED_TRACE("chunked body over the limit");
        // 25 pieces of 1 MiB make 26214400 bytes. The closing zero-length chunk is never sent, so
        // the server has to refuse by counting what it receives, not at the end of the body.
        const std::string piece(1024 * 1024, 'x');
        std::string request = head + "Transfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 25; ++i)
            request += hex(piece.size()) + "\r\n" + piece + "\r\n";
        const std::string reply = rawExchange(port, request, false);
        EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply.substr(0, 300);
    }
}

// Runs through the folder's normal life: first start with seeding, awkward traffic, SIGTERM, a
// sub-command on the stopped folder, then a second start without seeding that ends with SIGINT.
TEST(ServerLifecycleTest, StopsCleanlyOnSignalsAndKeepsDataAcrossRestarts)
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/veskar-localbase-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    ::chmod(root.c_str(), 0755);
    const fs::path data = root / "data";
    // The random part makes the name unique, so that the second run can expect exactly one match.
    const std::string unit = "Oddział " + newUuid().substr(0, 8);
    {
        // The block ends this object's life before the second server is created on the same
        // folder.
        ServerProcess server(VESKAR_LOCALBASE_EXE, VESKAR_LOCALBASE_SQL_DIR, data, true);
        auto client = server.waitReady();
        ASSERT_TRUE(client) << "server did not start; see " << (root / "server.log");
        const Session a = client->signInA();
        const Reply made = client->rpc("insert_jos", json{{"p_user_uid", a.userId}, {"p_name", unit}}, a.accessToken);
        ASSERT_EQ(made.status, 200) << made.body;

        // Malformed traffic gets an error reply or a closed connection, never a crash.
        const int port = portOf(*client);
        // The length is given because the bytes include zeros; built from a plain C string, the
        // text would end at the first one.
        rawExchange(port, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
        rawExchange(port, "GET /rest/v1/JOS HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100000, 'a') + "\r\n\r\n");
        // A declared body over the limit, or a negative one, is refused at once, not read or waited for.
        struct Oversized
        {
            std::string target;
            std::string length;
            std::string shape;
        };
        // Each request sends a single body byte and leaves the connection open, so a reply can
        // only come from judging the declared length. The last length is 24 x 1024 x 1024 + 1. The
        // expected text differs because the REST and storage routes word their errors differently.
        for (const Oversized& k :
             {Oversized{"/rest/v1/rpc/insert_jos", "99999999999", "PGRST413"},
              Oversized{"/rest/v1/rpc/insert_jos", "-1", "PGRST413"},
              Oversized{"/storage/v1/object/TemplateFile/x.pdf", "25165825", "Payload too large"}}) {
            SCOPED_TRACE(k.target + " " + k.length);
            const std::string reply = rawExchange(
                port, "POST " + k.target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + k.length + "\r\n\r\n{", false);
            EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply;
            EXPECT_NE(reply.find(k.shape), std::string::npos) << reply;
        }
        // %ZZ is no valid percent escape and has to end as a 400.
        const std::string bad = rawExchange(port,
                                            "GET /rest/v1/JOS?select=%ZZ HTTP/1.1\r\nHost: x\r\napikey: "
                                                + client->anonKey + "\r\nConnection: close\r\n\r\n",
                                            false);
        EXPECT_NE(bad.find("400"), std::string::npos) << bad;
        // 5000 open brackets would nest a select parser just as deep; the server must answer 400
        // and keep running.
        const Reply deep = client->get("/rest/v1/JOS?select=" + std::string(5000, '('), a.accessToken);
        EXPECT_EQ(deep.status, 400);
        // The name alone is 17825792 bytes, and here the body is really sent, unlike the declared
        // lengths above.
        const Reply bigBody =
            client->rpc("insert_jos", json{{"p_user_uid", a.userId}, {"p_name", std::string(17 * 1024 * 1024, 'x')}},
                        a.accessToken);
        EXPECT_EQ(bigBody.status, 413);

        // Many keep-alive clients at once (more than there are request handlers): every one is
        // answered while all of them keep their connection open.
        {
            constexpr int kClients = 70;
            // Each thread waits at the latch with its client still alive, so no connection closes
            // before all 70 threads have had their result.
            std::latch answered(kClients);
            std::atomic<int> ok{0};
            std::vector<std::thread> clients;
            for (int i = 0; i < kClients; ++i)
                clients.emplace_back([&] {
                    httplib::Client http("127.0.0.1", port);
                    http.set_keep_alive(true);
                    // A client that had to wait for another connection to close would run into
                    // this timeout and not be counted. It still reaches the latch, so the others
                    // are not blocked for good.
                    http.set_read_timeout(4, 0);
                    const auto r = http.Get("/rest/v1/no-such-route");
                    if (r && r->status == 404)
                        ++ok;
                    answered.arrive_and_wait();
                });
            for (auto& t : clients)
                t.join();
            EXPECT_EQ(ok.load(), kClients);
        }
        // Connections that never finish their header hold nothing up.
        {
            std::vector<int> stalled;
            for (int i = 0; i < 64; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(static_cast<uint16_t>(port));
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // The 32 bytes end right after "Host:", so the header stays unfinished and the
                // server is left waiting on all of these connections.
                if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                    (void)::send(fd, "GET /rest/v1/JOS HTTP/1.1\r\nHost:", 32, MSG_NOSIGNAL);
                stalled.push_back(fd);
            }
            httplib::Client http("127.0.0.1", port);
            http.set_read_timeout(15, 0);
            const auto r = http.Get("/rest/v1/no-such-route");
            EXPECT_TRUE(r && r->status == 404);
            // Closed only after the normal request has its answer, so the connections were still
            // stalled while it was served.
            for (int fd : stalled)
                ::close(fd);
        }

        // Concurrent requests are served from the pool.
        std::vector<std::future<int>> replies;
        for (int i = 0; i < 40; ++i)
            replies.push_back(std::async(std::launch::async, [&] {
                return client->get("/rest/v1/JOS?select=short_uid,name&user_uid=eq." + a.userId, a.accessToken).status;
            }));
        for (auto& f : replies)
            EXPECT_EQ(f.get(), 200);

        // stop returns the exit status, so 0 means an orderly end and not death by the signal.
        EXPECT_EQ(server.stop(SIGTERM), 0);
        EXPECT_FALSE(fs::exists(data / "localbase.json"));
        // PostgreSQL keeps this file while it runs and removes it on a proper shutdown, so its
        // absence shows that the database was stopped too.
        EXPECT_FALSE(fs::exists(data / "pgdata" / "postmaster.pid"));
    }
    // A sub-command on the stopped folder starts and stops the cluster itself.
    const std::string email = "nowy." + newUuid().substr(0, 8) + "@szpital-d.test";
    // The password goes in through standard input. The shell reports the status of the last
    // command in the pipe, which is the server executable, so a failed create-user shows in the
    // result.
    const std::string command = "printf 'Haslo-D4\\n' | '" + std::string(VESKAR_LOCALBASE_EXE)
                                + "' create-user --data '" + data.string() + "' --sql '" + VESKAR_LOCALBASE_SQL_DIR
                                + "' " + email + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(fs::exists(data / "pgdata" / "postmaster.pid"));
    {
        // Seeding is off because the folder already holds its data. The short token lifetime lets
        // the test see a token expire.
        ServerProcess server(VESKAR_LOCALBASE_EXE, VESKAR_LOCALBASE_SQL_DIR, data, false, {"--token-lifetime", "2"});
        auto client = server.waitReady();
        ASSERT_TRUE(client);
        const Session a = client->signInA();
        // A token past its exp is refused; the refresh token still gives a fresh one.
        std::this_thread::sleep_for(std::chrono::milliseconds(3100));
        // The wait of 3.1 seconds is more than a second beyond the 2 second lifetime, which leaves
        // room for expiry times in whole seconds.
        const Reply expired = client->get("/rest/v1/JOS?select=name", a.accessToken);
        EXPECT_EQ(expired.status, 401);
        EXPECT_EQ(expired.body, R"({"code":"PGRST301","details":null,"hint":null,"message":"JWT expired"})");
        // Sent with an empty access token, since the refresh token alone has to be enough.
        const Reply refreshed =
            client->post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", a.refreshToken}}.dump(), "");
        ASSERT_EQ(refreshed.status, 200) << refreshed.body;
        EXPECT_EQ(refreshed.json()["expires_in"], 2);
        EXPECT_EQ(client->get("/rest/v1/JOS?select=name", refreshed.json()["access_token"].get<std::string>()).status,
                  200);
        // Without --refresh-reuse-grace a spent token is reuse at once.
        const Reply reuse =
            client->post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", a.refreshToken}}.dump(), "");
        EXPECT_EQ(reuse.status, 400) << reuse.body;
        // Shows that the user added by the sub-command, while no server was running, can sign in
        // now.
        EXPECT_NO_THROW(client->signIn(email, "Haslo-D4"));
        // Signs in again because earlier tokens may have expired by now.
        const Reply units =
            client->get("/rest/v1/JOS?select=name&name=eq." + urlEncode(unit), client->signInA().accessToken);
        EXPECT_EQ(units.json().size(), 1u) << units.body;
        EXPECT_EQ(server.stop(SIGINT), 0);
        EXPECT_FALSE(fs::exists(data / "pgdata" / "postmaster.pid"));
    }
    // The error_code overload keeps a failed clean-up from throwing out of the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A server that dies without its own cleanup (killed, or its terminal closed) must not leave the
// folder unusable: the next start on it comes up with the data kept.
TEST(ServerLifecycleTest, RestartsOnItsFolderAfterAnAbnormalEnd)
{
    char pattern[] = "/tmp/veskar-localbase-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    ::chmod(root.c_str(), 0755);
    const fs::path data = root / "data";
    // One way for the server to end. 128 plus the signal number, 137 for SIGKILL, is how stop
    // reports death by a signal; SIGHUP expects 0 because the server handles it as an orderly
    // stop.
    struct Case
    {
        const char* name;
        int signal;
        int exitStatus;
        bool killDatabase; // its PostgreSQL killed too, at the same moment
    };
    // The rounds share one folder, so each start after the first has to cope with what the
    // previous end left behind.
    const Case cases[] = {{"SIGKILL", SIGKILL, 128 + SIGKILL, false},
                          {"SIGHUP", SIGHUP, 0, false},
                          {"SIGKILL of server and database", SIGKILL, 128 + SIGKILL, true}};
    const fs::path postmasterPid = veskar::localbase::Cluster(data).folder() / "pgdata" / "postmaster.pid";
    const std::string unit = "Oddział " + newUuid().substr(0, 8);
    // Only the first round seeds the folder and writes the unit; from then on a start must find
    // the data in place.
    bool seeded = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServerProcess server(VESKAR_LOCALBASE_EXE, VESKAR_LOCALBASE_SQL_DIR, data, !seeded);
        auto client = server.waitReady();
        ASSERT_TRUE(client) << "server did not start; see " << (root / "server.log");
        if (!seeded) {
            const Session a = client->signInA();
            ASSERT_EQ(client->rpc("insert_jos", json{{"p_user_uid", a.userId}, {"p_name", unit}}, a.accessToken).status,
                      200);
            seeded = true;
        }
        if (k.killDatabase) {
            // The first line of postmaster.pid is the process id of the main PostgreSQL process.
            std::ifstream in(postmasterPid);
            pid_t postmaster = 0;
            ASSERT_TRUE(in >> postmaster) << postmasterPid;
            // The database goes first and the server right after, so neither gets to tidy up for
            // the other.
            ASSERT_EQ(::kill(postmaster, SIGKILL), 0);
        }
        EXPECT_EQ(server.stop(k.signal), k.exitStatus);
        // Only this round can promise a removed pid file, as a killed server has no chance to stop
        // its database.
        if (k.signal == SIGHUP) {
            EXPECT_FALSE(fs::exists(data / "pgdata" / "postmaster.pid"));
        }
        // The next start comes soon after, as a user restarting at once does; it must work first time.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    {
        // This start follows the hardest round, in which server and database were both killed.
        ServerProcess server(VESKAR_LOCALBASE_EXE, VESKAR_LOCALBASE_SQL_DIR, data, false);
        auto client = server.waitReady();
        ASSERT_TRUE(client) << "no restart after the abnormal ends; see " << (root / "server.log");
        const Reply units =
            client->get("/rest/v1/JOS?select=name&name=eq." + urlEncode(unit), client->signInA().accessToken);
        // One match shows that the unit from the first round survived all three ends and was not
        // added twice.
        EXPECT_EQ(units.json().size(), 1u) << units.body;
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    EXPECT_FALSE(fs::exists(data / "pgdata" / "postmaster.pid"));
    // A failed step above may have left the cluster running.
    veskar::localbase::Cluster(data).stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}
