#pragma once

// Test access to veskar-localbase: the CTest fixture's server ("localbase"), or a private one started
// by the test (e.g. with a short token lifetime). Account data are the seed's.

#include "veskar/backend/BackendClient.h"

#include <veskar/async/BlockingWait.h>

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace veskar::backend::testing {

struct Account
{
    const char* id;
    const char* email;
    const char* password;
};

inline constexpr Account kAccountA{"a0000000-0000-4000-8000-00000000000a", "anna.nowak@szpital-a.test",
                                   "Veskar-test-A1"};
inline constexpr Account kAccountB{"b0000000-0000-4000-8000-00000000000b", "piotr.lis@szpital-b.test",
                                   "Veskar-test-B2"};
inline constexpr Account kAccountC{"c0000000-0000-4000-8000-00000000000c", "nowy@szpital-c.test", "Veskar-test-C3"};

struct ServerAddress
{
    QUrl url;
    QString anonKey;
};

/// The fixture's server; none when the tests run outside CTest's fixture.
std::optional<ServerAddress> fixtureServer();

/// A server of our own on a fresh data folder with the seed; stopped when this object ends.
class PrivateServer
{
public:
    explicit PrivateServer(int tokenLifetimeSeconds);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    /// Waits until it listens; none when it did not come up.
    std::optional<ServerAddress> waitReady();

private:
    QTemporaryDir m_root;
    pid_t m_pid = -1;
};

std::shared_ptr<BackendClient> makeClient(const ServerAddress& server, std::shared_ptr<SessionStorage> storage = {},
                                          bool autoRefresh = true);
std::shared_ptr<BackendClient> signedInClient(const ServerAddress& server, const Account& account);

template<typename T>
T wait(QCoro::Task<T> task)
{
    return async::blockingWait(std::move(task));
}

/// The failure a task throws, as an exception_ptr; null when it succeeded.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        async::blockingWait(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

/// Runs the event loop for `ms` milliseconds.
void spin(int ms);

} // namespace veskar::backend::testing

#define VESKAR_NEED_SERVER(server)                                                                                     \
    const auto server = ::veskar::backend::testing::fixtureServer();                                                   \
    if (!server)                                                                                                       \
    GTEST_SKIP() << "no local server (run through ctest: fixture localbase)"
