#pragma once

// Builds one request of the REST layer: select with embeds and aliases, filters, order, paging,
// single-object mode, insert / update / delete with their Prefer headers. Every value is percent-encoded.
//
//     auto rows = co_await client->from("Template").select("uid,title").eq("short_uid", shortUid).execute();

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace veskar::backend {

class BackendClient;

enum class IsValue { Null, True, False };

class QueryBuilder
{
public:
    QueryBuilder(std::shared_ptr<BackendClient> client, QString table);

    QueryBuilder& select(const QString& columns = QStringLiteral("*"));

    QueryBuilder& eq(const QString& column, const QString& value) { return filter(column, "eq", value); }
    QueryBuilder& neq(const QString& column, const QString& value) { return filter(column, "neq", value); }
    QueryBuilder& gt(const QString& column, const QString& value) { return filter(column, "gt", value); }
    QueryBuilder& gte(const QString& column, const QString& value) { return filter(column, "gte", value); }
    QueryBuilder& lt(const QString& column, const QString& value) { return filter(column, "lt", value); }
    QueryBuilder& lte(const QString& column, const QString& value) { return filter(column, "lte", value); }
    QueryBuilder& in(const QString& column, const QStringList& values);
    QueryBuilder& is(const QString& column, IsValue value);

    QueryBuilder& order(const QString& column, bool ascending = true, std::optional<bool> nullsFirst = std::nullopt);
    QueryBuilder& limit(int count);
    QueryBuilder& offset(int count);
    /// Exactly one row as an object; 0 or several rows fail with code PGRST116.
    QueryBuilder& single();

    /// The writes send `Prefer: return=minimal`: the app never reads back what it wrote.
    QueryBuilder& insert(nlohmann::ordered_json rows);
    QueryBuilder& update(nlohmann::ordered_json values);
    QueryBuilder& remove();
    /// For insert: `on_conflict=<columns>`; with ignoreDuplicates the conflicting rows are skipped.
    QueryBuilder& onConflict(const QString& columns, bool ignoreDuplicates = true);

    /// The parsed reply; null for an empty one (the minimal writes).
    QCoro::Task<nlohmann::ordered_json> execute() const;
    /// For reads of at most one row, sent without the single-object header: 0 rows give none, 1 the row,
    /// more than one fail with code PGRST116.
    QCoro::Task<std::optional<nlohmann::ordered_json>> maybeSingle() const;

    /// "select=...&col=eq.value&order=..." exactly as sent.
    QByteArray queryString() const;
    QUrl url() const;
    QByteArray method() const;
    QList<std::pair<QByteArray, QByteArray>> headers() const;
    QByteArray body() const;

private:
    enum class Kind { Select, Insert, Update, Delete };
    QueryBuilder& filter(const QString& column, const char* op, const QString& value);
    QueryBuilder& param(const QString& key, const QString& value);

    std::shared_ptr<BackendClient> m_client;
    QString m_table;
    Kind m_kind = Kind::Select;
    QList<std::pair<QString, QString>> m_params; // decoded; encoded when the query string is built
    QStringList m_order;
    bool m_single = false;
    bool m_ignoreDuplicates = false;
    nlohmann::ordered_json m_body;
};

/// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~), UTF-8 first.
QByteArray encodeQueryValue(const QString& value);
/// `("a","b,c")` with every value double-quoted, `"` and `\` escaped: safe whatever the values hold.
QString inListValue(const QStringList& values);

} // namespace veskar::backend
