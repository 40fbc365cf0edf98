/*
 * Sets up the HTTP server around the connection pool and reads the table catalogue that the routes
 * build SQL from. The constructor needs a working database, configures limits, error handling and
 * logging, and registers the routes last; bind must then succeed before run serves requests. The
 * catalogue is held by a shared pointer under a mutex, so it can be replaced while requests run.
 * loadCatalogue fills such a catalogue with columns first and keys second, as the key pass skips
 * tables it does not find.
 */
#include "Server.h"

#include "HttpServer.h"
#include "Routes.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

namespace veskar::localbase {

namespace {

constexpr std::size_t kMaxPayload = 24 * 1024 * 1024; // above the largest bucket limit (20 MiB)

ConnectionLimits connectionLimits(std::size_t workers)
{
    ConnectionLimits limits;
    limits.workers = workers;
    limits.maxBody = kMaxPayload;
    return limits;
}

// --- catalogue -------------------------------------------------------------------------------

std::string arrayLiteral(const std::vector<std::string>& names)
{
    // Gives JSON text, not PostgreSQL's {a,b} form; the query unpacks it with
    // json_array_elements_text, and dump takes care of quoting.
    json a = names;
    return a.dump();
}

} // namespace

Catalogue loadCatalogue(PgConnection& conn)
{
    Catalogue cat;
    const std::string names = arrayLiteral(exposedTables());
    // Ordering by attnum keeps columns in table order; attnum above 0 leaves out system columns,
    // and dropped ones are filtered too.
    auto cols = conn.query(
        "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_class c "
        "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid "
        "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v') AND a.attnum > 0 AND NOT a.attisdropped "
        "AND c.relname IN (SELECT json_array_elements_text($1::json)) ORDER BY c.relname, a.attnum",
        {names});
    for (int i = 0; i < cols.rows(); ++i) {
        // The first column of a table creates its entry, so a listed name that the database does
        // not have simply stays absent.
        Table& t = cat.tables[cols.text(i, 0)];
        t.name = cols.text(i, 0);
        t.columns.push_back(Column{cols.text(i, 1), cols.text(i, 2)});
    }
    // One row comes back per key column. unnest pairs each column with its referenced one; a
    // primary key has no confkey, so its own columns fill that place.
    auto keys = conn.query(
        "SELECT con.conname, c.relname, a.attname, con.contype, rc.relname, ra.attname FROM pg_constraint con "
        "JOIN pg_class c ON c.oid = con.conrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN LATERAL unnest(con.conkey, coalesce(con.confkey, con.conkey)) WITH ORDINALITY AS k(col, refcol, "
        "ord) "
        "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.col "
        "LEFT JOIN pg_class rc ON rc.oid = con.confrelid "
        "LEFT JOIN pg_attribute ra ON ra.attrelid = con.confrelid AND ra.attnum = k.refcol "
        "WHERE n.nspname = 'public' AND con.contype IN ('p', 'f') ORDER BY con.conname, c.relname, k.ord");
    std::string lastFk;
    for (int i = 0; i < keys.rows(); ++i) {
        const std::string table = keys.text(i, 1);
        // count is used because operator[] would add an empty table for a name that is not
        // exposed.
        if (!cat.tables.count(table))
            continue;
        if (keys.text(i, 3) == "p") {
            cat.tables[table].primaryKey.push_back(keys.text(i, 2));
            continue;
        }
        const std::string refTable = keys.optText(i, 4).value_or("");
        // A foreign key to a table outside the catalogue is dropped, so both ends of a stored key
        // are present in it.
        if (!cat.tables.count(refTable))
            continue;
        // Constraint names are unique per table only, so the table is part of the comparison. The
        // query's order keeps the rows of one key together: a key on (a, b) gives two rows, the
        // first opens the entry and both add a column.
        const std::string fkName = keys.text(i, 0) + "\x1f" + table;
        if (fkName != lastFk) {
            cat.foreignKeys.push_back(ForeignKey{keys.text(i, 0), table, {}, refTable, {}});
            lastFk = fkName;
        }
        cat.foreignKeys.back().columns.push_back(keys.text(i, 2));
        cat.foreignKeys.back().refColumns.push_back(keys.optText(i, 5).value_or(""));
    }
    return cat;
}

LocalServer::LocalServer(PgPool& pool, ServerSettings settings, std::shared_ptr<const Catalogue> catalogue)
    : m_pool(pool)
    , m_settings(std::move(settings))
    , m_catalogue(std::move(catalogue))
    // One worker per database connection: more would only wait for one.
    , m_http(std::make_unique<HttpServer>(connectionLimits(pool.size())))
{
    {
        // One bcrypt for unknown e-mails, so the time of a failed sign-in says nothing about them.
        auto lease = m_pool.acquire();
        // Cost 10 matches the one createUser hashes with; a different cost would make the two
        // checks take different times.
        auto r = lease->query("SELECT extensions.crypt('veskar-localbase', extensions.gen_salt('bf', 10))");
        m_dummyHash = r.text(0, 0);
    }
    m_http->set_payload_max_length(kMaxPayload);
    m_http->set_read_timeout(std::chrono::seconds(30));
    m_http->set_write_timeout(std::chrono::seconds(30));
    m_http->set_keep_alive_max_count(1000);
    // Catches what the handlers let through, such as a JSON exception; they answer PgError
    // themselves.
    m_http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "internal error";
        try {
            if (ep)
                std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        sendRestError(res, restError(500, "XX000", message));
    });
    if (m_settings.logRequests) {
        // Method, path and status only: query strings, headers and bodies may carry secrets.
        m_http->set_logger([](const httplib::Request& req, const httplib::Response& res) {
            // The path is already percent-decoded, so %0A would arrive as a real line feed; the
            // length is capped as well.
            std::string path = req.path.substr(0, 300);
            for (char& c : path)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    c = '?'; // one request, one log line
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), path.c_str(), res.status);
        });
    }
    // Comes last because the handlers use the pool, settings and catalogue set up above.
    routes();
}

LocalServer::~LocalServer() = default;

int LocalServer::bind(int port)
{
    const int bound = m_http->listenLoopback(port);
    // The base URL needs the port really bound, as the requested one may be 0; on failure it stays
    // unchanged.
    if (bound > 0)
        m_baseUrl = "http://127.0.0.1:" + std::to_string(bound);
    return bound;
}

void LocalServer::run()
{
    m_http->serve();
}
void LocalServer::stop()
{
    m_http->stopServing();
}

void LocalServer::setCatalogue(std::shared_ptr<const Catalogue> catalogue)
{
    // The lock covers the pointer swap only; requests already running keep the catalogue they
    // took.
    std::lock_guard lock(m_catalogueMutex);
    m_catalogue = std::move(catalogue);
}

std::shared_ptr<const Catalogue> LocalServer::catalogue() const
{
    std::lock_guard lock(m_catalogueMutex);
    return m_catalogue;
}

void LocalServer::routes()
{
    // Handlers are tried in the order they were registered and the first match wins, so the
    // catch-all patterns below must stay after these calls.
    restRoutes();
    rpcRoutes();
    authRoutes();
    storageRoutes();

    auto& http = *m_http;
    // Anything else: a JSON 404 rather than an empty reply.
    auto notFound = [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 404,
                 ojson{{"code", "PGRST404"}, {"details", nullptr}, {"hint", nullptr}, {"message", "Not found"}});
    };
    http.Get(".*", notFound);
    http.Post(".*", notFound);
    http.Put(".*", notFound);
    http.Patch(".*", notFound);
    http.Delete(".*", notFound);
}

} // namespace veskar::localbase
