#pragma once

#include "shared/tempfiles/domain/FileExtensionType.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace veskar::tempfiles {

/// A tracked temporary file. It belongs to whoever created it, who calls cleanUp when done with it;
/// a file never released is removed by a sweep at a later start, once its keep-until time has passed.
class FileRef
{
public:
    virtual ~FileRef() = default;

    /// Absolute path of the copy inside the store's folder.
    virtual QString path() const = 0;
    virtual FileExtensionType type() const = 0;
    /// The whole file; throws the file system's failure (for example when the file was removed).
    virtual QCoro::Task<QByteArray> data() const = 0;
    /// Removes the file and its record; never fails, every failure is logged.
    virtual QCoro::Task<> cleanUp() const = 0;
};

using FileRefPtr = std::shared_ptr<const FileRef>;

} // namespace veskar::tempfiles
