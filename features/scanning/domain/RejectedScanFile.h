#pragma once

// A picked file that cannot become a page (empty, not copied, a PDF that does not open). It still
// gets its own card: the pipeline's first step reads it and fails with its reason, while the other
// files of the session go on.

#include "features/scanning/ScannerErrors.h"

#include "shared/tempfiles/domain/FileRef.h"

namespace veskar::scanning {

class RejectedScanFile : public tempfiles::FileRef
{
public:
    RejectedScanFile(QString path, tempfiles::FileExtensionType type, ScanFileRejectedError reason)
        : m_path(std::move(path))
        , m_type(type)
        , m_reason(std::move(reason))
    {
    }
    QString path() const override { return m_path; }
    tempfiles::FileExtensionType type() const override { return m_type; }
    QCoro::Task<QByteArray> data() const override
    {
        const ScanFileRejectedError reason = m_reason;
        throw reason;
        co_return QByteArray();
    }
    /// Nothing of it was stored.
    QCoro::Task<> cleanUp() const override { co_return; }

private:
    QString m_path;
    tempfiles::FileExtensionType m_type;
    ScanFileRejectedError m_reason;
};

} // namespace veskar::scanning
