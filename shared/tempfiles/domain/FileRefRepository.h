#pragma once

#include "core/Result.h"
#include "shared/tempfiles/domain/FileRef.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace veskar::tempfiles {

/// Private copies of working files, each kept at least the configured retention.
class FileRefRepository
{
public:
    virtual ~FileRefRepository() = default;

    /// Writes `data` to a new tracked file. Empty data gives UnexpectedError.
    virtual QCoro::Task<Result<FileRefPtr>> create(QByteArray data, FileExtensionType type) = 0;
    /// Copies the file at `path` (never moves it) into a new tracked file whose kind follows the
    /// source's ending. A missing, unreadable or empty source gives FileAccessError with that path.
    virtual QCoro::Task<Result<FileRefPtr>> createFromPath(QString path) = 0;
    /// The start-up sweep: expired records lose their files and rows, untracked files older than a
    /// minute are removed. Never fails.
    virtual QCoro::Task<> cleanUp() = 0;
};

} // namespace veskar::tempfiles
