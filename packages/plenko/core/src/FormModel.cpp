/*
 * Converts the survey model to JSON, back from JSON, and to readable text. Both JSON directions
 * share the same name tables, which keeps written and accepted enumeration names identical.
 * Reading descends from survey to questions to options, and each level first checks that it has an
 * object, then fetches its members through small typed helpers. An absent member and an explicit
 * null are treated alike and mostly fall back to a default, while a value of the wrong type throws
 * std::invalid_argument. Keys that are not looked up are ignored.
 */
#include "plenko/FormModel.h"

#include <array>
#include <ostream>
#include <stdexcept>

namespace plenko {
namespace {

using Json = nlohmann::ordered_json;

// The position in each table is the numeric value of the enumerator, so a table must list its
// names in the declaration order of its enum. Reordering one without the other would silently
// change the meaning of stored JSON.
constexpr std::array<std::string_view, 2> kSurveyTypes{"standard", "linkedPages"};
constexpr std::array<std::string_view, 5> kQuestionTypes{"radio", "checkbox", "textShort", "textLong", "rating"};
constexpr std::array<std::string_view, 2> kOptionsLayouts{"vertical", "horizontal"};
constexpr std::array<std::string_view, 1> kRatingVariants{"scale"};

// Searches the table and casts the matching index to the enum: "textShort" is found at index 2 and
// becomes KvQuestionType::textShort. The match is exact, including case. Anything that is not a
// string, null included, skips the search and ends in the exception, whose text quotes the
// offending JSON.
template<typename Enum, std::size_t N>
Enum enumFromJson(const Json& json, const std::array<std::string_view, N>& names, const char* what)
{
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == text)
                return static_cast<Enum>(i);
        }
    }
    throw std::invalid_argument(std::string("unknown ") + what + ": " + json.dump());
}

// Returns a reference, not a copy, so the result is valid only while `object` lives. An absent key
// yields the shared null below, which lets callers handle "absent" and "null" with one is_null()
// test.
const Json& member(const Json& object, const char* key)
{
    // Static because a reference to it leaves the function.
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// Absent or null gives the empty text; numbers and other types are rejected, never converted.
std::string stringMember(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return {};
    if (!value.is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    return value.get<std::string>();
}

bool boolMember(const Json& object, const char* key, bool fallback)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return fallback;
    if (!value.is_boolean())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a bool");
    return value.get<bool>();
}

// Absent or null gives a shared empty array, so callers can loop over the result without a test of
// their own. It is static for the same reason as the null in member().
const Json& arrayMember(const Json& object, const char* key)
{
    static const Json empty = Json::array();
    const Json& value = member(object, key);
    if (value.is_null())
        return empty;
    if (!value.is_array())
        throw std::invalid_argument(std::string("\"") + key + "\" is not an array");
    return value;
}

KvOption optionFromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("option is not an object");
    KvOption option;
    // A null label stays unset, while "" becomes a set but empty text. The two remain distinct
    // when the option is written out again.
    const Json& label = member(json, "label");
    if (!label.is_null()) {
        if (!label.is_string())
            throw std::invalid_argument("\"label\" is not a text");
        option.label = label.get<std::string>();
    }
    // Taken over as it is, whatever its JSON type; an absent value is stored as null.
    option.value = member(json, "value");
    return option;
}

KvQuestion questionFromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("question is not an object");
    KvQuestion question;
    question.id = stringMember(json, "id");
    // The one member of a question without a default: if it is absent, null reaches enumFromJson
    // and the call throws "unknown question type: null".
    question.type = enumFromJson<KvQuestionType>(member(json, "type"), kQuestionTypes, "question type");
    question.title = stringMember(json, "title");
    question.required = boolMember(json, "required", false);
    for (const Json& option : arrayMember(json, "options"))
        question.options.push_back(optionFromJson(option));
    // The null test comes first because enumFromJson would throw on null; skipping the call keeps
    // the default from the struct.
    if (const Json& layout = member(json, "optionsLayout"); !layout.is_null())
        question.optionsLayout = enumFromJson<KvOptionsLayout>(layout, kOptionsLayouts, "options layout");
    if (const Json& variant = member(json, "ratingVariant"); !variant.is_null())
        question.ratingVariant = enumFromJson<KvRatingVariant>(variant, kRatingVariants, "rating variant");
    // Integers pass is_number() too, so 12 is read as 12.0. Null leaves the height unset.
    if (const Json& height = member(json, "textBoxHeightMm"); !height.is_null()) {
        if (!height.is_number())
            throw std::invalid_argument("\"textBoxHeightMm\" is not a number");
        question.textBoxHeightMm = height.get<double>();
    }
    question.keepTogether = boolMember(json, "keepTogether", true);
    return question;
}

// The quotes tell a text that reads null from a missing one, which prints as bare null.
std::string optionalText(const std::optional<std::string>& text)
{
    return text ? "\"" + *text + "\"" : "null";
}

} // namespace

// A rating question is neither a choice nor a text, so isChoice and isText are not opposites of
// each other.
bool isChoice(KvQuestionType type)
{
    return type == KvQuestionType::radio || type == KvQuestionType::checkbox;
}

bool isText(KvQuestionType type)
{
    return type == KvQuestionType::textShort || type == KvQuestionType::textLong;
}

// The enum value is the table index, so it must be one of the declared enumerators. The returned
// view points at a string literal and stays valid for the whole run.
std::string_view name(KvSurveyType value)
{
    return kSurveyTypes[static_cast<std::size_t>(value)];
}
std::string_view name(KvQuestionType value)
{
    return kQuestionTypes[static_cast<std::size_t>(value)];
}
std::string_view name(KvOptionsLayout value)
{
    return kOptionsLayouts[static_cast<std::size_t>(value)];
}
std::string_view name(KvRatingVariant value)
{
    return kRatingVariants[static_cast<std::size_t>(value)];
}

// ordered_json keeps insertion order, so the order of the assignments here and in the overloads
// below is the key order of the output. Unset optionals are written as null instead of being left
// out, which gives each object the same set of keys.
Json toJson(const KvOption& option)
{
    Json json = Json::object();
    json["label"] = option.label ? Json(*option.label) : Json(nullptr);
    json["value"] = option.value;
    return json;
}

Json toJson(const KvQuestion& question)
{
    Json options = Json::array();
    for (const KvOption& option : question.options)
        options.push_back(toJson(option));
    Json json = Json::object();
    json["id"] = question.id;
    json["type"] = name(question.type);
    json["title"] = question.title;
    json["required"] = question.required;
    // Moved, so the finished array is not copied a second time.
    json["options"] = std::move(options);
    json["optionsLayout"] = name(question.optionsLayout);
    json["ratingVariant"] = name(question.ratingVariant);
    json["textBoxHeightMm"] = question.textBoxHeightMm ? Json(*question.textBoxHeightMm) : Json(nullptr);
    json["keepTogether"] = question.keepTogether;
    return json;
}

Json toJson(const KvSurvey& survey)
{
    Json questions = Json::array();
    for (const KvQuestion& question : survey.questions)
        questions.push_back(toJson(question));
    Json json = Json::object();
    json["title"] = survey.title;
    json["description"] = survey.description;
    json["surveyType"] = name(survey.surveyType);
    json["questions"] = std::move(questions);
    return json;
}

// Any exception from a nested question or option passes straight through, so the caller gets
// either a complete survey or none.
KvSurvey kvSurveyFromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("survey is not an object");
    KvSurvey survey;
    survey.title = stringMember(json, "title");
    survey.description = stringMember(json, "description");
    if (const Json& type = member(json, "surveyType"); !type.is_null())
        survey.surveyType = enumFromJson<KvSurveyType>(type, kSurveyTypes, "survey type");
    // Array order is kept because a question's position serves as its index.
    for (const Json& question : arrayMember(json, "questions"))
        survey.questions.push_back(questionFromJson(question));
    return survey;
}

std::string toString(const KvOption& option)
{
    return "KvOption(label: " + optionalText(option.label) + ", value: " + option.value.dump() + ")";
}

// Meant for reading, not parsing: quotes inside a title are not escaped.
std::string toString(const KvQuestion& question)
{
    std::string text = "KvQuestion(id: " + question.id + ", type: " + std::string(name(question.type)) + ", title: \""
                       + question.title + "\", required: " + (question.required ? "true" : "false") + ", options: [";
    for (std::size_t i = 0; i < question.options.size(); ++i)
        text += (i ? ", " : "") + toString(question.options[i]);
    // std::to_string prints the height with six decimals, so 12 appears as 12.000000.
    text += "], optionsLayout: " + std::string(name(question.optionsLayout))
            + ", ratingVariant: " + std::string(name(question.ratingVariant))
            + ", textBoxHeightMm: " + (question.textBoxHeightMm ? std::to_string(*question.textBoxHeightMm) : "null")
            + ", keepTogether: " + (question.keepTogether ? "true" : "false") + ")";
    return text;
}

// Gives just the number of questions, which keeps the text short for large surveys.
std::string toString(const KvSurvey& survey)
{
    return "KvSurvey(title: \"" + survey.title + "\", description: \"" + survey.description + "\", surveyType: "
           + std::string(name(survey.surveyType)) + ", questions: " + std::to_string(survey.questions.size()) + ")";
}

std::ostream& operator<<(std::ostream& out, const KvOption& option)
{
    return out << toString(option);
}
std::ostream& operator<<(std::ostream& out, const KvQuestion& question)
{
    return out << toString(question);
}
std::ostream& operator<<(std::ostream& out, const KvSurvey& survey)
{
    return out << toString(survey);
}

} // namespace plenko
