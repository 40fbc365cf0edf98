#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veskar::localbase {

// A database error with PostgreSQL's own fields, passed through to the client unchanged.
class PgError : public std::runtime_error
{
public:
    PgError(std::string state, std::string text, std::optional<std::string> detailText = std::nullopt,
            std::optional<std::string> hintText = std::nullopt)
        : std::runtime_error(text)
        , sqlstate(std::move(state))
        , message(std::move(text))
        , detail(std::move(detailText))
        , hint(std::move(hintText))
    {
    }
    std::string sqlstate;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};

struct PGresultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};

class PgResult
{
public:
    explicit PgResult(PGresult* r)
        : m_result(r)
    {
    }
    int rows() const { return PQntuples(m_result.get()); }
    bool isNull(int row, int col) const { return PQgetisnull(m_result.get(), row, col); }
    std::string text(int row, int col) const
    {
        return std::string(PQgetvalue(m_result.get(), row, col), PQgetlength(m_result.get(), row, col));
    }
    std::optional<std::string> optText(int row, int col) const
    {
        if (isNull(row, col))
            return std::nullopt;
        return text(row, col);
    }
    long long affected() const
    {
        const char* n = PQcmdTuples(m_result.get());
        return n && *n ? std::atoll(n) : 0;
    }

private:
    std::unique_ptr<PGresult, PGresultDeleter> m_result;
};

struct Param
{
    std::optional<std::string> value;
    bool binary = false;
    Param(std::optional<std::string> v = std::nullopt, bool b = false)
        : value(std::move(v))
        , binary(b)
    {
    }
    Param(const char* v)
        : value(std::string(v))
    {
    }
    Param(std::string v)
        : value(std::move(v))
    {
    }
};

class PgConnection
{
public:
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Several statements in one simple query; no parameters.
    void exec(const std::string& sql);
    PgResult query(const std::string& sql, const std::vector<Param>& params = {}, bool binaryResult = false);
    // text as a quoted SQL literal for this connection (PQescapeLiteral).
    std::string literal(const std::string& text) const;
    bool healthy() const;
    void reset();
    PGconn* raw() const { return m_conn; }
    // libpq keeps its buffers at the largest message they ever held: after a large one, the pool
    // replaces the connection so that the memory goes.
    bool carriedLargeMessage() const { return m_large; }

private:
    PGconn* m_conn = nullptr;
    bool m_large = false;
};

// Fixed set of connections handed out one request at a time.
class PgPool
{
public:
    PgPool(std::string conninfo, std::size_t size);

    class Lease
    {
    public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> conn)
            : m_pool(&pool)
            , m_conn(std::move(conn))
        {
        }
        Lease(Lease&& other) noexcept = default;
        ~Lease();
        PgConnection& operator*() const { return *m_conn; }
        PgConnection* operator->() const { return m_conn.get(); }

    private:
        PgPool* m_pool;
        std::unique_ptr<PgConnection> m_conn;
    };

    // Waits up to the timeout for a free connection; throws PgError 53300 when none frees up.
    Lease acquire(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::size_t size() const { return m_size; }

private:
    void giveBack(std::unique_ptr<PgConnection> conn);

    std::string m_conninfo;
    std::size_t m_size;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PgConnection>> m_free;
};

// The caller's identity as the verified JWT gives it.
struct Caller
{
    std::string role;       // "anon" or "authenticated"
    std::string claimsText; // the verified payload
    std::string sub;        // empty for anon
};

// BEGIN; SET LOCAL ROLE; claims; ... Any exception rolls back and is rethrown.
class RequestTransaction
{
public:
    RequestTransaction(PgConnection& conn, const Caller& caller, bool readOnly);
    ~RequestTransaction();
    void commit();

private:
    PgConnection& m_conn;
    bool m_open = true;
};

} // namespace veskar::localbase
