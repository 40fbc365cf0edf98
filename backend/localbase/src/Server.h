#pragma once

#include "Catalogue.h"
#include "Pg.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace veskar::localbase {

class HttpServer;

struct ServerSettings
{
    std::string jwtSecret;
    int tokenLifetimeSeconds = 3600;
    // A spent refresh token presented again within this time gets its session again; 0: never.
    int refreshReuseSeconds = 0;
    bool logRequests = true;
};

// The HTTP face: /rest/v1, /auth/v1 and /storage/v1 on 127.0.0.1 only.
class LocalServer
{
public:
    LocalServer(PgPool& pool, ServerSettings settings, std::shared_ptr<const Catalogue> catalogue);
    ~LocalServer();

    // Binds 127.0.0.1:port (0 picks a free one) and returns the port, or -1.
    int bind(int port);
    void run(); // blocks until stop()
    void stop();

    void setCatalogue(std::shared_ptr<const Catalogue> catalogue);

private:
    std::shared_ptr<const Catalogue> catalogue() const;
    void routes();
    // Each in its own file.
    void restRoutes();
    void rpcRoutes();
    void authRoutes();
    void storageRoutes();

    PgPool& m_pool;
    ServerSettings m_settings;
    std::string m_baseUrl;
    std::string m_dummyHash;
    mutable std::mutex m_catalogueMutex;
    std::shared_ptr<const Catalogue> m_catalogue;
    std::unique_ptr<HttpServer> m_http;
};

// Reads the app tables and their keys from the database's catalogue.
Catalogue loadCatalogue(PgConnection& conn);

} // namespace veskar::localbase
