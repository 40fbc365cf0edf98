#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenko {

// Texts are UTF-8 and may carry survey-text markup where noted.

enum class KvSurveyType { standard, linkedPages };
enum class KvQuestionType { radio, checkbox, textShort, textLong, rating };
enum class KvOptionsLayout { vertical, horizontal };
enum class KvRatingVariant { scale };

struct KvOption
{
    std::optional<std::string> label; ///< markup; a missing label is laid out as the empty text
    nlohmann::ordered_json value;     ///< carried into the JSON form only; null when unset

    bool operator==(const KvOption&) const = default;
};

struct KvQuestion
{
    std::string id;
    KvQuestionType type = KvQuestionType::radio;
    std::string title; ///< markup
    bool required = false;
    std::vector<KvOption> options; ///< choice kinds only
    KvOptionsLayout optionsLayout = KvOptionsLayout::vertical;
    KvRatingVariant ratingVariant = KvRatingVariant::scale;
    std::optional<double> textBoxHeightMm; ///< carried, not used by the layout
    bool keepTogether = true;              ///< carried, not used by the layout

    bool operator==(const KvQuestion&) const = default;
};

struct KvSurvey
{
    std::string title;       ///< markup
    std::string description; ///< markup; printed only when not empty
    KvSurveyType surveyType = KvSurveyType::standard;
    std::vector<KvQuestion> questions; ///< position = question index from 0

    bool operator==(const KvSurvey&) const = default;
};

[[nodiscard]] bool isChoice(KvQuestionType type);
[[nodiscard]] bool isText(KvQuestionType type);

[[nodiscard]] std::string_view name(KvSurveyType value);
[[nodiscard]] std::string_view name(KvQuestionType value);
[[nodiscard]] std::string_view name(KvOptionsLayout value);
[[nodiscard]] std::string_view name(KvRatingVariant value);

/// JSON forms with the keys in the fixed order; enumerations by member name.
[[nodiscard]] nlohmann::ordered_json toJson(const KvOption& option);
[[nodiscard]] nlohmann::ordered_json toJson(const KvQuestion& question);
[[nodiscard]] nlohmann::ordered_json toJson(const KvSurvey& survey);

/// Reads the JSON form back; throws std::invalid_argument on a wrong type or unknown member name.
[[nodiscard]] KvSurvey kvSurveyFromJson(const nlohmann::ordered_json& json);

[[nodiscard]] std::string toString(const KvOption& option);
[[nodiscard]] std::string toString(const KvQuestion& question);
[[nodiscard]] std::string toString(const KvSurvey& survey);
std::ostream& operator<<(std::ostream& out, const KvOption& option);
std::ostream& operator<<(std::ostream& out, const KvQuestion& question);
std::ostream& operator<<(std::ostream& out, const KvSurvey& survey);

} // namespace plenko
