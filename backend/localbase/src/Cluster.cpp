/*
 * Runs a private PostgreSQL cluster by spawning its command-line tools and hands out connection
 * strings for its Unix socket. create() lays out the folders, runs initdb and appends the
 * settings; start() then waits for the server, and ensureDatabase() needs it running because it
 * connects. PostgreSQL refuses to run as root, so under root the tools run as the postgres user,
 * which must own the cluster folders and be able to reach them. The output of the tools goes to
 * tools.log in the data folder, even when the cluster itself lives elsewhere.
 */
#include "Cluster.h"

#include "Jwt.h"
#include "Pg.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace veskar::localbase {

namespace {

// An absolute path, so PATH has no say in which server version is used.
const std::string kBinDir = "/usr/lib/postgresql/15/bin/";
constexpr const char* kOwnerRole = "veskar";

// Quotes are doubled, as postgresql.conf expects: it's becomes 'it''s'. Connection strings use
// backslashes instead, see conninfoValue().
std::string confQuote(const std::string& value)
{
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// The first folder from dir up to the root that other accounts cannot enter, or empty.
std::filesystem::path blockedFolder(const std::filesystem::path& dir)
{
    // Walks upwards and stops before the root, so the nearest blocked folder wins: for /root/app
    // with modes 0700 and 0755 the result is /root. A folder that does not exist yet fails stat
    // and is passed over.
    for (auto d = dir; !d.empty() && d != d.root_path(); d = d.parent_path()) {
        struct stat st
        {
        };
        if (::stat(d.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH))
            return d;
    }
    return {};
}

} // namespace

// libpq takes a backslash before a quote or backslash, so it's becomes 'it\'s'. The outer quotes
// also allow spaces and empty values.
std::string conninfoValue(const std::string& value)
{
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// m_home and m_pgData are built from earlier members, so the declaration order in the class must
// stay m_dataDir, m_home, m_pgData.
Cluster::Cluster(std::filesystem::path dataDir, std::filesystem::path clusterDir)
    : m_dataDir(std::move(dataDir))
    , m_home(clusterDir.empty() ? m_dataDir : std::move(clusterDir))
    , m_pgData(m_home / "pgdata")
    , m_asRoot(geteuid() == 0)
{
}

// An existing pgdata is tested first so that a cluster is found again where it was made.
// Otherwise, under root with an unreachable parent, the cluster moves below the postgres user's
// home, in a folder named by 16 hex digits of the path's hash, which gives each data folder its
// own.
std::filesystem::path Cluster::defaultFolder(const std::filesystem::path& dataDir)
{
    if (geteuid() != 0 || std::filesystem::exists(dataDir / "pgdata"))
        return dataDir;
    if (!blockedFolder(dataDir.parent_path()).empty()) {
        const passwd* pw = getpwnam("postgres");
        if (pw && pw->pw_dir && *pw->pw_dir && blockedFolder(pw->pw_dir).empty())
            return std::filesystem::path(pw->pw_dir) / "veskar-localbase" / sha256Hex(dataDir.string()).substr(0, 16);
    }
    return dataDir;
}

bool Cluster::exists() const
{
    // initdb writes PG_VERSION, so a bare pgdata folder does not count as a cluster.
    return std::filesystem::exists(m_pgData / "PG_VERSION");
}

void Cluster::prepareFolder(const std::filesystem::path& dir, unsigned mode) const
{
    // create_directories leaves an existing folder's mode alone and applies the umask to a new
    // one, hence the explicit chmod.
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), mode);
    if (m_asRoot) {
        const passwd* pw = getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("running as root needs the \"postgres\" user of Debian's postgresql package");
        if (::chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + dir.string() + " to the postgres user");
    }
}

// Returns the tool's exit code, or -1 if a signal ended it; failing to spawn it throws.
int Cluster::runTool(const std::string& tool, const std::vector<std::string>& args, bool ownGroup) const
{
    std::vector<std::string> argv;
    // The "--" ends runuser's own options, so that flags such as -D reach the tool.
    if (m_asRoot)
        argv = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    argv.push_back(kBinDir + tool);
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers refer into argv's strings, so argv must not change from here until the spawn.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are inherited across exec. They are reset because the server
    // must react to them, for instance to SIGINT, which a fast stop sends.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // The cluster gets its own process group, so a Ctrl-C at the terminal reaches only us and
    // we stop the cluster in order.
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (m_dataDir / "tools.log").string();
    // Actions run in order, so stdout must be opened before stderr is duplicated from it. They run
    // before runuser switches the account, so our own user opens the log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Run from a folder the postgres user may enter.
    posix_spawn_file_actions_addchdir_np(&actions, "/");

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("cannot run " + argv.front());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("lost " + tool);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Cluster::create()
{
    if (m_asRoot) {
        // The postgres user must be able to walk down to the cluster folder.
        const auto blocked = blockedFolder(m_home.parent_path());
        if (!blocked.empty())
            throw std::runtime_error("the postgres user cannot enter " + blocked.string() + " (needs o+x)");
        struct stat st
        {
        };
        // Only the bit to pass through is added, so 0700 becomes 0701 and the owner stays. A
        // separate home is handed to the postgres user whole.
        if (m_home == m_dataDir && ::stat(m_home.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH))
            ::chmod(m_home.c_str(), (st.st_mode & 07777) | S_IXOTH);
        else if (m_home != m_dataDir)
            prepareFolder(m_home, 0700);
    }
    prepareFolder(m_pgData, 0700);
    prepareFolder(socketDir(), 0700);
    prepareFolder(m_home / "log", 0700);
    // "trust" asks for no password, so the 0700 modes on the socket and its folder and the empty
    // listen_addresses decide who can connect.
    const int rc = runTool("initdb", {"-D", m_pgData.string(), "-A", "trust", "-U", kOwnerRole, "-E", "UTF8",
                                      "--locale=C.UTF-8", "--no-sync", "--no-instructions"});
    if (rc != 0)
        throw std::runtime_error("initdb failed (see " + (m_dataDir / "tools.log").string() + ")");
    // Settings in the configuration file rather than on pg_ctl's shell command line.
    std::ofstream conf(m_pgData / "postgresql.conf", std::ios::app);
    // Appended at the end, because the last value of a repeated setting wins over those initdb
    // wrote.
    conf << "\n# veskar-localbase: private cluster on a Unix socket inside its data folder\n"
         << "listen_addresses = ''\n"
         << "port = 5432\n"
         << "unix_socket_directories = " << confQuote(socketDir().string()) << "\n"
         << "unix_socket_permissions = 0700\n"
         << "max_connections = 60\n"
         << "timezone = 'UTC'\n"
         << "log_timezone = 'UTC'\n";
    if (!conf)
        throw std::runtime_error("cannot write the cluster settings");
}

bool Cluster::running() const
{
    return exists() && runTool("pg_ctl", {"-D", m_pgData.string(), "status"}) == 0;
}

void Cluster::start()
{
    // Right after a crash that took the postmaster with it, the cluster can look alive for a moment
    // (its pid not yet gone) without answering, and a fresh start is refused while its last children
    // still hold the shared memory. So: wait until it answers, or until it is gone and a start works.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const std::string log = (m_home / "log" / "postgres.log").string();
    for (;;) {
        if (running()) {
            // PQPING_REJECT: starting up or recovering; it will answer soon.
            if (PQping(ownerConninfo("postgres").c_str()) == PQPING_OK)
                return;
        } else if (runTool("pg_ctl", {"-D", m_pgData.string(), "-l", log, "-w", "-t", "120", "start"}, true) == 0) {
            return;
        }
        // Tested after an attempt, so at least one is made. pg_ctl may itself wait 120 seconds, so
        // the total can exceed the deadline.
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("the database cluster did not start (see " + log + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void Cluster::stop()
{
    if (!exists())
        return;
    // "fast" rolls back open transactions and disconnects clients. The exit code is ignored, so
    // stopping a stopped cluster is no error.
    runTool("pg_ctl", {"-D", m_pgData.string(), "-m", "fast", "-w", "-t", "120", "stop"});
}

std::string Cluster::ownerConninfo(const std::string& database) const
{
    return "host=" + conninfoValue(socketDir().string()) + " port=5432 user=" + kOwnerRole
           + " dbname=" + conninfoValue(database);
}

std::string Cluster::gatewayConninfo() const
{
    return "host=" + conninfoValue(socketDir().string()) + " port=5432 user=authenticator dbname=veskar";
}

void Cluster::ensureDatabase()
{
    // Connects to "postgres", which initdb creates, since veskar may not exist yet. CREATE
    // DATABASE has no IF NOT EXISTS, hence the lookup first.
    PgConnection conn(ownerConninfo("postgres"));
    auto r = conn.query("SELECT 1 FROM pg_database WHERE datname = 'veskar'");
    if (!r.rows()) {
        conn.exec("CREATE DATABASE veskar");
        conn.exec("ALTER DATABASE veskar SET timezone = 'UTC'");
    }
}

} // namespace veskar::localbase
