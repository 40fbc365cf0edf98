#include "features/exports/infrastructure/ResponseExportDtos.h"

#include "features/exports/ExportErrors.h"

#include <plenko/Markup.h>

#include <QHash>

#include <cmath>

namespace veskar::exports {

namespace {

[[noreturn]] void malformed(const std::string& what)
{
    throw ExportReplyFormatError("malformed export reply: " + what);
}

const Json& require(const Json& object, const char* key)
{
    if (!object.is_object())
        malformed(std::string("object expected around ") + key);
    const auto found = object.find(key);
    if (found == object.end())
        malformed(std::string("missing ") + key);
    return *found;
}

QString textOf(const Json& value, const char* key)
{
    if (!value.is_string())
        malformed(std::string(key) + " is no string");
    return QString::fromStdString(value.get<std::string>());
}

QString requireText(const Json& object, const char* key)
{
    return textOf(require(object, key), key);
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return textOf(*found, key);
}

int integerOf(const Json& value, const char* key)
{
    if (value.is_number_integer())
        return int(value.get<std::int64_t>());
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return int(std::trunc(value.get<double>())); // the fraction is cut off
    malformed(std::string(key) + " is no number");
}

std::optional<int> optionalInteger(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return integerOf(*found, key);
}

bool requireBool(const Json& object, const char* key)
{
    const Json& value = require(object, key);
    if (!value.is_boolean())
        malformed(std::string(key) + " is no boolean");
    return value.get<bool>();
}

const Json& requireArray(const Json& object, const char* key)
{
    const Json& value = require(object, key);
    if (!value.is_array())
        malformed(std::string(key) + " is no array");
    return value;
}

QString stripped(const QString& text)
{
    return QString::fromStdString(plenko::stripMarkup(text.toStdString()));
}

ExportAnswerDto answerFromJson(const Json& json)
{
    ExportAnswerDto answer;
    answer.uid = requireText(json, "uid");
    answer.number = integerOf(require(json, "number"), "number");
    answer.content = requireText(json, "content");
    const auto value = json.find("assigned_value");
    if (value != json.end() && !value->is_null()) {
        if (value->is_number_integer())
            answer.assignedValue = value->get<std::int64_t>();
        else if (value->is_number_float())
            answer.assignedValue = value->get<double>();
        else
            malformed("assigned_value is no number");
    }
    return answer;
}

ExportQuestionDto questionFromJson(const Json& json)
{
    ExportQuestionDto question;
    question.uid = requireText(json, "uid");
    question.number = integerOf(require(json, "number"), "number");
    question.pageIndex = integerOf(require(json, "page_index"), "page_index");
    question.content = requireText(json, "content");
    question.isOpen = requireBool(json, "is_open");
    for (const Json& answer : requireArray(json, "answers"))
        question.answers.append(answerFromJson(answer));
    return question;
}

ExportScanPageDto pageFromJson(const Json& json)
{
    ExportScanPageDto page;
    page.uid = requireText(json, "uid");
    page.copyUid = optionalText(json, "copy_uid");
    page.pageIndex = optionalInteger(json, "page_index");
    page.jos = requireText(json, "jos");
    page.measuredAt = optionalText(json, "measured_at");
    page.inSelectedPeriod = requireBool(json, "in_selected_period");
    return page;
}

} // namespace

ExportMarkDto ExportMarkDto::fromJson(const Json& json)
{
    ExportMarkDto mark;
    mark.scanPageUid = requireText(json, "scan_page_uid");
    mark.answerUid = requireText(json, "answer_uid");
    const auto marked = json.find("is_marked");
    if (marked != json.end() && !marked->is_null()) {
        if (!marked->is_boolean())
            malformed("is_marked is no boolean");
        mark.isMarked = marked->get<bool>();
    }
    for (const Json& tag : requireArray(json, "tags"))
        mark.tags.append({requireText(tag, "uid"), requireText(tag, "name")});
    return mark;
}

ExportMark ExportMarkDto::toEntity() const
{
    ExportMark mark{scanPageUid, answerUid, isMarked, {}};
    for (const ExportTagDto& tag : tags)
        mark.tags.append({tag.uid, tag.name});
    return mark;
}

ResponseExportDto ResponseExportDto::fromJson(const Json& json)
{
    if (!json.is_object())
        malformed("the manifest is no object");
    const Json& pages = requireArray(json, "pages");
    for (const Json& page : pages) {
        // An older backend function lists pages without the flag: the export needs the new one.
        if (page.is_object() && !page.contains("in_selected_period"))
            throw ResponseExportMigrationError();
    }
    ResponseExportDto dto;
    dto.templateUid = requireText(json, "template_uid");
    dto.shortUid = requireText(json, "short_uid");
    dto.title = requireText(json, "title");
    dto.surveyType = requireText(json, "survey_type");
    dto.pageCount = optionalInteger(json, "page_count");
    for (const Json& question : requireArray(json, "questions"))
        dto.questions.append(questionFromJson(question));
    for (const Json& page : pages)
        dto.pages.append(pageFromJson(page));
    return dto;
}

ResponseExportSource ResponseExportDto::toEntity() const
{
    ResponseExportSource source;
    source.templateUid = templateUid;
    source.shortUid = shortUid;
    source.title = stripped(title);
    if (surveyType == QLatin1String("standard"))
        source.surveyType = SurveyType::standard;
    else if (surveyType == QLatin1String("linkedPages"))
        source.surveyType = SurveyType::linkedPages;
    else
        malformed("unknown survey_type " + surveyType.toStdString());
    source.pageCount = pageCount;
    for (const ExportQuestionDto& dto : questions) {
        ExportQuestion question{dto.uid, dto.number, dto.pageIndex, stripped(dto.content), dto.isOpen, {}};
        for (const ExportAnswerDto& answer : dto.answers)
            question.answers.append({answer.uid, answer.number, dto.isOpen ? QString() : stripped(answer.content),
                                     answer.assignedValue});
        source.questions.append(question);
    }
    for (const ExportScanPageDto& dto : pages) {
        ExportScanPage page{dto.uid, dto.copyUid, dto.pageIndex, dto.jos, std::nullopt, dto.inSelectedPeriod};
        if (dto.measuredAt) {
            page.measuredAt = ExportDateTime::parse(*dto.measuredAt);
            if (!page.measuredAt)
                malformed("unparsable measured_at " + dto.measuredAt->toStdString());
        }
        source.pages.append(page);
    }
    return source;
}

QList<ExportMark> exportMarksFromJson(const Json& rows)
{
    if (!rows.is_array())
        malformed("the page answers are no array");
    // A reply repeats a few hundred page and answer uids in every row: one shared text per uid keeps a
    // large export's marks small.
    QHash<QString, QString> shared;
    const auto intern = [&shared](const QString& text) {
        const auto found = shared.constFind(text);
        return found != shared.cend() ? *found : *shared.insert(text, text);
    };
    QList<ExportMark> marks;
    marks.reserve(qsizetype(rows.size()));
    for (const Json& row : rows) {
        ExportMark mark = ExportMarkDto::fromJson(row).toEntity();
        mark.scanPageUid = intern(mark.scanPageUid);
        mark.answerUid = intern(mark.answerUid);
        marks.append(std::move(mark));
    }
    return marks;
}

} // namespace veskar::exports
