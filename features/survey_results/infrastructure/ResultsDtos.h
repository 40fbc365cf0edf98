#pragma once

// Rows of the results queries. Reading casts every value: a missing required key or a value of another
// type throws DtoFormatError, which fails the whole backend call. Numbers may be integers or reals and
// are truncated toward zero.

#include "features/survey_results/domain/OpenAnswers.h"
#include "features/survey_results/domain/ResultsModel.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace veskar::results {

using Json = nlohmann::ordered_json;

class DtoFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// One row of get_answer_marks_by_period.
struct AnswerMarkDto
{
    QString answerUid;
    QString answerContent;
    int answerPosition = 0;
    int markedCt = 0;
    QString smoothedDate;

    static AnswerMarkDto fromJson(const Json& json);
    Json toJson() const;
};

Template templateFromJson(const Json& json);
Jos josFromJson(const Json& json);
ScanDate scanDateFromJson(const Json& json);
TemplateScanCount scanCountFromJson(const Json& json);
AnswerTag answerTagFromJson(const Json& json);
Json toJson(const Template& value);

/// Sorted by bucket then position; one count per answer in the order of its first row, its first text.
QList<AnswerMarkCount> toAnswerMarkCounts(const QList<AnswerMarkDto>& rows);
/// Groups by "yyyy-Qn" bucket in text order; any other bucket form throws UnexpectedError.
QList<QuarterAnswerMarkCounts> toQuarterAnswerMarkCounts(const QList<AnswerMarkDto>& rows);

/// The one "Answer" row of an open question with its stored answers: checks every answer has a page
/// with a file path (UnexpectedError otherwise), then one ref per answer in row order.
QList<OpenAnswerOnScanRef> openAnswerRefsFromJson(const Json& row);

/// Reads every element of an array with `read`; anything but an array throws.
template<typename T, typename F>
QList<T> readRows(const Json& rows, F read)
{
    if (!rows.is_array())
        throw DtoFormatError("expected an array of rows");
    QList<T> values;
    values.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows)
        values.append(read(row));
    return values;
}

} // namespace veskar::results
