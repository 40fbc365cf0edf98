#include "shared/tempfiles/infrastructure/IoFileRef.h"

#include "core/AppLogger.h"

#include <veskar/async/Worker.h>
#include <veskar/io/FileSystemException.h>

#include <QFile>

// GCC 12 may destroy temporaries inside a co_await expression twice, so every awaited task is a
// named local built in a statement of its own.

namespace veskar::tempfiles {

namespace {

// Free coroutines take copies, so a call outlives the FileRef object it was made on.

QCoro::Task<QByteArray> readWholeFile(QString path)
{
    auto read = [path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemException(file.errorString(), path);
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw FileSystemException(file.errorString(), path);
        return bytes;
    };
    auto reading = async::runOnWorker(std::move(read));
    co_return co_await reading;
}

QCoro::Task<> removeFileAndRecord(QString path, IoFileRef::RecordRemoval onCleanUp)
{
    try {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw FileSystemException(file.errorString(), path);
    } catch (...) {
        appLogger().e(QStringLiteral("Error deleting temp file ") + path, std::current_exception());
    }
    std::exception_ptr failure;
    try {
        auto removing = onCleanUp(path);
        co_await removing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogger().e(QStringLiteral("Error removing temp file ref ") + path, failure);
}

} // namespace

IoFileRef::IoFileRef(QString path, FileExtensionType type, RecordRemoval onCleanUp)
    : m_path(std::move(path))
    , m_type(type)
    , m_onCleanUp(std::move(onCleanUp))
{
}

QCoro::Task<QByteArray> IoFileRef::data() const
{
    return readWholeFile(m_path);
}

QCoro::Task<> IoFileRef::cleanUp() const
{
    return removeFileAndRecord(m_path, m_onCleanUp);
}

} // namespace veskar::tempfiles
