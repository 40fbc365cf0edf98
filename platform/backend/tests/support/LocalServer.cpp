/*
 * Starts a server process for the tests and makes clients for it. The address comes from a JSON
 * file holding url and anon_key: fixtureServer() reads one at a path fixed at build time, and
 * waitReady() polls for the one in its own child's data folder. The order is to construct, call
 * waitReady(), then use the address. While m_pid is above zero there is a child still to stop or
 * reap.
 */
#include "LocalServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veskar::backend::testing {

namespace {

std::optional<ServerAddress> readAddress(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Parsing without exceptions gives a discarded value for broken text, which fails is_object().
    // A half-written file thus reads as not ready, and waitReady() polls again.
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains("url") || !json.contains("anon_key"))
        return std::nullopt;
    return ServerAddress{QUrl(QString::fromStdString(json["url"].get<std::string>())),
                         QString::fromStdString(json["anon_key"].get<std::string>())};
}

} // namespace

std::optional<ServerAddress> fixtureServer()
{
    return readAddress(QStringLiteral(VESKAR_LOCALBASE_JSON));
}

PrivateServer::PrivateServer(int tokenLifetimeSeconds)
{
    // The server runs PostgreSQL as another user when started as root: that user must reach the folder.
    ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
    const std::string data = QDir(m_root.path()).filePath(QStringLiteral("data")).toStdString();
    std::vector<std::string> args = {VESKAR_LOCALBASE_EXE,
                                     "serve",
                                     "--data",
                                     data,
                                     "--port",
                                     "0",
                                     "--quiet",
                                     "--seed",
                                     "--sql",
                                     VESKAR_LOCALBASE_SQL_DIR,
                                     "--token-lifetime",
                                     std::to_string(tokenLifetimeSeconds)};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // list has to end with a null.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = QDir(m_root.path()).filePath(QStringLiteral("server.log")).toStdString();
    // Standard output is opened first and then copied onto standard error, so both land in
    // server.log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A pid of -1 makes waitReady() return at once and the destructor do nothing.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// This body runs before m_root is destroyed, so the process has been stopped by the time its data
// folder is removed.
PrivateServer::~PrivateServer()
{
    if (m_pid <= 0)
        return;
    // TERM lets it stop its PostgreSQL cluster; KILL only when it hangs.
    ::kill(m_pid, SIGTERM);
    // 600 polls 100 ms apart allow about a minute for an orderly stop.
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::optional<ServerAddress> PrivateServer::waitReady()
{
    const QString info = QDir(m_root.path()).filePath(QStringLiteral("data/localbase.json"));
    // At most 1200 polls 100 ms apart, about two minutes; a child that exits sooner ends the wait
    // early.
    for (int i = 0; i < 1200 && m_pid > 0; ++i) {
        if (auto address = readAddress(info))
            return address;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child has been reaped and its pid may be given to another process, so the
            // destructor must not signal it.
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

std::shared_ptr<BackendClient> makeClient(const ServerAddress& server, std::shared_ptr<SessionStorage> storage,
                                          bool autoRefresh)
{
    BackendConfig config;
    config.url = server.url;
    config.anonKey = server.anonKey;
    config.autoRefreshToken = autoRefresh;
    return BackendClient::create(config, std::move(storage));
}

std::shared_ptr<BackendClient> signedInClient(const ServerAddress& server, const Account& account)
{
    auto client = makeClient(server);
    wait(client->signInWithPassword(QString::fromUtf8(account.email), QString::fromUtf8(account.password)));
    return client;
}

void spin(int ms)
{
    // A local event loop, so the clients' sockets and timers go on working during the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace veskar::backend::testing
