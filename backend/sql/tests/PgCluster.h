#pragma once

#include <filesystem>
#include <string>

namespace veskar::sqltest {

// A throw-away PostgreSQL 15 cluster in a private temporary folder, reachable only through a Unix
// socket inside that folder. When the process runs as root, initdb and the server run as the
// unprivileged "postgres" user, because both refuse to run as root.
class PgCluster
{
public:
    PgCluster() = default;
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;
    ~PgCluster();

    void start();
    // Stops the server and removes the folder; safe to call twice.
    void stop() noexcept;

    // libpq connection string for the given role and database.
    std::string connectionString(const std::string& user, const std::string& database) const;
    const std::filesystem::path& folder() const { return folder_; }

    static constexpr const char* superuser = "veskar";

private:
    std::filesystem::path folder_;
    bool running_ = false;
};

} // namespace veskar::sqltest
