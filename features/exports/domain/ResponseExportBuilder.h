#pragma once

// Turns a snapshot into the export's tables. Pure: the same snapshot gives the same document. Every
// consistency check runs in a fixed order and the first failure throws ResponseExportDataError.

#include "features/exports/domain/ResponseExportModel.h"

namespace veskar::exports {

class ResponseExportBuilder
{
public:
    static ResponseExportDocument build(const ResponseExportSource& source, const QList<ExportScanPage>& pages,
                                        const QList<ExportMark>& marks, std::optional<QDate> start = std::nullopt,
                                        std::optional<QDate> endExclusive = std::nullopt);
};

} // namespace veskar::exports
