#pragma once

#include "features/exports/application/ResponseExportRepository.h"

#include <memory>

namespace veskar::exports {

/// Fetches a fresh snapshot and builds the document on a worker of its own. A data error of the build
/// comes back as it was raised.
class PrepareResponseExport
{
public:
    explicit PrepareResponseExport(std::shared_ptr<ResponseExportRepository> repository);
    QCoro::Task<Result<ResponseExportDocument>> call(QString templateUid, std::optional<QDate> start,
                                                     std::optional<QDate> endExclusive) const;

private:
    std::shared_ptr<ResponseExportRepository> m_repository;
};

} // namespace veskar::exports
