/*
 * Builds small questions, answers, scan pages and marks in memory and turns a finished document
 * into plain text for comparison. The factories fill their structs by position, so the values
 * inside the braces must follow the field order of the model. Pages, marks and answers are tied
 * together only by uid strings, which nothing here checks, so a test can build a contradictory
 * snapshot on purpose.
 */
#pragma once

// Small snapshots for the export tests, written the way the backend sends them.

#include "features/exports/domain/ResponseExportModel.h"

#include <QTextStream>

namespace veskar::exports::testing {

inline ExportAnswer answer(const QString& uid, int number, const QString& content,
                           std::optional<ExportNumber> value = std::nullopt)
{
    return {uid, number, content, value};
}

inline ExportQuestion closedQuestion(const QString& uid, int page, int number, QList<ExportAnswer> answers,
                                     const QString& content = QStringLiteral("Pytanie"))
{
    return {uid, number, page, content, false, std::move(answers)};
}

// An open question gets exactly one answer, numbered 1 and without content or value; marks on that
// answer carry the tags.
inline ExportQuestion openQuestion(const QString& uid, int page, int number, const QString& answerUid)
{
    return {uid, number, page, QStringLiteral("Uwagi"), true, {answer(answerUid, 1, QString())}};
}

// A missing index stands for a page whose position in the template is unknown, and a missing copy
// for a page not linked to others.
inline ExportScanPage page(const QString& uid, std::optional<int> index, std::optional<QString> copy = std::nullopt,
                           const QString& jos = QStringLiteral("Kardiologia"), bool inPeriod = true,
                           std::optional<ExportDateTime> measured = std::nullopt)
{
    return {uid, std::move(copy), index, jos, measured, inPeriod};
}

inline ExportMark mark(const QString& pageUid, const QString& answerUid, std::optional<bool> marked,
                       QList<ExportTag> tags = {})
{
    return {pageUid, answerUid, marked, std::move(tags)};
}

/// Every table as "# name", the header and the rows, cells as their CSV text separated by " | ".
inline QString dumpDocument(const ResponseExportDocument& document)
{
    QString out;
    QTextStream stream(&out);
    // Works on its own list, so that the question tables can be appended without touching the
    // document.
    QList<ResponseExportTable> tables = document.tables;
    if (document.questionExport)
        tables << document.questionExport->surveys << document.questionExport->variables;
    for (const ResponseExportTable& table : tables) {
        stream << "# " << table.name << "\n" << table.header.join(QStringLiteral(" | ")) << "\n";
        for (const ExportRow& row : table.rows) {
            QStringList cells;
            for (const ExportCell& cell : row)
                cells << responseExportCellText(cell);
            stream << cells.join(QStringLiteral(" | ")) << "\n";
        }
    }
    // The counters exist only with a question export; without one the dump ends after the last
    // table.
    if (document.questionExport)
        stream << "skippedUnlinked=" << document.questionExport->skippedUnlinked
               << " incompleteCopies=" << document.questionExport->incompleteCopies
               << " answersWithoutValue=" << document.questionExport->answersWithoutValue << "\n";
    return out;
}

} // namespace veskar::exports::testing
