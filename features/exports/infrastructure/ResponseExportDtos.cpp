/*
 * Turns the two backend replies into export data. The manifest goes through a JSON tree in two
 * steps: fromJson checks keys and types into DTOs, then toEntity strips markup, maps the survey
 * type and parses dates. The page answers skip the tree: exportMarksFromText feeds scanner events
 * to MarkRowsReader, a small state machine that fills marks directly. Both routes report a bad
 * shape by throwing through malformed, so no partly read result is returned.
 */
#include "features/exports/infrastructure/ResponseExportDtos.h"

#include "features/exports/ExportErrors.h"
#include "features/exports/infrastructure/StrictJsonScanner.h"

#include <plenko/Markup.h>

#include <array>
#include <unordered_map>

#include <cmath>

namespace veskar::exports {

namespace {

[[noreturn]] void malformed(const std::string& what)
{
    throw ExportReplyFormatError("malformed export reply: " + what);
}

// Returns a reference into the given object, so the object must outlive it. A key present with
// null passes here; the type check of the caller then rejects it.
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

// Absent and null both give no value, but a present value of another type still throws.
std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return textOf(*found, key);
}

// Accepts reals as well as integers: 3 and 3.0 give 3, 3.9 gives 3 and -2.7 gives -2. Text and
// booleans throw.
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
    // Optional: absent or null leaves the value unset. The integer test comes first and the
    // variant keeps the kind, so 2 stays an integer and 2.0 a real.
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

// measured_at is kept as text here; toEntity parses it. uid is read first, so an entry that is no
// object is rejected before the optional lookups.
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

ResponseExportDto ResponseExportDto::fromJson(const Json& json)
{
    if (!json.is_object())
        malformed("the manifest is no object");
    const Json& pages = requireArray(json, "pages");
    // Runs before the other keys are read, so that an old reply raises the migration error even
    // when another field is missing too. Entries that are no objects are left for pageFromJson to
    // reject.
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
    // The match is exact and case-sensitive; another spelling throws instead of falling back to a
    // default.
    if (surveyType == QLatin1String("standard"))
        source.surveyType = SurveyType::standard;
    else if (surveyType == QLatin1String("linkedPages"))
        source.surveyType = SurveyType::linkedPages;
    else
        malformed("unknown survey_type " + surveyType.toStdString());
    source.pageCount = pageCount;
    for (const ExportQuestionDto& dto : questions) {
        ExportQuestion question{dto.uid, dto.number, dto.pageIndex, stripped(dto.content), dto.isOpen, {}};
        // An open question's answers keep uid, number and value, and lose only their text.
        for (const ExportAnswerDto& answer : dto.answers)
            question.answers.append({answer.uid, answer.number, dto.isOpen ? QString() : stripped(answer.content),
                                     answer.assignedValue});
        source.questions.append(question);
    }
    for (const ExportScanPageDto& dto : pages) {
        ExportScanPage page{dto.uid, dto.copyUid, dto.pageIndex, dto.jos, std::nullopt, dto.inSelectedPeriod};
        // A page without a date stays without one, but a date that is present and cannot be parsed
        // rejects the whole reply.
        if (dto.measuredAt) {
            page.measuredAt = ExportDateTime::parse(*dto.measuredAt);
            if (!page.measuredAt)
                malformed("unparsable measured_at " + dto.measuredAt->toStdString());
        }
        source.pages.append(page);
    }
    return source;
}

namespace {

/// Reads the page-answer rows as the parser meets them, straight into marks: a reply of 100 pages holds
/// tens of thousands of rows, and a JSON tree of them costs far more time and memory than the marks.
/// The checks are those of the other replies: required keys, exact JSON types, unknown keys ignored, and
/// a repeated key's last value counts.
class MarkRowsReader final
{
public:
    // Finished rows in reply order; exportMarksFromText takes them once the scan ends.
    QList<ExportMark> marks;

    void null() { scalar(Kind::null, nullptr); }
    void boolean(bool value) { scalar(Kind::boolean, &value); }
    // The digits are dropped: no known key takes a number, so one matters only as a wrong type.
    void number(JsonNumberKind, std::string_view) { scalar(Kind::other, nullptr); }
    void string(std::string_view value) { scalar(Kind::text, &value); }

    // Opens a row or a tag only where one is expected; elsewhere the object is an error or the
    // start of a skipped value.
    void startObject()
    {
        if (m_skipping > 0 || (m_level != Level::rows && m_level != Level::tags)) {
            opened();
            return;
        }
        if (m_level == Level::rows) {
            m_level = Level::row;
            // Cleared for each row, since endObject moved the last one out and its flags must not
            // vouch for missing keys.
            m_row = {};
            m_haveRow = {};
        } else {
            m_level = Level::tag;
            m_tag = {};
            m_haveTag = {};
        }
    }

    void endObject()
    {
        if (m_skipping > 0) {
            --m_skipping;
            return;
        }
        if (m_level == Level::tag) {
            if (!m_haveTag[0])
                malformed("missing uid");
            if (!m_haveTag[1])
                malformed("missing name");
            m_row.tags.append(std::move(m_tag));
            m_level = Level::tags;
            return;
        }
        // Level::row: the only other object that is not skipped.
        if (!m_haveRow[0])
            malformed("missing scan_page_uid");
        if (!m_haveRow[1])
            malformed("missing answer_uid");
        if (!m_haveRow[2])
            malformed("missing tags");
        // is_marked is not demanded: without it the mark's flag stays unset.
        marks.append(std::move(m_row));
        m_level = Level::rows;
    }

    void startArray()
    {
        if (m_skipping == 0 && m_level == Level::start) {
            m_level = Level::rows;
            return;
        }
        if (m_skipping == 0 && m_level == Level::row && m_field == Field::tags) {
            // A repeated tags key starts the list again. The key counts as found once its array
            // opens, so an empty array is enough.
            m_row.tags.clear();
            m_haveRow[2] = true;
            m_level = Level::tags;
            return;
        }
        opened();
    }

    // Array ends step back one level: out of a skipped value, out of a row's tags, or out of the
    // rows.
    void endArray()
    {
        if (m_skipping > 0)
            --m_skipping;
        else if (m_level == Level::tags)
            m_level = Level::row;
        else
            m_level = Level::done; // the rows' own array
    }

    void key(std::string_view name)
    {
        // Keys inside a skipped value must not change m_field, which still belongs to the
        // enclosing row or tag.
        if (m_skipping > 0)
            return;
        // A key outside a row can only be in a tag, because other objects are skipped or rejected.
        if (m_level == Level::row)
            m_field = name == "scan_page_uid" ? Field::scanPage
                      : name == "answer_uid"  ? Field::answer
                      : name == "is_marked"   ? Field::isMarked
                      : name == "tags"        ? Field::tags
                                              : Field::other;
        else
            m_field = name == "uid" ? Field::tagUid : name == "name" ? Field::tagName : Field::other;
    }

private:
    // The path down is start, rows, row, tags, tag, and back up to done; m_level says which
    // container the next event belongs to.
    enum class Level { start, rows, row, tags, tag, done };
    enum class Field { other, scanPage, answer, isMarked, tags, tagUid, tagName };
    // Tells what the untyped pointer in scalar points to: a bool for boolean, a string_view for
    // text, nothing otherwise.
    enum class Kind { null, boolean, text, other };

    /// An object or array met where a scalar or nothing is expected: the rows' own shape is checked
    /// here; anything under an unknown key is skipped whole.
    void opened()
    {
        if (m_skipping == 0)
            checkContainer();
        ++m_skipping;
    }

    void checkContainer() const
    {
        switch (m_level) {
        case Level::start:
            malformed("the page answers are no array");
        case Level::rows:
            malformed("object expected around scan_page_uid");
        case Level::tags:
            malformed("object expected around uid");
        case Level::row:
        case Level::tag:
            // A container under a known key is a wrong type. A proper tags array never gets here,
            // as startArray takes it first.
            if (m_field != Field::other)
                valueOfWrongType();
            break;
        case Level::done:
            break;
        }
    }

    void scalar(Kind kind, void* value)
    {
        if (m_skipping > 0)
            return;
        switch (m_level) {
        case Level::start:
            malformed("the page answers are no array");
        case Level::rows:
            malformed("object expected around scan_page_uid");
        case Level::tags:
            malformed("object expected around uid");
        case Level::row:
            rowValue(kind, value);
            break;
        case Level::tag:
            tagValue(kind, value);
            break;
        case Level::done:
            break;
        }
    }

    // Among the known keys null is accepted for is_marked alone, where it also undoes an earlier
    // value of a repeated key. Unknown keys are ignored whatever scalar they hold.
    void rowValue(Kind kind, void* value)
    {
        switch (m_field) {
        case Field::scanPage:
        case Field::answer:
            if (kind != Kind::text)
                valueOfWrongType();
            (m_field == Field::scanPage ? m_row.scanPageUid : m_row.answerUid) =
                intern(*static_cast<std::string_view*>(value));
            m_haveRow[m_field == Field::scanPage ? 0 : 1] = true;
            break;
        case Field::isMarked:
            if (kind == Kind::null)
                m_row.isMarked.reset();
            else if (kind == Kind::boolean)
                m_row.isMarked = *static_cast<bool*>(value);
            else
                valueOfWrongType();
            break;
        case Field::tags:
            valueOfWrongType();
        default:
            break;
        }
    }

    void tagValue(Kind kind, void* value)
    {
        if (m_field != Field::tagUid && m_field != Field::tagName)
            return;
        if (kind != Kind::text)
            valueOfWrongType();
        (m_field == Field::tagUid ? m_tag.uid : m_tag.name) = intern(*static_cast<std::string_view*>(value));
        m_haveTag[m_field == Field::tagUid ? 0 : 1] = true;
    }

    [[noreturn]] void valueOfWrongType() const
    {
        switch (m_field) {
        case Field::scanPage:
            malformed("scan_page_uid is no string");
        case Field::answer:
            malformed("answer_uid is no string");
        case Field::isMarked:
            malformed("is_marked is no boolean");
        case Field::tags:
            malformed("tags is no array");
        case Field::tagUid:
            malformed("uid is no string");
        case Field::tagName:
            malformed("name is no string");
        case Field::other:
            break;
        }
        // Keeps the function from returning for Field::other, as its noreturn attribute demands.
        malformed("unexpected value");
    }

    /// A reply repeats a few hundred page, answer and tag uids in every row: one shared text per value
    /// keeps a large export's marks small and spares a conversion per row.
    QString intern(std::string_view text)
    {
        // Lookup by view builds no std::string on a hit, and the returned QString shares its data
        // with the stored one. The map's key is an owned copy, so it does not depend on the buffer
        // behind the view.
        const auto found = m_shared.find(text);
        if (found != m_shared.end())
            return found->second;
        return m_shared.emplace(std::string(text), QString::fromUtf8(text.data(), qsizetype(text.size())))
            .first->second;
    }

    // Together with the transparent std::equal_to this lets find take a string_view; the standard
    // makes equal string and string_view values hash alike.
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    Level m_level = Level::start;
    Field m_field = Field::other;
    // Depth inside a skipped value. For an unknown key holding {"a":[1]} it goes 1, 2, 1, 0, and
    // nothing between is stored.
    int m_skipping = 0;
    ExportMark m_row;
    // Found flags in the order scan_page_uid, answer_uid, tags; m_haveTag has uid, name.
    std::array<bool, 3> m_haveRow{};
    ExportTag m_tag;
    std::array<bool, 2> m_haveTag{};
    std::unordered_map<std::string, QString, TextHash, std::equal_to<>> m_shared;
};

} // namespace

QList<ExportMark> exportMarksFromText(std::string_view body)
{
    MarkRowsReader reader;
    // Syntax errors are rethrown as the format error, so callers see one type for a broken text
    // and a wrong shape.
    try {
        scanJson(body, reader);
    } catch (const JsonSyntaxError& failure) {
        malformed(std::string("the page answers are no JSON: ") + failure.what());
    }
    return std::move(reader.marks);
}

} // namespace veskar::exports
