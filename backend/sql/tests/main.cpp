// One private cluster for the whole run: created before the first test, removed after the last,
// and also when the run is interrupted or crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "PgCluster.h"
#include "SqlTestSupport.h"

namespace veskar::sqltest {
namespace {

// Not null from the start of SetUp to the start of TearDown; the signal handler takes null as
// nothing to stop.
PgCluster* g_cluster = nullptr;
std::unique_ptr<Db> g_owner;
std::unique_ptr<Db> g_gateway;
const char* const kDatabase = "veskar_test";

void onFatalSignal(int sig)
{
    if (g_cluster)
        g_cluster->stop();
    // The default action has to be back before raise, so that the process ends by the signal
    // itself; with this handler still installed, the signal would lead back here.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::vector<std::filesystem::path> sqlFiles(const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(VESKAR_SQL_DIR) / folder)) {
        if (e.path().extension() == ".sql")
            files.push_back(e.path());
    }
    // directory_iterator promises no order, so this sort fixes which script runs first. Paths
    // compare as text: 10_a.sql comes before 2_a.sql, so numbers in file names need equal width.
    std::sort(files.begin(), files.end());
    return files;
}

class ClusterEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Set before the handlers and start(), so a signal during startup still stops the cluster.
        g_cluster = &cluster_;
        for (int sig : {SIGINT, SIGTERM, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
            std::signal(sig, onFatalSignal);
        try {
            cluster_.start();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        {
            // The test database does not exist yet, so this short-lived session connects to
            // "postgres" to create it.
            Db admin(cluster_.connectionString(PgCluster::superuser, "postgres"));
            const auto r = admin.exec(std::string("CREATE DATABASE ") + kDatabase);
            ASSERT_TRUE(r.ok()) << r.message;
        }
        g_owner = std::make_unique<Db>(connectionString(PgCluster::superuser));
        for (const char* folder : {"platform", "migrations", "seed"})
            applyFolder(*g_owner, folder);
        // Reconnect: the database-level time zone applies to new sessions.
        g_owner = std::make_unique<Db>(connectionString(PgCluster::superuser));
        g_gateway = std::make_unique<Db>(connectionString("authenticator"));
    }

    void TearDown() override
    {
        // Both sessions close while the server still runs, and the pointer is cleared before
        // stop(), so a late signal does not begin a second stop.
        g_gateway.reset();
        g_owner.reset();
        g_cluster = nullptr;
        cluster_.stop();
    }

private:
    PgCluster cluster_;
};

} // namespace

void applyFolder(Db& db, const std::string& folder)
{
    // Each file in one transaction, as the runner applies them.
    for (const auto& file : sqlFiles(folder)) {
        std::ifstream in(file);
        std::stringstream sql;
        sql << in.rdbuf();
        // The line break before COMMIT matters: without it, a file ending in a "--" comment would
        // swallow the COMMIT.
        const auto r = db.exec("BEGIN;\n" + sql.str() + "\nCOMMIT;");
        if (!r.ok())
            db.exec("ROLLBACK");
        ASSERT_TRUE(r.ok()) << file << ": " << r.sqlstate << " " << r.message;
    }
}

std::string connectionString(const std::string& role, const std::string& database)
{
    return g_cluster->connectionString(role, database);
}

// Valid only after SetUp has connected and before TearDown; outside that span the pointer is null.
Db& owner()
{
    return *g_owner;
}
Db& gateway()
{
    return *g_gateway;
}
std::string connectionString(const std::string& role)
{
    return g_cluster->connectionString(role, kDatabase);
}

} // namespace veskar::sqltest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new veskar::sqltest::ClusterEnvironment);
    return RUN_ALL_TESTS();
}
