/*
 * Decides which tables a chosen layout writes and under which extension, and turns a table into
 * CSV bytes. selectResponseExportTables picks the tables out of a built document; encodeCsv takes
 * one table at a time and passes header names and cells through csvField, which gets its raw text
 * from responseExportCellText. No state is kept between calls, so the bytes depend on the given
 * table alone.
 */
#include "features/exports/domain/ResponseExportFiles.h"

#include "features/exports/ExportErrors.h"

namespace veskar::exports {

QString toString(ResponseExportScope scope)
{
    switch (scope) {
    case ResponseExportScope::questions:
        return QStringLiteral("ResponseExportScope.questions");
    case ResponseExportScope::questionDictionary:
        return QStringLiteral("ResponseExportScope.questionDictionary");
    case ResponseExportScope::results:
        return QStringLiteral("ResponseExportScope.results");
    // The full export leaves the switch for the return below it, and so would a value that has no
    // case.
    case ResponseExportScope::fullData:
        break;
    }
    return QStringLiteral("ResponseExportScope.fullData");
}

QString toString(ResponseExportFormat format)
{
    return format == ResponseExportFormat::csv ? QStringLiteral("ResponseExportFormat.csv")
                                               : QStringLiteral("ResponseExportFormat.xlsx");
}

QString exportExtension(ResponseExportFormat format, ResponseExportScope scope)
{
    if (format == ResponseExportFormat::xlsx)
        return QStringLiteral("xlsx");
    // With CSV each scope but the full one selects exactly one table, so a single file is enough.
    // Keep this in step with selectResponseExportTables.
    return scope == ResponseExportScope::fullData ? QStringLiteral("zip") : QStringLiteral("csv");
}

QList<ResponseExportTable> selectResponseExportTables(const ResponseExportDocument& document,
                                                      ResponseExportFormat format, ResponseExportScope scope)
{
    switch (scope) {
    case ResponseExportScope::questions:
    case ResponseExportScope::questionDictionary: {
        if (!document.questionExport)
            throw ResponseExportDataError(QStringLiteral("Question layout requires a B survey"));
        const QuestionResponseExport& layout = *document.questionExport;
        if (scope == ResponseExportScope::questionDictionary)
            return {layout.variables};
        // A CSV file holds one table, so only the workbook carries the variables beside the
        // surveys; in CSV they are reached through the questionDictionary scope.
        if (format == ResponseExportFormat::xlsx)
            return {layout.surveys, layout.variables};
        return {layout.surveys};
    }
    case ResponseExportScope::results:
        return {document.responses()};
    case ResponseExportScope::fullData:
        break;
    }
    return document.tables;
}

QString csvField(const ExportCell& cell)
{
    if (std::holds_alternative<std::monostate>(cell))
        return {};
    QString text = responseExportCellText(cell);
    // Only text cells get the apostrophe: the number -5 stays -5, while the text -5 becomes '-5.
    // It goes in front of any leading white space, not after it.
    if (std::holds_alternative<QString>(cell)) {
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i < text.size()
            && (text[i] == QLatin1Char('=') || text[i] == QLatin1Char('+') || text[i] == QLatin1Char('@')
                || text[i] == QLatin1Char('-')))
            text.prepend(QLatin1Char('\''));
    }
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\r'))
        || text.contains(QLatin1Char('\n'))) {
        // Quoting comes after the apostrophe so that the mark ends up inside the quotes: =A,"B"
        // becomes "'=A,""B""".
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QByteArray encodeCsv(const ResponseExportTable& table)
{
    QString text;
    auto appendRow = [&text](const auto& cells, auto field) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += field(cells[i]);
        }
        text += QLatin1String("\r\n");
    };
    // Header names are wrapped as text cells, so they follow the same apostrophe and quoting rules
    // as the data.
    appendRow(table.header, [](const QString& name) { return csvField(ExportCell(name)); });
    for (const ExportRow& row : table.rows)
        appendRow(row, [](const ExportCell& cell) { return csvField(cell); });
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace veskar::exports
