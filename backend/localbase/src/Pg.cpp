#include "Pg.h"

namespace veskar::localbase {

namespace {

PgError errorOf(PGresult* r, PGconn* conn)
{
    auto field = [&](int code) -> std::optional<std::string> {
        const char* v = r ? PQresultErrorField(r, code) : nullptr;
        if (!v)
            return std::nullopt;
        return std::string(v);
    };
    std::string state = field(PG_DIAG_SQLSTATE).value_or("08006");
    std::string message = field(PG_DIAG_MESSAGE_PRIMARY).value_or(conn ? PQerrorMessage(conn) : "connection lost");
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return PgError(std::move(state), std::move(message), field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
}

void noticeSink(void*, const PGresult*) {}

constexpr std::size_t kLargeMessage = 1024 * 1024;

} // namespace

PgConnection::PgConnection(const std::string& conninfo)
{
    m_conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError("08001", "cannot connect to the database: " + message);
    }
    // Notices (e.g. "relation already exists, skipping") are not errors and not for the log.
    PQsetNoticeReceiver(m_conn, noticeSink, nullptr);
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

void PgConnection::exec(const std::string& sql)
{
    PGresult* r = PQexec(m_conn, sql.c_str());
    // A multi-statement string returns the last result; any failure stops it there.
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
        PgError e = errorOf(r, m_conn);
        PQclear(r);
        throw e;
    }
    PQclear(r);
}

PgResult PgConnection::query(const std::string& sql, const std::vector<Param>& params, bool binaryResult)
{
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size());
    std::vector<int> formats(params.size());
    std::size_t sent = sql.size();
    for (std::size_t i = 0; i < params.size(); ++i) {
        // A text parameter ends at its first NUL: the rest would be dropped without a word, so a
        // value that differs from the stored one could still match it. PostgreSQL's own refusal.
        if (params[i].value && !params[i].binary && params[i].value->find('\0') != std::string::npos)
            throw PgError("22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
        values[i] = params[i].value ? params[i].value->data() : nullptr;
        lengths[i] = params[i].value ? static_cast<int>(params[i].value->size()) : 0;
        formats[i] = params[i].binary ? 1 : 0;
        sent += static_cast<std::size_t>(lengths[i]);
    }
    if (sent >= kLargeMessage)
        m_large = true;
    PGresult* r = PQexecParams(m_conn, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), binaryResult ? 1 : 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        PgError e = errorOf(r, m_conn);
        PQclear(r);
        throw e;
    }
    if (!m_large) {
        std::size_t received = 0;
        const int rows = PQntuples(r);
        const int columns = PQnfields(r);
        for (int i = 0; i < rows && received < kLargeMessage; ++i)
            for (int j = 0; j < columns; ++j)
                received += static_cast<std::size_t>(PQgetlength(r, i, j));
        m_large = received >= kLargeMessage;
    }
    return PgResult(r);
}

std::string PgConnection::literal(const std::string& text) const
{
    // Same refusal as for parameters: a NUL would end the value early.
    if (text.find('\0') != std::string::npos)
        throw PgError("22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
    char* quoted = PQescapeLiteral(m_conn, text.data(), text.size());
    if (!quoted)
        throw PgError("22021", PQerrorMessage(m_conn));
    std::string out = quoted;
    PQfreemem(quoted);
    return out;
}

bool PgConnection::healthy() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

void PgConnection::reset()
{
    PQreset(m_conn);
}

PgPool::PgPool(std::string conninfo, std::size_t size)
    : m_conninfo(std::move(conninfo))
    , m_size(size)
{
    for (std::size_t i = 0; i < size; ++i)
        m_free.push_back(std::make_unique<PgConnection>(m_conninfo));
}

PgPool::Lease PgPool::acquire(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_for(lock, timeout, [&] { return !m_free.empty(); }))
        throw PgError("53300", "no database connection free");
    auto conn = std::move(m_free.back());
    m_free.pop_back();
    return Lease(*this, std::move(conn));
}

void PgPool::giveBack(std::unique_ptr<PgConnection> conn)
{
    if (conn->carriedLargeMessage()) {
        try {
            conn = std::make_unique<PgConnection>(m_conninfo);
        } catch (const PgError&) {
            // Kept as it is: a connection with large buffers beats none.
        }
    }
    if (!conn->healthy()) {
        // A broken or stuck connection is rebuilt rather than handed to the next request.
        if (PQstatus(conn->raw()) == CONNECTION_OK) {
            PGresult* r = PQexec(conn->raw(), "ROLLBACK");
            PQclear(r);
        }
        if (!conn->healthy())
            conn->reset();
    }
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(conn));
    }
    m_freed.notify_one();
}

PgPool::Lease::~Lease()
{
    if (m_conn)
        m_pool->giveBack(std::move(m_conn));
}

RequestTransaction::RequestTransaction(PgConnection& conn, const Caller& caller, bool readOnly)
    : m_conn(conn)
{
    // The role name is one of two constants, never text from the request. The claims go in as quoted
    // literals so that the whole opening is one round trip to the database, not two: under load each
    // one waits for the database's process to be scheduled again.
    const char* role = caller.role == "authenticated" ? "authenticated" : "anon";
    const std::string claims = m_conn.literal(caller.claimsText);
    const std::string sub = m_conn.literal(caller.sub);
    try {
        m_conn.exec(std::string(readOnly ? "BEGIN READ ONLY; " : "BEGIN; ") + "SET LOCAL ROLE " + role
                    + "; SELECT set_config('request.jwt.claims', " + claims + ", true), "
                    + "set_config('request.jwt.claim.sub', " + sub + ", true)");
    } catch (...) {
        PQclear(PQexec(m_conn.raw(), "ROLLBACK"));
        m_open = false;
        throw;
    }
}

RequestTransaction::~RequestTransaction()
{
    if (m_open)
        PQclear(PQexec(m_conn.raw(), "ROLLBACK"));
}

void RequestTransaction::commit()
{
    m_open = false;
    m_conn.exec("COMMIT");
}

} // namespace veskar::localbase
