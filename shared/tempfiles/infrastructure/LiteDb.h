#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QThreadPool;

namespace veskar::tempfiles {

/// One row of "file_refs" by column name, values as SQLite typed them (a text is a QString, an
/// integer a qint64, NULL an invalid QVariant): nothing stops another writer storing odd types.
using FileRefRow = QVariantMap;

/// "{path: ..., keep_until: ...}", for log lines about a row.
QString rowText(const FileRefRow& row);

/// The temporary-file records in "temp_files.db" (table "file_refs"). Every SQLite call runs on the
/// object's own worker thread, one at a time, so the connection never changes threads.
/// Create it with std::make_shared: calls keep the object alive until they end.
class LiteDb : public std::enable_shared_from_this<LiteDb>
{
public:
    static constexpr int kVersion = 1;
    /// Milliseconds since the Unix epoch.
    using Clock = std::function<qint64()>;

    /// `folder` holds the database file; it is created at the first open when missing.
    explicit LiteDb(QString folder = defaultFolder(), Clock now = &QDateTime::currentMSecsSinceEpoch);
    ~LiteDb();
    LiteDb(const LiteDb&) = delete;
    LiteDb& operator=(const LiteDb&) = delete;

    /// The application-data folder.
    static QString defaultFolder();
    QString databasePath() const;

    /// Opens the database at the first access; later calls reuse it. A failed open is kept, so every
    /// later operation of the run fails with the same failure.
    QCoro::Task<> database();

    /// Inserts the row, replacing a row of the same path. Throws std::invalid_argument for an empty path.
    QCoro::Task<> insertFileRef(QString path, QDateTime keepUntil);
    /// Deletes the row of `path`; a missing row is only a warning. Throws std::invalid_argument for "".
    QCoro::Task<> deleteFileRef(QString path);
    /// Rows whose keep_until lies before now; an empty list when the read failed (logged).
    QCoro::Task<QList<FileRefRow>> getExpiredFileRefs();
    /// All rows; an empty list when the read failed (logged).
    QCoro::Task<QList<FileRefRow>> getAllFileRefs();
    /// All rows, throwing when they could not be read: an empty list would claim nothing is tracked.
    QCoro::Task<QList<FileRefRow>> readAllFileRefs();

private:
    struct Connection;

    template<typename F>
    auto onWorker(F fn);

    QString m_folder;
    Clock m_now;
    std::shared_ptr<Connection> m_connection; // touched on the worker thread only
    std::unique_ptr<QThreadPool> m_worker;    // one thread that never expires
};

} // namespace veskar::tempfiles
