/*
 * Keeps PNG bytes on disk, one file per key in a folder per user, and treats entries past their
 * lifetime, judged by modification time, as missing. Reads and writes first check the key and then
 * go through userFolder, which checks the user id and both directories and sweeps old files once
 * per folder and run. Writes go to a temporary file that is renamed into place. Failures are not
 * reported: a read yields none and a write leaves the entry unstored.
 */
#include "features/survey_results/infrastructure/OpenAnswerCache.h"

#include "core/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskar::results {

namespace {

// Guards s_swept, which is shared by all cache objects of the process.
QMutex s_sweptLock;
QSet<QString> s_swept; // folders swept in this run

std::chrono::system_clock::time_point modifiedAt(const struct stat& info)
{
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(info.st_mtim.tv_sec)
                                                                          + nanoseconds(info.st_mtim.tv_nsec)));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

/// A real directory of ours, not a link; created 0700 when missing.
bool ensurePrivateDirectory(const QString& path, bool create)
{
    const QByteArray name = native(path);
    // An existing entry is accepted here, since the check below decides whether it is usable.
    if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
    // directory.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0777) != 0700)
        ::chmod(name.constData(), 0700);
    return true;
}

} // namespace

OpenAnswerCache::OpenAnswerCache(QString root, Clock clock)
    : m_root(std::move(root))
    , m_clock(std::move(clock))
{
}

QString OpenAnswerCache::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/open_answer_cache");
}

// Accepts lower-case hex digits and hyphens in the fixed grouping, so the text cannot hold a slash
// or dots that would change the path built from it. \z also refuses a trailing newline, which $
// would let through.
bool OpenAnswerCache::isCanonicalUuid(const QString& text)
{
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    return uuid.match(text).hasMatch();
}

// Accepts the two key shapes that OpenAnswerOnScanRef builds, for crops and for scan pages, each
// with a canonical uuid after the prefix.
bool OpenAnswerCache::isCacheableKey(const QString& key)
{
    for (const QLatin1String prefix : {QLatin1String("crop_"), QLatin1String("scan_page_")}) {
        if (key.startsWith(prefix))
            return isCanonicalUuid(key.mid(prefix.size()));
    }
    return false;
}

QString OpenAnswerCache::filePath(const QString& userId, const QString& key) const
{
    return m_root + QLatin1Char('/') + userId + QLatin1Char('/') + key + QStringLiteral(".png");
}

std::chrono::system_clock::time_point OpenAnswerCache::now() const
{
    // An empty clock means system time; a supplied one lets expiry be tested without waiting.
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

std::optional<QString> OpenAnswerCache::userFolder(const QString& userId, bool create) const
{
    if (!isCanonicalUuid(userId))
        return std::nullopt;
    // Creates just the parents of the root, so that the root itself is made below with mode 0700.
    if (create)
        QDir().mkpath(QFileInfo(m_root).absolutePath());
    // The root must pass before the user's folder is looked at, because that folder lies inside
    // it. Without create, a missing directory ends here as a cache miss.
    if (!ensurePrivateDirectory(m_root, create))
        return std::nullopt;
    const QString folder = m_root + QLatin1Char('/') + userId;
    if (!ensurePrivateDirectory(folder, create))
        return std::nullopt;
    sweepOnce(folder);
    return folder;
}

void OpenAnswerCache::sweepOnce(const QString& folder) const
{
    {
        // The folder is marked before the sweep and the lock is released before the directory is
        // read, so other threads do not wait for disk work. A folder that cannot be opened is not
        // tried again in this run.
        QMutexLocker lock(&s_sweptLock);
        if (s_swept.contains(folder))
            return;
        s_swept.insert(folder);
    }
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return;
    // The descriptor belongs to dir and is closed with it, so it must not be closed separately.
    const int dirFd = ::dirfd(dir);
    const auto limit = now() - kLifetime;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        struct stat info
        {
        };
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Our own files only: expired entries, leftovers of interrupted writes, and anything that is no file.
        const bool stale = !S_ISREG(info.st_mode) || modifiedAt(info) < limit || name.endsWith(QLatin1String(".tmp"));
        // Links are removed themselves, not their targets, because neither call follows them.
        // Subdirectories are left in place.
        if (stale && !S_ISDIR(info.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

std::optional<QByteArray> OpenAnswerCache::read(const QString& userId, const QString& key) const
{
    if (!isCacheableKey(key))
        return std::nullopt;
    const auto folder = userFolder(userId, false);
    if (!folder)
        return std::nullopt;
    const QByteArray path = native(filePath(userId, key));
    // O_NOFOLLOW makes the open fail when the entry is a symbolic link.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    // Checks the opened descriptor, not the path, so type, age and size describe the very file
    // being read even if a write replaces the entry meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (now() - modifiedAt(info) > kLifetime) {
        ::close(fd);
        ::unlink(path.constData());
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype done = 0;
    // A single read may return fewer bytes than asked for or be interrupted by a signal, so it
    // repeats until the expected size is reached, the file ends or an error occurs.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
    // A file that ended early counts as a miss, so no partial image is returned.
    if (done != bytes.size())
        return std::nullopt;
    return bytes;
}

void OpenAnswerCache::write(const QString& userId, const QString& key, const QByteArray& bytes) const
{
    if (!isCacheableKey(key))
        return;
    const auto folder = userFolder(userId, true);
    if (!folder)
        return;
    const QByteArray target = native(filePath(userId, key));
    // The temporary file lies in the target's folder, as rename works within one file system. The
    // fresh uuid keeps two writers of the same key apart, and the ending lets a later run's sweep
    // find leftovers.
    const QByteArray temporary =
        native(*folder + QLatin1Char('/') + key + QLatin1Char('.') + generateUuid() + QStringLiteral(".tmp"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    qsizetype done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        done += put;
    }
    // close comes first in the expression so that it runs even after a failed write; its own
    // failure also counts, as it can report a late write error.
    ok = ::close(fd) == 0 && ok;
    // rename replaces an existing entry in one step, so readers see either the old or the new file
    // whole.
    if (!ok || ::rename(temporary.constData(), target.constData()) != 0)
        ::unlink(temporary.constData());
}

// Checks both parts of the path itself because it skips userFolder; removing needs neither new
// folders nor a sweep. An entry that does not exist is simply ignored.
void OpenAnswerCache::remove(const QString& userId, const QString& key) const
{
    if (!isCacheableKey(key) || !isCanonicalUuid(userId))
        return;
    ::unlink(native(filePath(userId, key)).constData());
}

} // namespace veskar::results
