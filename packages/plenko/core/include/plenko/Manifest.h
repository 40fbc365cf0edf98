#pragma once

#include "plenko/FormModel.h"

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plenko {

/// Rectangle in millimetres from the page's top-left corner, y downwards. Every value is stored
/// rounded to 2 decimals, halves away from zero.
class RectMm
{
public:
    RectMm() = default;
    RectMm(double left, double top, double width, double height);
    [[nodiscard]] static RectMm fromLTWH(double left, double top, double width, double height)
    {
        return {left, top, width, height};
    }

    [[nodiscard]] double left() const { return m_left; }
    [[nodiscard]] double top() const { return m_top; }
    [[nodiscard]] double width() const { return m_width; }
    [[nodiscard]] double height() const { return m_height; }

    bool operator==(const RectMm&) const = default;

private:
    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
};

/// Rounds to 2 decimals, halves away from zero.
[[nodiscard]] double round2(double value);

/// Shortest text that reads back to the same double, with at least one fractional digit.
[[nodiscard]] std::string formatNumber(double value);

enum class FieldRole { selection, openEnded };
[[nodiscard]] std::string_view name(FieldRole role);

/// An answer field planned before layout, in question order and within a question in option
/// or rating order.
struct FieldSpec
{
    std::string uid; ///< 10 characters from a-z and 0-9
    std::string questionId;
    int questionIndex = 0;
    KvQuestionType questionType = KvQuestionType::radio;
    FieldRole role = FieldRole::selection;
    bool required = false;
    std::optional<int> optionIndex;         ///< choice kinds only
    std::optional<std::string> optionLabel; ///< choice kinds only, markup kept
    std::optional<int> ratingValue;         ///< rating only, 1 to 5

    bool operator==(const FieldSpec&) const = default;
};

struct RecordedField
{
    int pageNumber = 0; ///< from 1
    RectMm rect;

    bool operator==(const RecordedField&) const = default;
};

/// Where each field was painted, by uid. Lives for one generation.
class FieldCollector
{
public:
    /// Inserts, or replaces an earlier recording of the same uid: the last painting wins.
    void record(const std::string& uid, int pageNumber, const RectMm& rect);
    [[nodiscard]] const RecordedField* find(const std::string& uid) const;
    [[nodiscard]] std::size_t length() const { return m_fields.size(); }

private:
    std::map<std::string, RecordedField, std::less<>> m_fields;
};

struct ManifestField
{
    std::string uid;
    std::string questionId;
    int questionIndex = 0;
    KvQuestionType questionType = KvQuestionType::radio;
    FieldRole role = FieldRole::selection;
    bool required = false;
    std::optional<int> optionIndex;
    std::optional<std::string> optionLabel;
    std::optional<int> ratingValue;
    RectMm rectMm;
    bool hasPrintedGlyph = false;

    bool operator==(const ManifestField&) const = default;
};

struct ManifestPage
{
    int pageNumber = 1;
    RectMm qrRectMm;
    std::vector<ManifestField> fields; ///< in planned order

    bool operator==(const ManifestPage&) const = default;
};

struct TemplateManifest
{
    int version = 1;
    std::string templateShortUid;
    std::string jobShortUid = "legacy";
    double pageWidthMm = 210;
    double pageHeightMm = 297;
    std::vector<ManifestPage> pages; ///< one per page of the document, numbers 1..count

    bool operator==(const TemplateManifest&) const = default;
};

/// The QR square of every page, 18, 7, 26, 26.
[[nodiscard]] RectMm qrRect();

/// Builds the manifest from what was painted and checks it; throws StateError with the first
/// failed check. Call only after the document has been rendered.
[[nodiscard]] TemplateManifest assembleManifest(const FieldCollector& collector, int pageCount,
                                                const std::vector<FieldSpec>& planned,
                                                const std::string& templateShortUid);

[[nodiscard]] nlohmann::ordered_json toJson(const RectMm& rect);
[[nodiscard]] nlohmann::ordered_json toJson(const ManifestField& field);
[[nodiscard]] nlohmann::ordered_json toJson(const ManifestPage& page);
[[nodiscard]] nlohmann::ordered_json toJson(const TemplateManifest& manifest);

[[nodiscard]] std::string toString(const RectMm& rect);
[[nodiscard]] std::string toString(const FieldSpec& field);
[[nodiscard]] std::string toString(const RecordedField& field);
[[nodiscard]] std::string toString(const ManifestField& field);
[[nodiscard]] std::string toString(const ManifestPage& page);
[[nodiscard]] std::string toString(const TemplateManifest& manifest);
std::ostream& operator<<(std::ostream& out, const RectMm& rect);
std::ostream& operator<<(std::ostream& out, const FieldSpec& field);
std::ostream& operator<<(std::ostream& out, const RecordedField& field);
std::ostream& operator<<(std::ostream& out, const ManifestField& field);
std::ostream& operator<<(std::ostream& out, const ManifestPage& page);
std::ostream& operator<<(std::ostream& out, const TemplateManifest& manifest);

} // namespace plenko
