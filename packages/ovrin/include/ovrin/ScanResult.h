#pragma once

#include <ovrin/Template.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrin {

/// A small map that keeps insertion order (strip order); pages hold tens of labels, so a linear
/// search is cheaper than a hash.
template<class V>
class OrderedMap
{
public:
    using value_type = std::pair<std::string, V>;

    /// Replaces the value of a known key in place, else appends.
    void insertOrAssign(std::string key, V value)
    {
        for (auto& entry : m_entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        m_entries.emplace_back(std::move(key), std::move(value));
    }
    [[nodiscard]] const V* find(std::string_view key) const
    {
        for (const auto& entry : m_entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    [[nodiscard]] std::size_t size() const noexcept { return m_entries.size(); }
    [[nodiscard]] bool empty() const noexcept { return m_entries.empty(); }
    [[nodiscard]] auto begin() const noexcept { return m_entries.begin(); }
    [[nodiscard]] auto end() const noexcept { return m_entries.end(); }

    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<value_type> m_entries;
};

/// What the alignment found for one page.
struct AlignmentReport
{
    int keypoints = 0;       // ORB keypoints on the scan
    int matches = 0;         // descriptor matches before the good-match cut
    int goodMatches = 0;     // matches kept
    int inliers = 0;         // RANSAC inliers of the accepted transform
    int rotationDegrees = 0; // 0, 90, 180 or 270

    /// "inliers <i>/<g> good (<m> matches, <k> keypoints), rotation <r> deg".
    [[nodiscard]] std::string toString() const;
    bool operator==(const AlignmentReport&) const = default;
};

/// A strip's confidence, already rounded to 3 decimals.
struct StripConfidence
{
    double value = 0.0;
    bool operator==(const StripConfidence&) const = default;
};

struct StripDecision
{
    std::string label;
    std::vector<int> marked; // ascending bubble indices judged marked
    StripConfidence confidence;

    bool operator==(const StripDecision&) const = default;
};

/// The engine's reading of one page, inside the worker.
struct OmrResult
{
    std::vector<StripDecision> decisions;          // strip order
    OrderedMap<std::string> responses;             // field label -> read text
    OrderedMap<std::string> concatenatedResponses; // custom labels, then non-custom labels
    OrderedMap<StripConfidence> confidences;       // field label -> strip confidence
    bool multiMarked = false;
    int rotation = 0;
    std::optional<AlignmentReport> alignmentReport;

    [[nodiscard]] OmrResult withPreprocessing(std::optional<AlignmentReport> report, int rotationDegrees) const;
    bool operator==(const OmrResult&) const = default;
};

struct OmrProcessOutput
{
    OmrResult result;
    std::vector<std::uint8_t> alignedPng;
};

/// The result of analysing one scan; plain values only, copied between threads and processes.
struct OmrScanResult
{
    OrderedMap<std::vector<int>> answers; // field label -> marked bubble indices
    OrderedMap<double> confidences;       // field label -> strip confidence
    bool multiMarked = false;
    std::optional<AlignmentReport> alignmentReport;
    int rotation = 0;
    std::vector<std::uint8_t> alignedPng;
    std::chrono::microseconds engineTime{0};

    /// Builds the caller's result from the engine's output and the worker's stopwatch.
    static OmrScanResult fromOutput(const OmrProcessOutput& output, std::chrono::microseconds engineTime);
    bool operator==(const OmrScanResult&) const = default;
};

/// One strip as `assembleAnswers` needs it: the field label, the block's empty value and the
/// value of each bubble window, in bubble-value order.
struct AnswerStrip
{
    std::string label;
    std::string emptyValue;
    std::vector<std::string> values;
};

/// One bubble's verdict as `assembleAnswers` needs it.
struct BubbleMark
{
    bool marked = false;
    double confidence = 0.0;
};

/// The verdicts of one strip, in window order, with the index of the strip they belong to.
struct StripMarks
{
    int index = 0;
    std::vector<BubbleMark> verdicts;
};

/// Turns per-bubble verdicts into per-field answers. The result has rotation 0 and no report.
/// Throws `StateError` when verdicts and strips disagree in count or order.
OmrResult assembleAnswers(const std::vector<AnswerStrip>& strips, const std::vector<StripMarks>& verdicts,
                          const Template& pageTemplate);

/// Custom labels first (their fields' texts joined without separator), then the non-custom labels.
OrderedMap<std::string> getConcatenatedResponse(const OrderedMap<std::string>& responses, const Template& pageTemplate);

/// The strip confidence rule: multiply by 1000, round ties to even, divide; non-finite passes.
double roundConfidence(double value);

} // namespace ovrin
