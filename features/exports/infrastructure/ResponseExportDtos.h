#pragma once

// The JSON replies of the two export functions, read strictly: a missing required key, a value of
// another JSON type, an unparsable "measured_at" or an unknown "survey_type" throws ExportReplyFormatError
// (an UnexpectedError through the guard). Integers and reals stay apart.

#include "features/exports/domain/ResponseExportModel.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace veskar::exports {

using Json = nlohmann::ordered_json;

class ExportReplyFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ExportAnswerDto
{
    QString uid;
    int number = 0;
    QString content;
    std::optional<ExportNumber> assignedValue;
};

struct ExportQuestionDto
{
    QString uid;
    int number = 0;
    int pageIndex = 0;
    QString content;
    bool isOpen = false;
    QList<ExportAnswerDto> answers;
};

struct ExportScanPageDto
{
    QString uid;
    std::optional<QString> copyUid;
    std::optional<int> pageIndex;
    QString jos;
    std::optional<QString> measuredAt;
    bool inSelectedPeriod = false;
};

struct ResponseExportDto
{
    QString templateUid;
    QString shortUid;
    QString title;
    QString surveyType;
    std::optional<int> pageCount;
    QList<ExportQuestionDto> questions;
    QList<ExportScanPageDto> pages;

    /// Throws ResponseExportMigrationError when a page object lacks "in_selected_period".
    static ResponseExportDto fromJson(const Json& json);
    /// Markup removed, open answers' texts emptied, dates parsed.
    ResponseExportSource toEntity() const;
};

/// The rows of the page-answer function, read from the reply's text without a JSON tree. Throws
/// ExportReplyFormatError for text that is no JSON and for rows of the wrong shape.
QList<ExportMark> exportMarksFromText(std::string_view body);

} // namespace veskar::exports
