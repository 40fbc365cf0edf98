/*
 * Gives tests a private PostgreSQL server by running initdb and pg_ctl as child processes. start()
 * first clears what dead runs left behind, then makes a fresh folder, records its own process id
 * there, creates the data directory and boots the server. stop(), which the destructor also calls,
 * shuts the server down and deletes the folder. An empty folder_ means there is nothing to stop,
 * so connection strings make sense only between the two calls.
 */
#include "PgCluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace veskar::sqltest {
namespace {

// Runs a program (as "postgres" when we are root) with its output appended to a log file.
int runLogged(std::vector<std::string> args, const std::filesystem::path& log)
{
    if (geteuid() == 0) {
        // The "--" ends runuser's own options, so flags such as -D reach the program being run.
        args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
    }
    // These pointers refer into the strings of args, so args must not change between here and
    // execvp.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        execvp(argv[0], argv.data());
        // _exit leaves the forked child without running exit handlers or flushing buffers
        // inherited from the parent. It is reached only when execvp fails.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child killed by a signal gives -1, so callers that compare with 0 see it as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void stopCluster(const std::filesystem::path& folder)
{
    const std::filesystem::path bin = VESKAR_PG_BIN_DIR;
    // The server keeps postmaster.pid while it runs, so without that file there is only a folder
    // to delete.
    if (std::filesystem::exists(folder / "data" / "postmaster.pid")) {
        runLogged({(bin / "pg_ctl").string(), "-D", (folder / "data").string(), "-m", "immediate", "-w", "stop"},
                  folder / "setup.log");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A run killed outright (SIGKILL) cannot clean up after itself: the next run stops the clusters
// whose owning process is gone. Clusters of runs still alive are left alone.
void removeOrphans()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("veskar-sql-", 0) != 0)
            continue;
        std::ifstream in(entry.path() / "owner.pid");
        pid_t owner = 0;
        // A folder without a readable owner id is left alone, since nothing shows that its run has
        // ended.
        if (!(in >> owner) || owner <= 0)
            continue;
        // Signal 0 only asks whether the process exists. EPERM means it is alive under another
        // user, so ESRCH alone counts as gone.
        if (kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        stopCluster(entry.path());
    }
}

} // namespace

PgCluster::~PgCluster()
{
    stop();
}

void PgCluster::start()
{
    removeOrphans();
    // Always under /tmp: traversable by the postgres user when we are root, and short enough for
    // the socket path limit (about 100 bytes) whatever TMPDIR says.
    std::string pattern = "/tmp/veskar-sql-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    // mkdtemp creates the folder with mode 0700, which would keep other users from reaching the
    // socket.
    chmod(folder_.c_str(), 0755);
    // Written before any server starts, so a run killed later can still be recognised by
    // removeOrphans().
    std::ofstream(folder_ / "owner.pid") << getpid() << "\n";
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("running as root needs the postgres user");
        // initdb runs as postgres and has to create the data directory inside this folder.
        if (chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("chown failed");
    }
    const std::filesystem::path bin = VESKAR_PG_BIN_DIR;
    const auto data = (folder_ / "data").string();
    const auto log = folder_ / "setup.log";
    if (runLogged({(bin / "initdb").string(), "-D", data, "-A", "trust", "-U", superuser, "--no-sync", "-E", "UTF8",
                   "--locale=C.UTF-8"},
                  log)
        != 0) {
        throw std::runtime_error("initdb failed:\n" + readFile(log));
    }
    // -k puts the socket in the folder and the empty listen_addresses turns TCP off. The
    // durability settings trade crash recovery for speed, as the data is thrown away.
    const std::string options = "-k " + folder_.string()
                                + " -c listen_addresses='' -c fsync=off -c synchronous_commit=off"
                                  " -c full_page_writes=off -c max_connections=40";
    running_ = true; // from here on stop() also tries to stop a server that came up late
    if (runLogged({(bin / "pg_ctl").string(), "-D", data, "-o", options, "-l", (folder_ / "server.log").string(), "-w",
                   "-t", "60", "start"},
                  log)
        != 0) {
        throw std::runtime_error("pg_ctl start failed:\n" + readFile(log) + readFile(folder_ / "server.log"));
    }
}

void PgCluster::stop() noexcept
{
    if (folder_.empty())
        return;
    if (running_) {
        const std::filesystem::path bin = VESKAR_PG_BIN_DIR;
        runLogged({(bin / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-m", "immediate", "-w", "stop"},
                  folder_ / "setup.log");
        running_ = false;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // Clearing the path makes a second call return at the first check.
    folder_.clear();
}

std::string PgCluster::connectionString(const std::string& user, const std::string& database) const
{
    // libpq takes a host that begins with a slash as the directory of a Unix socket.
    return "host=" + folder_.string() + " user=" + user + " dbname=" + database;
}

} // namespace veskar::sqltest
