/*
 * Reads and writes draft files in two stages, JSON to transfer records and records to SavedDraft,
 * and the same way back. The first stage checks structure and JSON types; the second checks
 * enumeration names and the time. A record can therefore hold a type name or time text that means
 * nothing. decodeDraftFile and encodeDraftFile chain both stages, while fromJson alone is enough
 * for a caller that wants just a text member.
 */
#include "features/creator/infrastructure/SavedDraftDtos.h"

#include <cmath>

namespace veskar::creator {

using nlohmann::ordered_json;

namespace {

// The result refers into the given object and must not outlive it.
const ordered_json& member(const ordered_json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw DraftFormatException(std::string("missing member ") + key);
    return *found;
}

// An empty string passes; a null does not, as it is no string.
QString requiredText(const ordered_json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_string())
        throw DraftFormatException(std::string("member ") + key + " is not a string");
    return QString::fromStdString(value.get<std::string>());
}

/// A missing or null member gives the fallback.
QString optionalText(const ordered_json& object, const char* key, const QString& fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    if (!found->is_string())
        throw DraftFormatException(std::string("member ") + key + " is not a string");
    return QString::fromStdString(found->get<std::string>());
}

// Takes any JSON number: 3.0 and 3.7 both give 3, and -3.7 gives -3.
int requiredWhole(const ordered_json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_number())
        throw DraftFormatException(std::string("member ") + key + " is not a number");
    // Read as a double so that an oversized integer meets the range check instead of wrapping. The
    // bound of 2e9 lies within a 32-bit int, whose largest value is 2147483647, so the cast below
    // is defined.
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::abs(number) > 2e9)
        throw DraftFormatException(std::string("member ") + key + " is out of range");
    return static_cast<int>(std::trunc(number)); // a fraction is cut
}

const ordered_json& requiredArray(const ordered_json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_array())
        throw DraftFormatException(std::string("member ") + key + " is not an array");
    return value;
}

// Without this check a bare string or number in place of an entry would be reported as a missing
// member.
void requireObject(const ordered_json& json)
{
    if (!json.is_object())
        throw DraftFormatException("a draft entry is not an object");
}

DraftAnswerDto answerFromJson(const ordered_json& json)
{
    requireObject(json);
    DraftAnswerDto dto{requiredText(json, "uid"), requiredWhole(json, "position"), requiredText(json, "text"),
                       std::nullopt};
    // An absent and a null code both mean that the answer has none. Any other value that is not a
    // number in range makes the whole file fail.
    const auto code = json.find("code");
    if (code != json.end() && !code->is_null())
        dto.code = requiredWhole(json, "code");
    return dto;
}

// Only the layout may be missing, which gives "vertical". The type and layout names are taken as
// plain text here, and an unknown one throws later in toEntity.
DraftQuestionDto questionFromJson(const ordered_json& json)
{
    requireObject(json);
    DraftQuestionDto dto{requiredText(json, "uid"),
                         requiredWhole(json, "position"),
                         requiredText(json, "text"),
                         requiredText(json, "type"),
                         optionalText(json, "answer_layout", QStringLiteral("vertical")),
                         {}};
    for (const auto& answer : requiredArray(json, "answers"))
        dto.answers.append(answerFromJson(answer));
    return dto;
}

// Unwraps the result of a name lookup; the name itself serves only the error message.
template<typename T>
T lookUp(const std::optional<T>& value, const QString& name)
{
    if (!value)
        throw DraftFormatException("unknown name " + name.toStdString());
    return *value;
}

} // namespace

SavedDraftDto SavedDraftDto::fromJson(const ordered_json& json)
{
    requireObject(json);
    SavedDraftDto dto;
    // A missing or non-numeric version counts as 1. contains must come first, because operator[]
    // on a const object needs the key to exist. SavedDraft carries no version, so a draft read and
    // saved again is written as version 1.
    dto.version = json.contains("version") && json["version"].is_number() ? requiredWhole(json, "version") : 1;
    dto.uid = requiredText(json, "uid");
    dto.name = requiredText(json, "name");
    dto.updatedAt = requiredText(json, "updated_at");
    dto.title = requiredText(json, "title");
    dto.description = requiredText(json, "description");
    dto.surveyType = optionalText(json, "survey_type", QStringLiteral("standard"));
    // Questions and answers keep the order of their arrays; position is carried along as read and
    // sorts nothing.
    for (const auto& question : requiredArray(json, "questions"))
        dto.questions.append(questionFromJson(question));
    return dto;
}

ordered_json SavedDraftDto::toJson() const
{
    // ordered_json keeps members in the order they are inserted, so the order of these assignments
    // is the order in the file.
    ordered_json json = ordered_json::object();
    json["version"] = version;
    json["uid"] = uid.toStdString();
    json["name"] = name.toStdString();
    json["updated_at"] = updatedAt.toStdString();
    json["title"] = title.toStdString();
    json["description"] = description.toStdString();
    json["survey_type"] = surveyType.toStdString();
    ordered_json questionsJson = ordered_json::array();
    for (const auto& question : questions) {
        ordered_json q = ordered_json::object();
        q["uid"] = question.uid.toStdString();
        q["position"] = question.position;
        q["text"] = question.text.toStdString();
        q["type"] = question.type.toStdString();
        q["answer_layout"] = question.answerLayout.toStdString();
        ordered_json answersJson = ordered_json::array();
        for (const auto& answer : question.answers) {
            ordered_json a = ordered_json::object();
            a["uid"] = answer.uid.toStdString();
            a["position"] = answer.position;
            a["text"] = answer.text.toStdString();
            // Writes null instead of leaving the member out: an answer without a code gives
            // "code":null, one with code 7 gives "code":7. answerFromJson reads null back as no
            // code.
            a["code"] = answer.code ? ordered_json(*answer.code) : ordered_json(nullptr);
            answersJson.push_back(std::move(a));
        }
        q["answers"] = std::move(answersJson);
        questionsJson.push_back(std::move(q));
    }
    json["questions"] = std::move(questionsJson);
    return json;
}

SavedDraftDto SavedDraftToDtoMapper::toDto(const SavedDraft& draft)
{
    // The values are matched to the record's fields by position. Most neighbours are strings, so a
    // swapped pair would still compile and end up under the wrong member.
    SavedDraftDto dto{1,
                      draft.uid,
                      draft.name,
                      draft.lastSavedAt.toIsoText(),
                      draft.title,
                      draft.description,
                      templates::surveyTypeName(draft.surveyType),
                      {}};
    for (const auto& question : draft.questions) {
        DraftQuestionDto q{question.uid,
                           question.position,
                           question.text,
                           questionTypeName(question.type),
                           answerLayoutName(question.answerLayout),
                           {}};
        for (const auto& answer : question.answers)
            q.answers.append({answer.uid, answer.position, answer.text, answer.code});
        dto.questions.append(std::move(q));
    }
    return dto;
}

// Takes the uid as it stands; comparing it with the file name is left to fetchAll.
SavedDraft SavedDraftDtoMapper::toEntity(const SavedDraftDto& dto)
{
    // Checked before the names, so a file with both a bad time and an unknown type reports the
    // time.
    const auto savedAt = LocalTimestamp::fromIsoText(dto.updatedAt);
    if (!savedAt)
        throw DraftFormatException("updated_at is no ISO-8601 date and time");
    SavedDraft draft{dto.uid,   dto.name,        *savedAt,
                     dto.title, dto.description, lookUp(templates::surveyTypeFromName(dto.surveyType), dto.surveyType),
                     {}};
    for (const auto& question : dto.questions) {
        DraftQuestion q{question.uid,
                        question.position,
                        question.text,
                        lookUp(questionTypeFromName(question.type), question.type),
                        lookUp(answerLayoutFromName(question.answerLayout), question.answerLayout),
                        {}};
        for (const auto& answer : question.answers)
            q.answers.append({answer.uid, answer.position, answer.text, answer.code});
        draft.questions.append(std::move(q));
    }
    return draft;
}

QByteArray encodeDraftFile(const SavedDraft& draft)
{
    return QByteArray::fromStdString(SavedDraftToDtoMapper::toDto(draft).toJson().dump());
}

SavedDraft decodeDraftFile(const QByteArray& bytes)
{
    // Text that is no JSON, an empty file included, fails in parse with nlohmann's own exception,
    // and the two later stages throw DraftFormatException. A caller that catches just one type
    // misses the other.
    return SavedDraftDtoMapper::toEntity(SavedDraftDto::fromJson(ordered_json::parse(bytes.toStdString())));
}

std::shared_ptr<const TemplateDraft> templateDraftOf(const SavedDraft& draft)
{
    // The draft becomes a creation panel state first and the design is built from that, so a
    // change to either mapping also changes what is published from a saved draft.
    return TemplateDraft::fromState(SavedDraftToStateMapper::toCreationPanelState(draft));
}

} // namespace veskar::creator
