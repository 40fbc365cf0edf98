#pragma once

// One storage bucket: upload, update, download, remove, public URL. Keys are normalised the way the
// server does it, so "/a//b/" and "a/b" name the same object.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace veskar::backend {

class BackendClient;

struct FileOptions
{
    QString contentType = QStringLiteral("application/octet-stream");
    /// Sent as `cache-control: max-age=<seconds>`.
    int cacheControlSeconds = 3600;
    /// Replace an existing object on upload (`x-upsert: true`).
    bool upsert = false;
};

class StorageBucket
{
public:
    StorageBucket(std::shared_ptr<BackendClient> client, QString bucket);

    /// Returns the reply's "Key" ("<bucket>/<key>").
    QCoro::Task<QString> upload(const QString& path, QByteArray data, FileOptions options = {}) const;
    /// Replaces an existing object; a missing one fails with status 404.
    QCoro::Task<QString> update(const QString& path, QByteArray data, FileOptions options = {}) const;
    QCoro::Task<QByteArray> download(const QString& path) const;
    /// The removed objects; keys that do not exist or may not be removed are silently absent.
    QCoro::Task<nlohmann::ordered_json> remove(const QStringList& paths) const;
    /// Readable without any key, for public buckets only.
    QUrl publicUrl(const QString& path) const;
    /// Reads `publicUrl(path)` without apikey or token.
    QCoro::Task<QByteArray> downloadPublic(const QString& path) const;

    const QString& name() const noexcept { return m_bucket; }

private:
    std::shared_ptr<BackendClient> m_client;
    QString m_bucket;
};

/// Strips leading and trailing "/" and collapses runs of "/".
QString normaliseStorageKey(const QString& key);
/// Each segment percent-encoded, "/" kept between them.
QByteArray encodeStoragePath(const QString& key);

} // namespace veskar::backend
