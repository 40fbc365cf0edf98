#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veskar::localbase {

// A private PostgreSQL 15 cluster inside the data folder, reached only through a Unix socket in
// that folder. As root, initdb and postgres run as the unprivileged "postgres" user.
class Cluster
{
public:
    explicit Cluster(std::filesystem::path dataDir);

    bool exists() const;
    void create();            // initdb and the settings; once per data folder
    bool running() const;
    void start();
    void stop();
    void ensureDatabase();    // the app database, created on first use

    std::string ownerConninfo(const std::string& database = "veskar") const;
    std::string gatewayConninfo() const;
    std::filesystem::path socketDir() const { return m_dataDir / "run"; }

private:
    int runTool(const std::string& tool, const std::vector<std::string>& args, bool ownGroup = false) const;
    void prepareFolder(const std::filesystem::path& dir, unsigned mode) const;

    std::filesystem::path m_dataDir;
    std::filesystem::path m_pgData;
    bool m_asRoot;
};

std::string conninfoValue(const std::string& value);

}  // namespace veskar::localbase
