/*
 * Stores, fetches and deletes objects in one storage bucket over HTTP. The public methods build a
 * request path from bucket and key and pass it, with the shared client, to the coroutines write,
 * read and removeKeys, which send it and throw a storage failure for a status of 300 or more.
 * publicUrl just builds an address and sends nothing.
 */
#include "veskar/backend/StorageBucket.h"

#include "Replies.h"
#include "veskar/backend/BackendClient.h"

namespace veskar::backend {

using nlohmann::ordered_json;

// Splits at slashes and drops empty segments, so "/a//b/" and "a/b" name one object; a key of
// slashes alone becomes empty.
QString normaliseStorageKey(const QString& key)
{
    const QStringList segments = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.join(QLatin1Char('/'));
}

QByteArray encodeStoragePath(const QString& key)
{
    // Segments are encoded one by one so that the separators stay: "a b/c" gives "a%20b/c", where
    // encoding the whole key would turn the slash into %2F.
    QList<QByteArray> encoded;
    for (const QString& segment : normaliseStorageKey(key).split(QLatin1Char('/')))
        encoded << QUrl::toPercentEncoding(segment);
    return encoded.join('/');
}

StorageBucket::StorageBucket(std::shared_ptr<BackendClient> client, QString bucket)
    : m_client(std::move(client))
    , m_bucket(std::move(bucket))
{
}

namespace {

QByteArray objectPath(const QString& bucket, const QString& key)
{
    return "/storage/v1/object/" + QUrl::toPercentEncoding(bucket) + '/' + encodeStoragePath(key);
}

// The parameters are taken by value because they must live on in the coroutine frame across
// co_await; the callers' temporaries, such as the built path, are gone by then.
QCoro::Task<QString> write(std::shared_ptr<BackendClient> client, QByteArray method, QByteArray path, QByteArray data,
                           FileOptions options)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    headers.append({QByteArray("Content-Type"), options.contentType.toUtf8()});
    headers.append({QByteArray("cache-control"), "max-age=" + QByteArray::number(options.cacheControlSeconds)});
    headers.append({QByteArray("x-upsert"), QByteArray(options.upsert ? "true" : "false")});
    const HttpReply reply =
        co_await client->send(method, client->endpoint(path), headers, std::move(data), BackendClient::Auth::Bearer);
    if (reply.status >= 300)
        detail::throwStorageFailure(reply);
    const ordered_json json = detail::parseJson(reply);
    // A success reply without a string Key is not treated as an error; the caller gets an empty
    // string.
    if (json.is_object() && json.contains("Key") && json["Key"].is_string())
        co_return QString::fromStdString(json["Key"].get<std::string>());
    co_return QString();
}

QCoro::Task<QByteArray> read(std::shared_ptr<BackendClient> client, QByteArray path,
                             BackendClient::Auth auth = BackendClient::Auth::Bearer)
{
    const HttpReply reply = co_await client->send(QByteArray("GET"), client->endpoint(path), {}, QByteArray(), auth);
    if (reply.status >= 300)
        detail::throwStorageFailure(reply);
    co_return reply.body;
}

QCoro::Task<ordered_json> removeKeys(std::shared_ptr<BackendClient> client, QByteArray path, QStringList keys)
{
    ordered_json prefixes = ordered_json::array();
    // The keys travel in a JSON body, not in the URL, so they are normalised but not
    // percent-encoded.
    for (const QString& key : keys)
        prefixes.push_back(normaliseStorageKey(key).toStdString());
    ordered_json body = ordered_json::object();
    body["prefixes"] = std::move(prefixes);
    const QList<std::pair<QByteArray, QByteArray>> headers{
        {QByteArray("Content-Type"), QByteArray("application/json")}};
    const HttpReply reply = co_await client->send(QByteArray("DELETE"), client->endpoint(path), headers,
                                                  QByteArray::fromStdString(body.dump()), BackendClient::Auth::Bearer);
    if (reply.status >= 300)
        detail::throwStorageFailure(reply);
    co_return detail::parseJson(reply);
}

} // namespace

QCoro::Task<QString> StorageBucket::upload(const QString& path, QByteArray data, FileOptions options) const
{
    return write(m_client, "POST", objectPath(m_bucket, path), std::move(data), std::move(options));
}

QCoro::Task<QString> StorageBucket::update(const QString& path, QByteArray data, FileOptions options) const
{
    // Overrides the caller's choice, so the PUT is sent with x-upsert false whatever options held.
    options.upsert = false;
    return write(m_client, "PUT", objectPath(m_bucket, path), std::move(data), std::move(options));
}

QCoro::Task<QByteArray> StorageBucket::download(const QString& path) const
{
    return read(m_client, objectPath(m_bucket, path));
}

QCoro::Task<ordered_json> StorageBucket::remove(const QStringList& paths) const
{
    return removeKeys(m_client, "/storage/v1/object/" + QUrl::toPercentEncoding(m_bucket), paths);
}

QUrl StorageBucket::publicUrl(const QString& path) const
{
    return m_client->endpoint("/storage/v1/object/public/" + QUrl::toPercentEncoding(m_bucket) + '/'
                              + encodeStoragePath(path));
}

QCoro::Task<QByteArray> StorageBucket::downloadPublic(const QString& path) const
{
    // Unlike download, this uses the public path and Auth::None in place of the Bearer default.
    return read(m_client,
                "/storage/v1/object/public/" + QUrl::toPercentEncoding(m_bucket) + '/' + encodeStoragePath(path),
                BackendClient::Auth::None);
}

} // namespace veskar::backend
