/*
 * Appends log records to app.log on a background thread, so that logging code does not wait for
 * the disk. onLog puts the text in a queue under a mutex and wakes the thread, which takes one
 * record at a time and writes it with the mutex released. The file is located at the first write
 * and moved to a single backup once it has grown past the limit. flush waits until the queue is
 * empty and nothing is being written, and the destructor lets the thread finish the queue before
 * joining it.
 */
#include "core/AppFileObserver.h"

#include "core/AppLogger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace veskar {

namespace {

// Both values go into one arg() call, so a "%1" inside the reason or path is not replaced again.
QString fileFailure(const QString& reason, const QString& path)
{
    return QStringLiteral("FileSystemException: %1, path = '%2'").arg(reason, path);
}

} // namespace

// The mutex guards queue, busy and stopping. logPath needs no lock because only the writer thread
// touches it.
struct AppFileObserver::Writer
{
    FolderResolver resolveFolder;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<QString> queue;
    // True while a record has left the queue but is not yet written; without it, flush could
    // return too early.
    bool busy = false;
    bool stopping = false;
    std::optional<QString> logPath; // set once initialisation succeeded; a failure leaves it empty
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            // An empty queue here means stopping is set. Records still queued at shutdown are
            // written first, since the loop returns only once none are left.
            if (queue.empty())
                return;
            QString text = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            // A failed record is reported and dropped, not queued again, so one bad write cannot
            // hold up the rest.
            if (const auto failure = write(text))
                qDebug().noquote() << QStringLiteral("AppFileObserver: failed to write log: ") + *failure;
            lock.lock();
            busy = false;
            if (queue.empty())
                drained.notify_all();
        }
    }

    // Returns the failure's text, or nothing when the record was appended.
    std::optional<QString> write(const QString& text)
    {
        // After a failed initialisation logPath stays empty, so the next record tries again.
        if (!logPath) {
            if (auto failure = initialize())
                return failure;
        }
        const QString& path = *logPath;
        const QFileInfo info(path);
        // The size is checked before appending, so the file can pass the limit by its last record
        // and is rotated at the next one.
        if (info.exists() && info.size() > kRotateAbove) {
            const QString backup = path + QStringLiteral(".bak");
            // The old backup has to go first, because QFile::rename does not overwrite an existing
            // file.
            if (QFile::exists(backup) && !QFile::remove(backup))
                return fileFailure(QStringLiteral("Cannot delete file"), backup);
            if (!QFile::rename(path, backup))
                return fileFailure(QStringLiteral("Cannot rename file to '%1'").arg(backup), path);
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return fileFailure(QStringLiteral("Cannot open file (%1)").arg(file.errorString()), path);
        const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
        // Flushing here makes a failure of the buffered write show up while it can still be
        // returned.
        if (file.write(bytes) != bytes.size() || !file.flush())
            return fileFailure(QStringLiteral("Cannot write file (%1)").arg(file.errorString()), path);
        return std::nullopt;
    }

    std::optional<QString> initialize()
    {
        const QString folder = resolveFolder ? resolveFolder() : QString();
        if (folder.isEmpty())
            return QStringLiteral("MissingPlatformDirectoryException: Unable to get application support directory");
        if (!QDir().mkpath(folder))
            return fileFailure(QStringLiteral("Creation failed"), folder);
        const QString path = QDir(folder).filePath(QStringLiteral("app.log"));
        if (!QFile::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
                return fileFailure(QStringLiteral("Cannot create file (%1)").arg(file.errorString()), path);
        }
        logPath = path;
        return std::nullopt;
    }
};

AppFileObserver::AppFileObserver(FolderResolver folder)
    : m_writer(std::make_unique<Writer>())
{
    m_writer->resolveFolder = std::move(folder);
    // Started last, once resolveFolder is set. The resolver is called on this thread, not on the
    // one that created the observer.
    m_writer->thread = std::thread([writer = m_writer.get()] { writer->run(); });
}

AppFileObserver::~AppFileObserver()
{
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->stopping = true;
    }
    m_writer->wake.notify_all();
    m_writer->thread.join();
}

void AppFileObserver::onLog(const LogRecord& record)
{
    // Asked for every record, so a test run never touches the real log.
    if (qEnvironmentVariableIsSet("UI_TEST_RUN"))
        return;
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->queue.push_back(record.text());
    }
    m_writer->wake.notify_one();
}

void AppFileObserver::flush()
{
    std::unique_lock lock(m_writer->mutex);
    // Also returns when writes failed: it promises that the records were handled, not that they
    // are on disk.
    m_writer->drained.wait(lock, [this] { return m_writer->queue.empty() && !m_writer->busy; });
}

QString AppFileObserver::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace veskar
