/*
 * Collects the parts of one REST request and turns them into a URL, method, headers and body when
 * the request is run. The chained calls only change members: filters, column choice and paging go
 * into one parameter list in call order, while sort terms are gathered apart. Nothing is encoded
 * or sent until execute() or maybeSingle() hands a copy of the builder to a coroutine, which sends
 * it through the client with the user's token. Failure statuses become exceptions there, and the
 * single-row check is built on top of the plain run.
 */
#include "veskar/backend/QueryBuilder.h"

#include "Replies.h"
#include "veskar/backend/BackendClient.h"
#include "veskar/backend/BackendFailures.h"

#include <veskar/async/Worker.h>

namespace veskar::backend {

using nlohmann::ordered_json;

QByteArray encodeQueryValue(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

QString inListValue(const QStringList& values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (QString value : values) {
        // Backslashes go first: the other way round, the backslash put before a quote would itself
        // be doubled and the quote would end the value early. So a"b becomes "a\"b".
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        value.replace(QLatin1Char('"'), QLatin1String("\\\""));
        quoted << QLatin1Char('"') + value + QLatin1Char('"');
    }
    return QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

QueryBuilder::QueryBuilder(std::shared_ptr<BackendClient> client, QString table)
    : m_client(std::move(client))
    , m_table(std::move(table))
{
}

QueryBuilder& QueryBuilder::param(const QString& key, const QString& value)
{
    m_params.append({key, value});
    return *this;
}

QueryBuilder& QueryBuilder::select(const QString& columns)
{
    return param(QStringLiteral("select"), columns);
}

QueryBuilder& QueryBuilder::filter(const QString& column, const char* op, const QString& value)
{
    return param(column, QLatin1String(op) + QLatin1Char('.') + value);
}

QueryBuilder& QueryBuilder::in(const QString& column, const QStringList& values)
{
    return param(column, QStringLiteral("in.") + inListValue(values));
}

QueryBuilder& QueryBuilder::is(const QString& column, IsValue value)
{
    // Indexed by the enum's number, so the order must stay that of IsValue: Null, True, False.
    static const char* const names[] = {"null", "true", "false"};
    return param(column, QStringLiteral("is.") + QLatin1String(names[static_cast<int>(value)]));
}

QueryBuilder& QueryBuilder::order(const QString& column, bool ascending, std::optional<bool> nullsFirst)
{
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nullsFirst)
        term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    // Kept out of m_params because all terms share one parameter: order("a").order("b", false,
    // true) ends up as order=a.asc%2Cb.desc.nullsfirst, with the first call sorting first.
    m_order << term;
    return *this;
}

QueryBuilder& QueryBuilder::limit(int count)
{
    return param(QStringLiteral("limit"), QString::number(count));
}

QueryBuilder& QueryBuilder::offset(int count)
{
    return param(QStringLiteral("offset"), QString::number(count));
}

QueryBuilder& QueryBuilder::single()
{
    // Only adds the Accept header. maybeSingle() needs an array, so the two must not be combined.
    m_single = true;
    return *this;
}

QueryBuilder& QueryBuilder::insert(ordered_json rows)
{
    // The last of insert, update and remove decides the kind and body; parameters already added
    // stay.
    m_kind = Kind::Insert;
    m_body = std::move(rows);
    return *this;
}

QueryBuilder& QueryBuilder::update(ordered_json values)
{
    m_kind = Kind::Update;
    m_body = std::move(values);
    return *this;
}

QueryBuilder& QueryBuilder::remove()
{
    m_kind = Kind::Delete;
    m_body = nullptr;
    return *this;
}

QueryBuilder& QueryBuilder::onConflict(const QString& columns, bool ignoreDuplicates)
{
    // Read only when a write's headers are built; with false, Prefer carries just return=minimal.
    m_ignoreDuplicates = ignoreDuplicates;
    return param(QStringLiteral("on_conflict"), columns);
}

QByteArray QueryBuilder::queryString() const
{
    QList<QByteArray> parts;
    for (const auto& [key, value] : m_params)
        parts << encodeQueryValue(key) + '=' + encodeQueryValue(value);
    if (!m_order.isEmpty())
        parts << "order=" + encodeQueryValue(m_order.join(QLatin1Char(',')));
    return parts.join('&');
}

QUrl QueryBuilder::url() const
{
    return m_client->endpoint("/rest/v1/" + encodeQueryValue(m_table), queryString());
}

QByteArray QueryBuilder::method() const
{
    switch (m_kind) {
    case Kind::Select:
        return "GET";
    case Kind::Insert:
        return "POST";
    case Kind::Update:
        return "PATCH";
    case Kind::Delete:
        return "DELETE";
    }
    return "GET";
}

QList<std::pair<QByteArray, QByteArray>> QueryBuilder::headers() const
{
    QList<std::pair<QByteArray, QByteArray>> out;
    if (m_single)
        out.append({QByteArray("Accept"), QByteArray("application/vnd.pgrst.object+json")});
    if (m_kind != Kind::Select) {
        out.append({QByteArray("Content-Type"), QByteArray("application/json")});
        out.append({QByteArray("Prefer"),
                    QByteArray(m_ignoreDuplicates ? "resolution=ignore-duplicates,return=minimal" : "return=minimal")});
    }
    return out;
}

QByteArray QueryBuilder::body() const
{
    if (m_kind == Kind::Insert || m_kind == Kind::Update)
        return QByteArray::fromStdString(m_body.dump());
    return {};
}

namespace {

// Compared with the raw body size; a reply of exactly 262144 bytes already goes to the worker.
constexpr qsizetype kParseOnWorkerBytes = 256 * 1024;

// Takes the builder by value: the caller's builder is often a temporary that ends before the reply.
QCoro::Task<ordered_json> run(QueryBuilder query, std::shared_ptr<BackendClient> client)
{
    const HttpReply reply =
        co_await client->send(query.method(), query.url(), query.headers(), query.body(), BackendClient::Auth::Bearer);
    if (reply.status >= 300)
        detail::throwRestFailure(reply);
    // A large reply (thousands of rows) takes long enough to parse to hold the UI thread up noticeably.
    if (reply.body.size() >= kParseOnWorkerBytes) {
        // The reply is captured by value, so the worker holds its own handle on the bytes.
        auto parsing = async::runOnWorker([reply] { return detail::parseJson(reply); });
        co_return co_await std::move(parsing);
    }
    co_return detail::parseJson(reply);
}

QCoro::Task<std::optional<ordered_json>> runMaybeSingle(QueryBuilder query, std::shared_ptr<BackendClient> client)
{
    const ordered_json rows = co_await run(std::move(query), std::move(client));
    // An empty reply parses to null and fails here too, so a minimal write run this way throws
    // although it was already sent.
    if (!rows.is_array())
        throw std::runtime_error("the backend answered a row read with something other than an array");
    if (rows.empty())
        co_return std::nullopt;
    if (rows.size() > 1)
        throw PostgrestException(
            QStringLiteral("PGRST116"),
            QStringLiteral("JSON object requested, multiple (or no) rows returned (%1 rows)").arg(rows.size()));
    co_return rows.front();
}

} // namespace

QCoro::Task<ordered_json> QueryBuilder::execute() const
{
    // Not a coroutine itself: the copy is made during the call, so later changes to this builder
    // do not reach the running request.
    return run(*this, m_client);
}

QCoro::Task<std::optional<ordered_json>> QueryBuilder::maybeSingle() const
{
    return runMaybeSingle(*this, m_client);
}

} // namespace veskar::backend
