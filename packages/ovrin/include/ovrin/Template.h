#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovrin {

/// One answer box. Coordinates are the top-left corner in page pixels.
struct Bubble
{
    int x = 0;
    int y = 0;
    std::string fieldLabel;
    std::string value;
    /// Only the rectangle form gives a bubble its own size; otherwise the block's applies.
    std::optional<int> width;
    std::optional<int> height;

    /// "[x, y]".
    [[nodiscard]] std::string toString() const;
    bool operator==(const Bubble&) const = default;
};

/// A preparation step named by the template, with a copy of its options (possibly empty).
struct PreProcessorSpec
{
    std::string name;
    nlohmann::ordered_json options = nlohmann::ordered_json::object();

    bool operator==(const PreProcessorSpec&) const = default;
};

struct FieldBlock
{
    std::string name;
    std::array<double, 2> origin{}; // as given (grid form) or the smallest corner (other forms)
    std::vector<std::string> fieldLabels;
    std::array<int, 2> bubbleDimensions{};
    std::string emptyValue;
    std::array<int, 2> dimensions{};
    /// One list per field label, in label order; each in bubble-value order.
    std::vector<std::vector<Bubble>> bubbles;

    bool operator==(const FieldBlock&) const = default;
};

/// The engine's parsed template. Built only by `fromJson`, which validates the whole format.
struct Template
{
    std::array<int, 2> pageDimensions{}; // width, height
    std::vector<PreProcessorSpec> preProcessors;
    /// Custom label -> its field strings, in JSON order.
    std::vector<std::pair<std::string, std::vector<std::string>>> customLabels;
    std::vector<FieldBlock> fieldBlocks; // in the key order of "fieldBlocks"
    /// Every block field string that belongs to no custom label, block order then label order.
    std::vector<std::string> nonCustomLabels;

    /// Parses and validates a template object. Throws `FormatError` (and, for range syntax,
    /// `UnsupportedOperationError`; for non-string custom label entries, `TypeError`).
    static Template fromJson(const nlohmann::ordered_json& json);

    bool operator==(const Template&) const = default;
};

/// Validates a list of field strings: refuses ".." ranges and repeated strings. Returns the list.
std::vector<std::string> parseFields(const std::string& source, const std::vector<std::string>& fields);

/// Orders labels naturally (q2 before q10); equal keys keep their input order.
std::vector<std::string> naturalOrder(std::vector<std::string> labels);

} // namespace ovrin
