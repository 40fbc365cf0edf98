#pragma once

// The response export's snapshot (template definition, scanned pages, recorded answers with tags) and
// the tables made of it. Plain values; lists keep the order the backend sent.

#include "shared/templates/domain/TemplateBaseInfo.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace veskar::exports {

using SurveyType = templates::SurveyType;

/// A date-time with microseconds; `utc` for a value read with a zone, otherwise a local wall-clock time.
struct ExportDateTime
{
    QDate date;
    std::int64_t microsOfDay = 0;
    bool utc = false;

    static ExportDateTime localMidnight(const QDate& day) { return {day, 0, false}; }
    /// ISO-8601 date or date-time; with "Z" or an offset the value becomes a UTC instant. None when unparsable.
    static std::optional<ExportDateTime> parse(const QString& text);
    /// "yyyy-MM-ddTHH:mm:ss.mmm", three more digits with microseconds, "Z" for UTC.
    QString text() const;
    /// Microseconds since the epoch of the instant; local values through the system's time zone.
    std::int64_t instantMicros() const;

    bool operator==(const ExportDateTime&) const = default;
};

/// An integer stays an integer and a real a real, as the JSON reply had them.
using ExportNumber = std::variant<std::int64_t, double>;

struct ExportAnswer
{
    QString uid;
    int number = 0;
    QString content;
    std::optional<ExportNumber> assignedValue;
    bool operator==(const ExportAnswer&) const = default;
};

struct ExportQuestion
{
    QString uid;
    int number = 0;
    int pageIndex = 0;
    QString content;
    bool isOpen = false;
    QList<ExportAnswer> answers;
    bool operator==(const ExportQuestion&) const = default;
};

struct ExportScanPage
{
    QString uid;
    std::optional<QString> copyUid;
    std::optional<int> pageIndex;
    QString jos;
    std::optional<ExportDateTime> measuredAt;
    bool inSelectedPeriod = false;
    bool operator==(const ExportScanPage&) const = default;
};

struct ExportTag
{
    QString uid;
    QString name;
    bool operator==(const ExportTag&) const = default;
};

struct ExportMark
{
    QString scanPageUid;
    QString answerUid;
    std::optional<bool> isMarked;
    QList<ExportTag> tags;
    bool operator==(const ExportMark&) const = default;
};

struct ResponseExportSource
{
    QString templateUid;
    QString shortUid;
    QString title;
    SurveyType surveyType = SurveyType::standard;
    std::optional<int> pageCount;
    QList<ExportQuestion> questions;
    QList<ExportScanPage> pages;
    bool operator==(const ResponseExportSource&) const = default;
};

struct ExportNumericSelection
{
    QList<ExportNumber> values;
    bool operator==(const ExportNumericSelection&) const = default;
};

struct ExportTagSelection
{
    QStringList names;
    bool operator==(const ExportTagSelection&) const = default;
};

/// One cell: empty, text, integer, real or one of the two selections.
using ExportCell =
    std::variant<std::monostate, QString, std::int64_t, double, ExportNumericSelection, ExportTagSelection>;
using ExportRow = QList<ExportCell>;

struct ResponseExportTable
{
    QString name;
    QStringList header;
    QList<ExportRow> rows;
    bool operator==(const ResponseExportTable&) const = default;
};

struct QuestionResponseExport
{
    ResponseExportTable surveys;   ///< "Ankiety"
    ResponseExportTable variables; ///< "Zmienne"
    int skippedUnlinked = 0;
    int incompleteCopies = 0;
    int answersWithoutValue = 0;
    bool operator==(const QuestionResponseExport&) const = default;
};

struct ResponseExportDocument
{
    QString shortUid;
    QString title;
    QList<ResponseExportTable> tables; ///< "Wyniki", "Slownik", "Strony", "Informacje"
    std::optional<QuestionResponseExport> questionExport;

    const ResponseExportTable& responses() const { return tables.at(0); }
    const ResponseExportTable& columnDictionary() const;
    bool operator==(const ResponseExportDocument&) const = default;
};

/// The text of a cell in CSV files and previews.
QString responseExportCellText(const ExportCell& cell);
/// Plain digits for an integer; for a real the shortest text that reads back the same, without ".0".
QString exportNumberText(const ExportNumber& number);
QString exportRealText(double value);
/// A JSON array of strings without blanks; non-ASCII kept, quotes, backslashes and controls escaped.
QString exportTagJson(const QStringList& names);

} // namespace veskar::exports
