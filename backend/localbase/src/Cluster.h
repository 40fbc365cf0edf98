#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veskar::localbase {

// A private PostgreSQL 15 cluster (pgdata/, run/ for its Unix socket, log/) in its own folder,
// reached only through that socket. As root, initdb and postgres run as the unprivileged "postgres"
// user, which must be able to walk down to the cluster's folder.
class Cluster
{
public:
    // dataDir keeps the tools' log; clusterDir the cluster itself (empty: the data folder).
    explicit Cluster(std::filesystem::path dataDir, std::filesystem::path clusterDir = {});

    // Where the cluster of a data folder lives when none is given: the data folder itself, unless we
    // run as root and the postgres user cannot reach it (a home folder of mode 0700). Then a folder of
    // the postgres user's own, one per data folder, so no home folder is opened to other accounts.
    static std::filesystem::path defaultFolder(const std::filesystem::path& dataDir);

    bool exists() const;
    void create(); // initdb and the settings; once per data folder
    bool running() const;
    void start();
    void stop();
    void ensureDatabase(); // the app database, created on first use

    std::string ownerConninfo(const std::string& database = "veskar") const;
    std::string gatewayConninfo() const;
    std::filesystem::path socketDir() const { return m_home / "run"; }
    const std::filesystem::path& folder() const { return m_home; }

private:
    int runTool(const std::string& tool, const std::vector<std::string>& args, bool ownGroup = false) const;
    void prepareFolder(const std::filesystem::path& dir, unsigned mode) const;

    std::filesystem::path m_dataDir;
    std::filesystem::path m_home;
    std::filesystem::path m_pgData;
    bool m_asRoot;
};

std::string conninfoValue(const std::string& value);

} // namespace veskar::localbase
