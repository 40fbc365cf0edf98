/*
 * Keeps private copies of files in one folder, each backed by a database row with its expiry time.
 * Both ways of creating a file check their input and hand track a write step; track prepares the
 * folder, writes the file, inserts the row and returns a reference whose cleanUp removes both. The
 * start-up sweep deletes expired files with their rows first, then old files that have no row.
 * Folder and table must agree on exact path strings, so track and the sweep both build a path from
 * m_folder, a separator and a file name.
 */
#include "shared/tempfiles/infrastructure/LocalFileRefRepository.h"

#include "core/AppLogger.h"
#include "core/Guard.h"
#include "shared/tempfiles/infrastructure/IoFileRef.h"
#include "shared/tempfiles/infrastructure/LiteDb.h"

#include <veskar/async/Worker.h>
#include <veskar/io/FileSystemException.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

// GCC 12 may destroy temporaries inside a co_await expression twice, so every awaited task is a
// named local built in a statement of its own.

namespace veskar::tempfiles {

namespace {

// toStdString gives UTF-8 bytes, which std::filesystem uses unchanged as the file name on POSIX
// systems.
std::filesystem::path toFsPath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

// A copy that a failed step leaves behind must not outlive the failure; a failed removal is only logged.
void removeAfterFailure(const QString& path, const QString& reason)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return;
    appLogger().e(QStringLiteral("Failed to remove temp file after %1: %2").arg(reason, path),
                  std::make_exception_ptr(FileSystemException(file.errorString(), path)));
}

// Serves as the RecordRemoval of IoFileRef, which must not throw, so a failure ends in the log. It
// shares ownership of the database and needs no repository.
QCoro::Task<> deletedByPath(std::shared_ptr<LiteDb> db, QString path)
{
    std::exception_ptr failure;
    try {
        auto deleting = db->deleteFileRef(path);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogger().e(QStringLiteral("Failed to remove file ref from database: ") + path, failure);
    else
        appLogger().d(QStringLiteral("Removed file ref from database: ") + path);
}

constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QCoro::Task<> writeBytes(QString path, QByteArray data)
{
    auto write = [path, data] {
        QFile file(path);
        // NewOnly makes the open fail when the name is already taken, and the mode is given at
        // creation, so the file is never readable by others. A short write counts as a failure,
        // and the flush brings out errors still held back by buffering.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile) || file.write(data) != data.size()
            || !file.flush())
            throw FileSystemException(file.errorString(), path);
    };
    auto writing = async::runOnWorker(std::move(write));
    co_await writing;
    appLogger().d(QStringLiteral("Created temp file: %1 (%2 bytes)").arg(path).arg(data.size()));
}

QCoro::Task<> copyFile(QString source, QString target)
{
    auto copy = [source, target] {
        // Without copy options, copy_file throws when the target exists instead of overwriting it.
        std::filesystem::copy_file(toFsPath(source), toFsPath(target));
        // A copy takes over the mode of its source, for example 0644; this replaces it with 0600.
        std::filesystem::permissions(toFsPath(target),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    auto copying = async::runOnWorker(std::move(copy));
    co_await copying;
    appLogger().d(QStringLiteral("Copied %1 into temp files as %2").arg(source, target));
}

} // namespace

// cleanPath removes a trailing slash, so /c/t/ becomes /c/t. isInFolder depends on that when it
// skips the folder's length plus one character.
LocalFileRefRepository::LocalFileRefRepository(std::shared_ptr<LiteDb> db, TempFileConfig config, UuidGenerator uuid,
                                               QString folder, Clock now)
    : m_db(std::move(db))
    , m_config(config)
    , m_uuid(std::move(uuid))
    , m_folder(QDir::cleanPath(folder))
    , m_now(std::move(now))
{
}

QString LocalFileRefRepository::defaultFolder()
{
    // Scanned pages are personal data: they stay in the user's own cache, never in the shared /tmp.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("veskar_temp_files"));
}

// The body reports failure by throwing, and guard turns its task into the Result that the
// interface promises.
QCoro::Task<Result<FileRefPtr>> LocalFileRefRepository::create(QByteArray data, FileExtensionType type)
{
    return guard(createBody(std::move(data), type), QStringLiteral("fileStorage/create"));
}

QCoro::Task<Result<FileRefPtr>> LocalFileRefRepository::createFromPath(QString path)
{
    return guard(createFromPathBody(std::move(path)), QStringLiteral("fileStorage/createFromPath"));
}

QCoro::Task<FileRefPtr> LocalFileRefRepository::createBody(QByteArray data, FileExtensionType type)
{
    // Keeps the repository alive while the coroutine is suspended, so the object has to be owned
    // by a shared_ptr.
    const auto self = shared_from_this();
    if (data.isEmpty())
        throw std::invalid_argument("Invalid argument (data): Data cannot be empty");
    // The step holds its own share of the bytes and receives only the path, which track chooses.
    WriteStep write = [data](QString path) { return writeBytes(std::move(path), data); };
    auto tracking = track(type, std::move(write));
    co_return co_await tracking;
}

QCoro::Task<FileRefPtr> LocalFileRefRepository::createFromPathBody(QString source)
{
    const auto self = shared_from_this();
    if (source.isEmpty())
        throw std::invalid_argument("Invalid argument (path): Path cannot be empty");
    // file_size throws the file system's own error, naming the source, for a missing file.
    if (std::filesystem::file_size(toFsPath(source)) == 0)
        throw FileSystemException(QStringLiteral("File is empty"), source);
    WriteStep copy = [source](QString path) { return copyFile(source, std::move(path)); };
    // The kind comes from the source's name, not its content: "Scan.PDF" becomes a copy ending in
    // ".pdf", and "notes.docx" one ending in ".tmp".
    auto tracking = track(tryDetectExt(source), std::move(copy));
    co_return co_await tracking;
}

// Runs before each new file is written, so a folder deleted during the run is made again. The
// check also follows a fresh mkpath, because that is where the folder's mode is narrowed.
void LocalFileRefRepository::ensureTempFilesDirectory() const
{
    if (!QFileInfo::exists(m_folder)) {
        if (!QDir().mkpath(m_folder))
            throw FileSystemException(QStringLiteral("Cannot create the temp files directory"), m_folder);
        appLogger().d(QStringLiteral("Created temp files directory: ") + m_folder);
    }
    checkPrivateFolder();
}

void LocalFileRefRepository::checkPrivateFolder() const
{
    // Only a real folder of our own, closed to everyone else, may hold the copies or be swept.
    const QByteArray native = QFile::encodeName(m_folder);
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link in the folder's place is refused even when
    // it leads to a real folder.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw FileSystemException(QStringLiteral("The temp files directory is not a folder"), m_folder);
    if (info.st_uid != ::geteuid())
        throw FileSystemException(QStringLiteral("The temp files directory belongs to another user"), m_folder);
    // The mask covers the permission bits together with setuid, setgid and sticky. A folder with
    // 0755 is changed to 0700, while one already at 0700 skips the chmod.
    if ((info.st_mode & 07777) != S_IRWXU && ::chmod(native.constData(), S_IRWXU) != 0)
        throw FileSystemException(QStringLiteral("Cannot restrict the temp files directory"), m_folder);
}

// The file is written before its row, so if the process dies in between, what remains is a file
// without a row, which a later sweep removes once it is a minute old. A failure in either step
// removes the file and rethrows the original exception.
QCoro::Task<FileRefPtr> LocalFileRefRepository::track(FileExtensionType type, WriteStep write)
{
    ensureTempFilesDirectory();
    const QString path = m_folder + QDir::separator() + m_uuid() + QLatin1Char('.') + extension(type);

    std::exception_ptr failure;
    try {
        auto writing = write(path);
        co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeAfterFailure(path, QStringLiteral("a failed write"));
        std::rethrow_exception(failure);
    }

    // The retention starts when the write has finished: with 12 hours, a file completed at 08:00
    // is kept until 20:00.
    const QDateTime keepUntil = m_now().addMSecs(m_config.retention.count());
    try {
        auto inserting = m_db->insertFileRef(path, keepUntil);
        co_await inserting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeAfterFailure(path, QStringLiteral("a failed database insert"));
        std::rethrow_exception(failure);
    }

    // The callback captures the database rather than the repository, so the returned reference
    // still works after the repository has been disposed.
    co_return std::make_shared<IoFileRef>(path, type, [db = m_db](QString recorded) {
        return deletedByPath(db, std::move(recorded));
    });
}

QCoro::Task<> LocalFileRefRepository::cleanUp()
{
    const auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        appLogger().i(QStringLiteral("Starting temp files cleanup"));
        // Expired rows go first. A file that could not be deleted in this step has lost its row,
        // so the next step finds it untracked and tries once more if it is old enough. Each step
        // catches its own failures, so trouble in the first does not stop the second.
        auto expired = cleanUpExpiredFiles();
        co_await expired;
        auto orphaned = cleanUpOrphanedFiles();
        co_await orphaned;
        appLogger().i(QStringLiteral("Completed temp files cleanup"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogger().e(QStringLiteral("Error during temp files cleanup"), failure);
}

QCoro::Task<> LocalFileRefRepository::cleanUpExpiredFiles()
{
    std::exception_ptr failure;
    try {
        auto reading = m_db->getExpiredFileRefs();
        const QList<FileRefRow> rows = co_await reading;
        appLogger().d(QStringLiteral("Found %1 expired file refs").arg(rows.size()));
        int count = 0;
        for (const FileRefRow& row : rows) {
            const QVariant path = row.value(QStringLiteral("path"));
            // SQLite lets a TEXT primary key hold NULL or a blob, so the type is checked as well
            // as the text. Such a row is logged and stays in the table.
            if (path.typeId() == QMetaType::QString && !path.toString().isEmpty()) {
                auto deleting = deleteExpiredFile(path.toString(), isInFolder(path.toString()));
                co_await deleting;
                // Counts the rows handled, whether or not their files could be deleted.
                ++count;
            } else {
                appLogger().w(QStringLiteral("Skipping expired file ref with invalid path: ") + rowText(row));
            }
        }
        if (count > 0)
            appLogger().i(QStringLiteral("Cleaned up %1 expired file refs").arg(count));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogger().e(QStringLiteral("Error cleaning up expired temp files"), failure);
}

// True only for a path directly inside the folder. With /c/t as the folder, /c/t/a.pdf passes,
// /c/t/sub/a.pdf fails on the second separator, and /c/t/.. fails on its name.
bool LocalFileRefRepository::isInFolder(const QString& path) const
{
    return path.startsWith(m_folder + QDir::separator()) && !path.mid(m_folder.size() + 1).contains(QDir::separator())
           && QFileInfo(path).fileName() != QLatin1String("..");
}

QCoro::Task<> LocalFileRefRepository::deleteExpiredFile(QString path, bool inFolder)
{
    QFile file(path);
    if (!inFolder) {
        // A row from an older build that kept its copies in a shared folder: that file may no longer be
        // ours, so only the row goes.
        appLogger().w(QStringLiteral("Skipping expired file outside the temp files directory: ") + path);
    } else if (file.exists()) {
        // A failed removal is logged and does not throw, so the row below is still deleted. A file
        // that is already gone needs no action at all.
        if (file.remove())
            appLogger().d(QStringLiteral("Deleted expired file: ") + path);
        else
            appLogger().e(QStringLiteral("Error deleting expired file ") + path,
                          std::make_exception_ptr(FileSystemException(file.errorString(), path)));
    }
    // The row goes even when the file could not: it would otherwise be retried at every start.
    std::exception_ptr failure;
    try {
        // Caught for each row, so one failed delete does not keep the loop in cleanUpExpiredFiles
        // from reaching the remaining rows.
        auto deleting = m_db->deleteFileRef(path);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogger().e(QStringLiteral("Error deleting expired file ref ") + path, failure);
}

QCoro::Task<> LocalFileRefRepository::cleanUpOrphanedFiles()
{
    std::exception_ptr failure;
    try {
        const QDir folder(m_folder);
        if (!folder.exists()) {
            appLogger().d(QStringLiteral("Temp files directory does not exist, skipping orphaned files cleanup"));
            co_return;
        }
        // The sweep deletes whatever it does not recognise, so the folder must pass the same test
        // as for writing; if it does not, the step ends with a logged error.
        checkPrivateFolder();
        // At 10:00:00 the cut-off is 09:59:00, so an untracked file modified at 09:59:30 is left
        // for a later sweep.
        const QDateTime cutOff = m_now().addSecs(-60);
        // The folder is listed before the rows are read. A file recorded between the two is then
        // found among the tracked ones, and a file created after the listing is not looked at.
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        appLogger().d(QStringLiteral("Found %1 files in temp directory").arg(entries.size()));

        // When the tracked list cannot be read, nothing may be taken for untracked: readAllFileRefs
        // throws, and the step ends here instead of deleting files that are still in use.
        auto reading = m_db->readAllFileRefs();
        const QList<FileRefRow> rows = co_await reading;
        QSet<QString> tracked;
        for (const FileRefRow& row : rows) {
            const QVariant path = row.value(QStringLiteral("path"));
            // Values that are not text cannot match a path built below, so they are left out of
            // the set.
            if (path.typeId() == QMetaType::QString)
                tracked.insert(path.toString());
        }
        appLogger().d(QStringLiteral("Found %1 tracked file refs in database").arg(tracked.size()));

        int count = 0;
        for (const QFileInfo& entry : entries) {
            // Built as the store builds its paths, so the comparison is exact.
            const QString path = m_folder + QDir::separator() + entry.fileName();
            // Subfolders are passed over here and never removed, whatever their age.
            if (!entry.isFile() || tracked.contains(path))
                continue;
            if (entry.lastModified() > cutOff)
                continue; // may belong to a create that has not recorded it yet
            QFile file(path);
            if (file.remove()) {
                ++count;
                appLogger().d(QStringLiteral("Deleted orphaned file: ") + path);
            } else {
                appLogger().e(QStringLiteral("Error deleting orphaned file ") + path,
                              std::make_exception_ptr(FileSystemException(file.errorString(), path)));
            }
        }
        if (count > 0)
            appLogger().i(QStringLiteral("Cleaned up %1 orphaned files").arg(count));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogger().e(QStringLiteral("Error cleaning up orphaned files"), failure);
}

} // namespace veskar::tempfiles
