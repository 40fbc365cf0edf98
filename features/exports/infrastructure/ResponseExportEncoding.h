#pragma once

// File bytes of a save: an XLSX workbook (through a private temporary folder, since the workbook writer
// cannot write to memory), one CSV file, or a ZIP of CSV files. Runs on a worker.

#include "features/exports/domain/ResponseExportFiles.h"

#include <QByteArray>

namespace veskar::exports {

/// Deflate level of our ZIP archives: the library's default of 9 costs about three times the time of 6
/// on a large sheet for a few per cent of size.
constexpr int kZipCompressionLevel = 6;

struct ResponseExportEncodingInput
{
    QList<ResponseExportTable> tables;
    ResponseExportFormat format = ResponseExportFormat::csv;
    ResponseExportScope scope = ResponseExportScope::results;
};

QByteArray encodeResponseExportTables(const ResponseExportEncodingInput& input);

QByteArray encodeXlsx(const QList<ResponseExportTable>& tables);
/// A ZIP archive holding the entries in the given order.
QByteArray encodeZip(const QList<std::pair<QString, QByteArray>>& entries);
/// Every worksheet's self-closing dimension element set to the table's full range, other entries
/// copied byte for byte, in their order.
QByteArray normalizeWorksheetDimensions(const QByteArray& package, const QList<ResponseExportTable>& tables);
/// 1 -> "A", 26 -> "Z", 27 -> "AA".
QString spreadsheetColumnName(int column);

} // namespace veskar::exports
