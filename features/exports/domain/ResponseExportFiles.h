#pragma once

// Which tables a layout writes and how a table becomes CSV text.

#include "features/exports/domain/ResponseExportModel.h"

#include <QByteArray>

namespace veskar::exports {

enum class ResponseExportScope { questions, questionDictionary, results, fullData };
enum class ResponseExportFormat { csv, xlsx };

/// "ResponseExportScope.results", "ResponseExportFormat.csv".
QString toString(ResponseExportScope scope);
QString toString(ResponseExportFormat format);

/// "xlsx"; for CSV "zip" for the full export, else "csv".
QString exportExtension(ResponseExportFormat format, ResponseExportScope scope);

/// The tables the layout writes; the two question layouts need the linked-pages layout (else
/// ResponseExportDataError "Question layout requires a B survey").
QList<ResponseExportTable> selectResponseExportTables(const ResponseExportDocument& document,
                                                      ResponseExportFormat format, ResponseExportScope scope);

/// One CSV field: texts starting (after white space) with = + @ or - get an apostrophe in front; fields
/// with a comma, a quote, CR or LF are quoted with inner quotes doubled.
QString csvField(const ExportCell& cell);
/// UTF-8 with a byte order mark, comma-separated, every row ending in CR LF.
QByteArray encodeCsv(const ResponseExportTable& table);

} // namespace veskar::exports
