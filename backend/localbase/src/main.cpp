// veskar-localbase: the local stand-in for the hosted backend (tests and local runs only).

#include "Cluster.h"
#include "Jwt.h"
#include "Pg.h"
#include "Server.h"
#include "Setup.h"
#include "StorageKey.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#ifndef VESKAR_LOCALBASE_SQL_DIR
#define VESKAR_LOCALBASE_SQL_DIR ""
#endif

namespace fs = std::filesystem;
using namespace veskar::localbase;
using nlohmann::ordered_json;

namespace {

struct Options
{
    std::string command;
    std::vector<std::string> positional;
    fs::path data;
    fs::path sql;
    fs::path cluster;
    int port = 54321;
    bool seed = false;
    bool quiet = false;
    int tokenLifetime = 0; // 0: the value kept in the data folder
    int refreshReuse = 0;
};

void usage()
{
    std::cerr << "usage:\n"
                 "  veskar-localbase serve --data DIR [--port N] [--seed] [--token-lifetime SECONDS]\n"
                 "                         [--refresh-reuse-grace SECONDS] [--quiet]\n"
                 "  veskar-localbase migrate --data DIR\n"
                 "  veskar-localbase seed --data DIR\n"
                 "  veskar-localbase create-user --data DIR EMAIL      (password on standard input)\n"
                 "  veskar-localbase put-object --data DIR BUCKET KEY FILE\n"
                 "common options: --sql DIR (the SQL folder; default: next to the program, else the source tree)\n"
                 "                --cluster DIR (the database cluster's folder; default: see README.md)\n";
}

std::optional<Options> parseArgs(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    Options o;
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--data") {
            auto v = next();
            if (!v)
                return std::nullopt;
            o.data = *v;
        } else if (a == "--sql") {
            auto v = next();
            if (!v)
                return std::nullopt;
            o.sql = *v;
        } else if (a == "--cluster") {
            auto v = next();
            if (!v)
                return std::nullopt;
            o.cluster = *v;
        } else if (a == "--port") {
            auto v = next();
            if (!v)
                return std::nullopt;
            try {
                o.port = std::stoi(*v);
            } catch (...) {
                return std::nullopt;
            }
            if (o.port < 0 || o.port > 65535)
                return std::nullopt;
        } else if (a == "--token-lifetime") {
            auto v = next();
            if (!v)
                return std::nullopt;
            try {
                o.tokenLifetime = std::stoi(*v);
            } catch (...) {
                return std::nullopt;
            }
            if (o.tokenLifetime <= 0)
                return std::nullopt;
        } else if (a == "--refresh-reuse-grace") {
            auto v = next();
            if (!v)
                return std::nullopt;
            try {
                o.refreshReuse = std::stoi(*v);
            } catch (...) {
                return std::nullopt;
            }
            if (o.refreshReuse < 0 || o.refreshReuse > 3600)
                return std::nullopt;
        } else if (a == "--seed") {
            o.seed = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.rfind("--", 0) == 0) {
            return std::nullopt;
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.data.empty())
        return std::nullopt;
    return o;
}

fs::path clusterFolder(const Options& o, const fs::path& dir)
{
    if (!o.cluster.empty())
        return fs::weakly_canonical(fs::absolute(o.cluster));
    return Cluster::defaultFolder(dir);
}

fs::path sqlFolder(const Options& o)
{
    if (!o.sql.empty())
        return fs::absolute(o.sql);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate :
             {exe.parent_path() / "sql", exe.parent_path().parent_path() / "share/veskar/sql"})
            if (fs::is_directory(candidate / "platform"))
                return candidate;
    }
    return fs::path(VESKAR_LOCALBASE_SQL_DIR);
}

void writePrivate(const fs::path& file, const std::string& text, mode_t mode)
{
    const fs::path tmp = file.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + file.string());
    ::fchmod(fd, mode);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + file.string());
    fs::rename(tmp, file);
}

struct LocalConfig
{
    std::string jwtSecret;
    std::string anonKey;
    int tokenLifetime = 3600;
    bool local = true;
};

// The secret and the anon key are made on first use and kept in the data folder, never built in.
LocalConfig loadOrCreateConfig(const fs::path& dir)
{
    const fs::path file = dir / "config.json";
    LocalConfig c;
    if (fs::exists(file)) {
        std::ifstream in(file);
        const auto j = nlohmann::json::parse(in, nullptr, false);
        if (!j.is_object() || !j.contains("jwt_secret") || !j.contains("anon_key"))
            throw std::runtime_error(file.string() + " is damaged");
        c.jwtSecret = j["jwt_secret"].get<std::string>();
        c.anonKey = j["anon_key"].get<std::string>();
        c.tokenLifetime = j.value("token_lifetime", 3600);
        c.local = j.value("local", false);
        return c;
    }
    c.jwtSecret = base64UrlEncode(randomBytes(48));
    const auto iat = static_cast<std::int64_t>(std::time(nullptr));
    ordered_json claims = ordered_json::object();
    claims["iss"] = "veskar-localbase";
    claims["role"] = "anon";
    claims["iat"] = iat;
    claims["exp"] = iat + 100LL * 365 * 24 * 3600;
    c.anonKey = signJwt(claims, c.jwtSecret);
    ordered_json j = ordered_json::object();
    j["jwt_secret"] = c.jwtSecret;
    j["anon_key"] = c.anonKey;
    j["token_lifetime"] = c.tokenLifetime;
    j["local"] = true;
    writePrivate(file, j.dump(2) + "\n", 0600);
    return c;
}

std::atomic<bool> g_stop{false};

// Starts the cluster for a one-off command unless it already runs (e.g. under a serving process),
// and stops it again afterwards only if it was started here.
class ClusterSession
{
public:
    explicit ClusterSession(Cluster& cluster)
        : m_cluster(cluster)
    {
        if (!m_cluster.exists())
            m_cluster.create();
        m_startedHere = !m_cluster.running();
        if (m_startedHere)
            m_cluster.start();
        m_cluster.ensureDatabase();
    }
    ~ClusterSession()
    {
        if (m_startedHere)
            m_cluster.stop();
    }

private:
    Cluster& m_cluster;
    bool m_startedHere = false;
};

// The serving process named in the folder's pid file, when it still runs.
bool serverAlive(const fs::path& dir)
{
    std::ifstream in(dir / "localbase.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // A recycled pid belongs to some other program.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return !std::getline(comm, name) || name.rfind("veskar-localbas", 0) == 0;
}

// One server per folder. The lock never reaches child processes, so a cluster outlives a dead server
// without holding it; a cluster started by an older build may still hold it, and is stopped here when
// the server that started it is gone.
int lockFolder(const fs::path& dir, Cluster& cluster)
{
    const int fd = ::open((dir / "localbase.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    if (!serverAlive(dir) && cluster.running()) {
        std::cerr << "veskar-localbase: stopping the database cluster a dead server left running\n";
        cluster.stop();
        for (int i = 0; i < 100; ++i) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return fd;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ::close(fd);
    return -1;
}

int serve(const Options& o, const fs::path& dir)
{
    // Request and reply bodies of up to 24 MiB: blocks this large are mapped on their own and handed
    // back when freed. Left to glibc, the threshold climbs after the first such free and later bodies
    // stay in the heaps of the threads that read them, long after the requests are gone.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Signals are taken by one thread; everything else (and the cluster's tools) never sees them.
    // SIGHUP too: a closed terminal must stop the cluster like Ctrl-C does.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    LocalServer* server = nullptr;
    std::mutex serverMutex;
    std::atomic<bool> done{false};
    std::thread signals([&] {
        int sig = 0;
        sigwait(&set, &sig);
        if (done)
            return;
        g_stop = true;
        // stop() only takes once the server listens; repeat until the main thread is done.
        while (!done) {
            {
                std::lock_guard lock(serverMutex);
                if (server)
                    server->stop();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto finish = [&](int code) {
        done = true;
        pthread_kill(signals.native_handle(), SIGTERM);
        signals.join();
        return code;
    };

    Cluster cluster(dir, clusterFolder(o, dir));
    if (lockFolder(dir, cluster) < 0) {
        std::cerr << "veskar-localbase: another server is using " << dir << "\n";
        return finish(1);
    }
    int code = 0;
    try {
        // Written at once, so that a second server sees a live owner while this one starts.
        writePrivate(dir / "localbase.pid", std::to_string(::getpid()) + "\n", 0644);
        fs::remove(dir / "localbase.json");
        if (cluster.folder() != dir)
            std::cerr << "veskar-localbase: database cluster in " << cluster.folder() << "\n";
        if (!cluster.exists())
            cluster.create();
        // With the lock held no other server is here: a running cluster was left by one that died.
        if (cluster.running())
            std::cerr << "veskar-localbase: taking over the database cluster left running\n";
        cluster.start();
        try {
            cluster.ensureDatabase();
            const LocalConfig config = loadOrCreateConfig(dir);
            if (o.seed && !config.local)
                throw std::runtime_error("the seed runs only on a local configuration");
            {
                PgConnection owner(cluster.ownerConninfo());
                applySql(owner, sqlFolder(o), o.seed);
            }
            PgConnection owner(cluster.ownerConninfo());
            auto catalogue = std::make_shared<const Catalogue>(loadCatalogue(owner));
            // One request handler per connection. 32 rather than 16: most of a request's time is spent
            // waiting for the database's processes, and with twice as many of them a busy machine
            // answered 40 % more requests with a third less tail latency (the cluster allows 60).
            PgPool pool(cluster.gatewayConninfo(), 32);
            ServerSettings settings;
            settings.jwtSecret = config.jwtSecret;
            settings.tokenLifetimeSeconds = o.tokenLifetime > 0 ? o.tokenLifetime : config.tokenLifetime;
            settings.refreshReuseSeconds = o.refreshReuse;
            settings.logRequests = !o.quiet;
            LocalServer http(pool, settings, catalogue);
            const int port = http.bind(o.port);
            if (port <= 0)
                throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o.port));

            // Migrations end with NOTIFY pgrst: reload the table set when one runs while we serve.
            std::atomic<bool> listening{true};
            std::thread reloader([&] {
                try {
                    owner.exec("LISTEN pgrst");
                    while (listening) {
                        pollfd pfd{PQsocket(owner.raw()), POLLIN, 0};
                        if (::poll(&pfd, 1, 200) <= 0)
                            continue;
                        PQconsumeInput(owner.raw());
                        bool reload = false;
                        while (PGnotify* n = PQnotifies(owner.raw())) {
                            reload = true;
                            PQfreemem(n);
                        }
                        if (reload)
                            http.setCatalogue(std::make_shared<const Catalogue>(loadCatalogue(owner)));
                    }
                } catch (const std::exception& e) {
                    std::cerr << "veskar-localbase: catalogue reload stopped: " << e.what() << "\n";
                }
            });

            const std::string url = "http://127.0.0.1:" + std::to_string(port);
            ordered_json info = ordered_json::object();
            info["url"] = url;
            info["anon_key"] = config.anonKey;
            info["port"] = port;
            info["database"] = cluster.ownerConninfo();
            writePrivate(dir / "localbase.json", info.dump(2) + "\n", 0600);
            std::cout << "listening on " << url << std::endl;
            {
                std::lock_guard lock(serverMutex);
                server = &http;
            }
            if (!g_stop)
                http.run();
            {
                std::lock_guard lock(serverMutex);
                server = nullptr;
            }
            listening = false;
            reloader.join();
            fs::remove(dir / "localbase.json");
        } catch (...) {
            cluster.stop();
            throw;
        }
        cluster.stop();
        std::cerr << "veskar-localbase: stopped\n";
    } catch (const std::exception& e) {
        std::cerr << "veskar-localbase: " << e.what() << "\n";
        code = 1;
    }
    std::error_code ignored;
    fs::remove(dir / "localbase.pid", ignored);
    return finish(code);
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parseArgs(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    const Options& o = *options;
    std::error_code ec;
    fs::create_directories(o.data, ec);
    const fs::path dir = fs::weakly_canonical(fs::absolute(o.data));
    if (!fs::is_directory(dir)) {
        std::cerr << "veskar-localbase: cannot use " << dir << "\n";
        return 1;
    }
    if (o.command == "serve")
        return serve(o, dir);

    try {
        Cluster cluster(dir, clusterFolder(o, dir));
        ClusterSession session(cluster);
        PgConnection owner(cluster.ownerConninfo());
        // Every command works on an up-to-date schema, also on a fresh folder.
        if (o.command != "seed")
            applySql(owner, sqlFolder(o), false);
        if (o.command == "migrate" && o.positional.empty()) {
        } else if (o.command == "seed" && o.positional.empty()) {
            if (!loadOrCreateConfig(dir).local)
                throw std::runtime_error("the seed runs only on a local configuration");
            applySql(owner, sqlFolder(o), true);
        } else if (o.command == "create-user" && o.positional.size() == 1) {
            std::string password;
            std::getline(std::cin, password);
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            if (password.empty())
                throw std::runtime_error("no password on standard input");
            std::cout << createUser(owner, o.positional[0], password) << "\n";
        } else if (o.command == "put-object" && o.positional.size() == 3) {
            std::ifstream in(o.positional[2], std::ios::binary);
            if (!in)
                throw std::runtime_error("cannot read " + o.positional[2]);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            const auto key = normaliseStorageKey(o.positional[1]);
            if (!key)
                throw std::runtime_error("invalid object key " + o.positional[1]);
            putObject(owner, o.positional[0], *key, bytes.str(), guessMimeType(o.positional[2]));
        } else {
            usage();
            return 2;
        }
    } catch (const PgError& e) {
        std::cerr << "veskar-localbase: " << e.sqlstate << " " << e.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "veskar-localbase: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
