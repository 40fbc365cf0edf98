#pragma once

#include "features/exports/domain/ResponseExportModel.h"

#include "core/Result.h"

#include <QCoroTask>

namespace veskar::exports {

/// The export snapshot: the manifest (definitions and pages) and the recorded answers of its pages.
class ResponseExportRepository
{
public:
    virtual ~ResponseExportRepository() = default;
    /// A date left out is an open end.
    virtual QCoro::Task<Result<ResponseExportSource>> fetchManifest(QString templateUid, std::optional<QDate> start,
                                                                    std::optional<QDate> endExclusive) = 0;
    virtual QCoro::Task<Result<QList<ExportMark>>> fetchMarks(QString templateUid, QStringList pageUids) = 0;
};

} // namespace veskar::exports
