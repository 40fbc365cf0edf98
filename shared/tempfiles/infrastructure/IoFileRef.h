#pragma once

#include "shared/tempfiles/domain/FileRef.h"

#include <functional>

namespace veskar::tempfiles {

/// A tracked file on disk. It holds no open handle: two objects for one path behave the same.
class IoFileRef : public FileRef
{
public:
    /// Removes the record of a path; must not throw.
    using RecordRemoval = std::function<QCoro::Task<>(QString path)>;

    IoFileRef(QString path, FileExtensionType type, RecordRemoval onCleanUp);

    QString path() const override { return m_path; }
    FileExtensionType type() const override { return m_type; }
    QCoro::Task<QByteArray> data() const override;
    QCoro::Task<> cleanUp() const override;

private:
    QString m_path;
    FileExtensionType m_type;
    RecordRemoval m_onCleanUp;
};

} // namespace veskar::tempfiles
