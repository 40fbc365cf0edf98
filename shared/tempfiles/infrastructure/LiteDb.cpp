/*
 * Stores a path and a keep-until time for each temporary file in an SQLite table, behind
 * coroutines that run their SQL on a private thread. A public operation packs its statement into a
 * lambda and passes it to onWorker, which calls it with the handle from Connection::open, so the
 * first operation also opens the file and creates the schema. The helpers turn SQLite error codes
 * into exceptions, which travel back through the awaited task. Writes and readAllFileRefs pass a
 * failure on to the caller, while the other two reads log it and give an empty list.
 */
#include "shared/tempfiles/infrastructure/LiteDb.h"

#include "core/AppLogger.h"

#include <veskar/async/Worker.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <sqlite3.h>

#include <stdexcept>

// GCC 12 may destroy temporaries inside a co_await expression twice, so every awaited task is a
// named local built in a statement of its own.

namespace veskar::tempfiles {

namespace {

// The message is copied out of the connection in the constructor, because the next SQLite call on
// the handle may overwrite what sqlite3_errmsg returns.
class SqliteException : public std::runtime_error
{
public:
    SqliteException(const QString& what, sqlite3* db)
        : std::runtime_error(QStringLiteral("SqliteException: %1: %2")
                                 .arg(what,
                                      db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no connection"))
                                 .toStdString())
    {
    }
};

struct StatementDeleter
{
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct DatabaseDeleter
{
    // sqlite3_close_v2 postpones the real close while a statement is still unfinalized, where
    // sqlite3_close would refuse with SQLITE_BUSY.
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseDeleter>;

void requirePath(const QString& path)
{
    if (path.isEmpty())
        throw std::invalid_argument("Invalid argument (path): Path cannot be empty");
}

StatementPtr prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // The length -1 makes SQLite read up to the terminating zero. On an error the statement stays
    // null, so throwing here leaves nothing to finalize.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw SqliteException(QString::fromUtf8(sql), db);
    return StatementPtr(statement);
}

void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite take its own copy, which is
    // needed because utf8 is gone before the statement is stepped.
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void execute(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SqliteException(QString::fromUtf8(sql), db);
}

QVariant columnValue(sqlite3_stmt* statement, int column)
{
    // The type has to be asked before a column getter runs, since a getter may convert the cell.
    // SQL NULL ends in the default branch, and valueText later prints it as "null".
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                          sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return {};
    }
}

// Steps the statement to its end, giving one map per row and an empty list when nothing matches.
// An error midway throws away the rows read so far, so a partial result is never taken for a full
// one.
QList<FileRefRow> readRows(sqlite3* db, sqlite3_stmt* statement)
{
    QList<FileRefRow> rows;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE)
            return rows;
        if (step != SQLITE_ROW)
            throw SqliteException(QStringLiteral("reading file_refs"), db);
        FileRefRow row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            row.insert(QString::fromUtf8(sqlite3_column_name(statement, column)), columnValue(statement, column));
        rows.append(row);
    }
}

QString valueText(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("null");
    return value.toString();
}

} // namespace

// A row with path /t/a.pdf and a NULL keep_until gives "{path: /t/a.pdf, keep_until: null}". A
// column missing from the row is left out, and unexpected columns follow at the end.
QString rowText(const FileRefRow& row)
{
    QStringList parts;
    // The table's own column order reads better than the map's alphabetical one.
    for (const QString& column : {QStringLiteral("path"), QStringLiteral("keep_until")}) {
        if (row.contains(column))
            parts.append(column + QStringLiteral(": ") + valueText(row.value(column)));
    }
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key() != QLatin1String("path") && it.key() != QLatin1String("keep_until"))
            parts.append(it.key() + QStringLiteral(": ") + valueText(it.value()));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The open state, shared between LiteDb and the jobs on its worker. It moves once from untried to
// either open or failed and then stays there.
struct LiteDb::Connection
{
    QString path;
    DatabasePtr db;
    bool attempted = false;
    std::exception_ptr openFailure; // the failed open is the one kept for the whole run

    sqlite3* open();

private:
    void openFile();
    void onCreate();
};

sqlite3* LiteDb::Connection::open()
{
    if (!attempted) {
        // Set before the try, so a failed open counts as the one attempt: the next call skips this
        // block and rethrows the stored failure.
        attempted = true;
        try {
            openFile();
        } catch (...) {
            openFailure = std::current_exception();
            // Drops a handle that was opened but could not be given its schema, so no
            // half-prepared connection is kept.
            db.reset();
            appLogger().e(QStringLiteral("Failed to initialize LiteDb"), openFailure);
        }
    }
    if (openFailure)
        std::rethrow_exception(openFailure);
    return db.get();
}

void LiteDb::Connection::openFile()
{
    appLogger().d(QStringLiteral("Initializing LiteDb at: ") + path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error(("Cannot create the folder of " + path).toStdString());
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually hands back a handle even when the open fails. Taking ownership before the
    // check gets it closed and lets the exception read its message.
    db.reset(raw);
    if (opened != SQLITE_OK)
        throw SqliteException(QStringLiteral("opening ") + path, db.get());

    const auto version = prepare(db.get(), "PRAGMA user_version");
    const QList<FileRefRow> rows = readRows(db.get(), version.get());
    // A new database file reports user_version 0, so 0 means the schema has still to be made.
    // onCreate sets it to 1, and the next run then skips both branches.
    const int current = rows.isEmpty() ? 0 : rows.first().first().toInt();
    if (current == 0) {
        onCreate();
    } else if (current < kVersion) {
        appLogger().i(QStringLiteral("Upgrading database from version %1 to %2").arg(current).arg(kVersion));
        execute(db.get(), "PRAGMA user_version = 1");
    }
}

void LiteDb::Connection::onCreate()
{
    try {
        // One transaction, so a half-made schema never carries the version mark.
        execute(db.get(), "BEGIN");
        execute(db.get(), "CREATE TABLE file_refs (path TEXT PRIMARY KEY, keep_until INTEGER NOT NULL)");
        execute(db.get(), "CREATE INDEX idx_keep_until ON file_refs(keep_until)");
        execute(db.get(), "PRAGMA user_version = 1");
        execute(db.get(), "COMMIT");
        appLogger().d(QStringLiteral("Created table file_refs with index"));
    } catch (...) {
        // The result goes unchecked: BEGIN itself may have failed, leaving nothing to roll back,
        // and the failure to report is the one already being handled.
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        appLogger().e(QStringLiteral("Failed to create database table"), std::current_exception(),
                      StackTrace::capture());
        throw;
    }
}

// Nothing is opened here, only the path is fixed, so trouble with the folder or the file first
// shows in an operation that uses the database.
LiteDb::LiteDb(QString folder, Clock now)
    : m_folder(std::move(folder))
    , m_now(std::move(now))
    , m_connection(std::make_shared<Connection>())
    , m_worker(std::make_unique<QThreadPool>())
{
    m_connection->path = databasePath();
    // With a single thread, at most one job touches the Connection at a time, which is why it has
    // no lock.
    m_worker->setMaxThreadCount(1);
    m_worker->setExpiryTimeout(-1);
}

LiteDb::~LiteDb()
{
    // Lets the pool's jobs finish before the members they were started from are destroyed.
    m_worker->waitForDone();
}

QString LiteDb::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString LiteDb::databasePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("temp_files.db"));
}

// Runs fn on the worker with an open handle and returns the task of its result. The job holds its
// own share of the connection, and a failed open surfaces here as the failure of the job, before
// fn is called.
template<typename F>
auto LiteDb::onWorker(F fn)
{
    return async::runOnWorker(
        [connection = m_connection, fn = std::move(fn)]() mutable { return fn(connection->open()); }, m_worker.get());
}

QCoro::Task<> LiteDb::database()
{
    const auto self = shared_from_this();
    // The job itself is empty, because onWorker opens the database before calling it.
    auto opening = onWorker([](sqlite3*) {});
    co_await opening;
}

QCoro::Task<> LiteDb::insertFileRef(QString path, QDateTime keepUntil)
{
    // Stands before the try, so an empty path fails without reaching the database or being logged
    // as a failed insert.
    requirePath(path);
    const auto self = shared_from_this();
    try {
        auto insert = [path, keepUntil = keepUntil.toMSecsSinceEpoch()](sqlite3* db) {
            // The primary key on path is what triggers the replacement: storing /t/a.pdf with 1000
            // and then with 2000 leaves one row holding 2000.
            const auto statement = prepare(db, "INSERT OR REPLACE INTO file_refs (path, keep_until) VALUES (?, ?)");
            bindText(statement.get(), 1, path);
            sqlite3_bind_int64(statement.get(), 2, keepUntil);
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                throw SqliteException(QStringLiteral("inserting into file_refs"), db);
        };
        auto inserting = onWorker(std::move(insert));
        co_await inserting;
    } catch (...) {
        appLogger().e(QStringLiteral("Failed to insert file ref: ") + path, std::current_exception());
        throw;
    }
    appLogger().d(QStringLiteral("Inserted file ref: ") + path);
}

QCoro::Task<> LiteDb::deleteFileRef(QString path)
{
    requirePath(path);
    const auto self = shared_from_this();
    int deleted = 0;
    try {
        auto remove = [path](sqlite3* db) {
            const auto statement = prepare(db, "DELETE FROM file_refs WHERE path = ?");
            bindText(statement.get(), 1, path);
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                throw SqliteException(QStringLiteral("deleting from file_refs"), db);
            // Read in the same job as the DELETE, so no other statement on this connection can
            // change the count in between. As path is the primary key, it is 0 or 1.
            return sqlite3_changes(db);
        };
        auto deleting = onWorker(std::move(remove));
        deleted = co_await deleting;
    } catch (...) {
        appLogger().e(QStringLiteral("Failed to delete file ref: ") + path, std::current_exception());
        throw;
    }
    if (deleted == 0)
        appLogger().w(QStringLiteral("File ref not found for deletion: ") + path);
    else
        appLogger().d(QStringLiteral("Deleted file ref: ") + path);
}

QCoro::Task<QList<FileRefRow>> LiteDb::getExpiredFileRefs()
{
    const auto self = shared_from_this();
    QList<FileRefRow> rows;
    try {
        // The time is taken when the job is built, not when the worker reaches it. The comparison
        // is strict: with now at 1000, a row with keep_until 999 is expired and one with 1000 is
        // not.
        auto select = [now = m_now()](sqlite3* db) {
            const auto statement = prepare(db, "SELECT * FROM file_refs WHERE keep_until < ?");
            sqlite3_bind_int64(statement.get(), 1, now);
            return readRows(db, statement.get());
        };
        auto reading = onWorker(std::move(select));
        rows = co_await reading;
    } catch (...) {
        appLogger().e(QStringLiteral("Failed to get expired file refs"), std::current_exception());
        // An empty list makes a sweep delete nothing, so the unread rows simply wait for a later
        // one.
        co_return QList<FileRefRow>();
    }
    appLogger().d(QStringLiteral("Found %1 expired file refs").arg(rows.size()));
    co_return rows;
}

QCoro::Task<QList<FileRefRow>> LiteDb::getAllFileRefs()
{
    const auto self = shared_from_this();
    QList<FileRefRow> rows;
    try {
        auto reading = readAllFileRefs();
        rows = co_await reading;
    } catch (...) {
        appLogger().e(QStringLiteral("Failed to get all file refs"), std::current_exception());
        co_return QList<FileRefRow>();
    }
    co_return rows;
}

// There is no try here, so a failed open or read goes straight to the awaiting caller;
// getAllFileRefs is the variant that catches it.
QCoro::Task<QList<FileRefRow>> LiteDb::readAllFileRefs()
{
    const auto self = shared_from_this();
    auto select = [](sqlite3* db) {
        const auto statement = prepare(db, "SELECT * FROM file_refs");
        return readRows(db, statement.get());
    };
    auto reading = onWorker(std::move(select));
    const QList<FileRefRow> rows = co_await reading;
    appLogger().d(QStringLiteral("Retrieved %1 file refs").arg(rows.size()));
    co_return rows;
}

} // namespace veskar::tempfiles
