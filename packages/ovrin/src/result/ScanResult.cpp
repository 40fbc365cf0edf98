/*
 * Turns the verdicts on single bubbles into the answers of a page. `assembleAnswers` walks strips
 * and verdicts in step, gives each strip a text, a confidence and a list of marked bubbles, then
 * has `getConcatenatedResponse` join the texts under the template's output labels.
 * `withPreprocessing` adds the alignment data to a copy of such a result, and `fromOutput`
 * rearranges a finished one into maps keyed by label.
 */
#include <ovrin/ScanResult.h>

#include <ovrin/Errors.h>

#include <algorithm>
#include <cmath>

namespace ovrin {

std::string AlignmentReport::toString() const
{
    return "inliers " + std::to_string(inliers) + "/" + std::to_string(goodMatches) + " good ("
           + std::to_string(matches) + " matches, " + std::to_string(keypoints) + " keypoints), rotation "
           + std::to_string(rotationDegrees) + " deg";
}

// The object itself stays unchanged. Both values are overwritten, so an empty `report` clears one
// that was there.
OmrResult OmrResult::withPreprocessing(std::optional<AlignmentReport> report, int rotationDegrees) const
{
    OmrResult copy = *this;
    copy.alignmentReport = report;
    copy.rotation = rotationDegrees;
    return copy;
}

OmrScanResult OmrScanResult::fromOutput(const OmrProcessOutput& output, std::chrono::microseconds engineTime)
{
    OmrScanResult scan;
    for (const StripDecision& decision : output.result.decisions)
        scan.answers.insertOrAssign(decision.label, decision.marked);
    for (const auto& [label, confidence] : output.result.confidences)
        scan.confidences.insertOrAssign(label, confidence.value);
    scan.multiMarked = output.result.multiMarked;
    scan.alignmentReport = output.result.alignmentReport;
    scan.rotation = output.result.rotation;
    scan.alignedPng = output.alignedPng;
    scan.engineTime = engineTime;
    return scan;
}

// Rounds to three decimals: 0.98765 becomes 987.65, then 988, then 0.988. NaN and infinities come
// back as they are.
double roundConfidence(double value)
{
    if (!std::isfinite(value))
        return value;
    // nearbyint in the default rounding mode sends halves to the even neighbour (0.0625 -> 0.062).
    return std::nearbyint(value * 1000.0) / 1000.0;
}

namespace {

// The lowest confidence, starting from 1; a NaN wins so that it reaches the result unchanged.
double lowestConfidence(const std::vector<BubbleMark>& verdicts)
{
    // Without this, a strip with no bubbles would leave the loop at 1, as if it were fully
    // certain.
    if (verdicts.empty())
        return 0.0;
    double lowest = 1.0;
    for (const BubbleMark& verdict : verdicts) {
        // `std::min` would drop the NaN here, because a comparison with NaN is false and the first
        // argument is returned.
        if (std::isnan(verdict.confidence))
            return verdict.confidence;
        lowest = std::min(lowest, verdict.confidence);
    }
    return lowest;
}

} // namespace

OmrResult assembleAnswers(const std::vector<AnswerStrip>& strips, const std::vector<StripMarks>& verdicts,
                          const Template& pageTemplate)
{
    // Strips and verdicts are paired by position alone, so the count, each index and each bubble
    // count are checked before a mark is read as an answer.
    if (verdicts.size() != strips.size())
        throw StateError("A verdict is required for every strip: got " + std::to_string(verdicts.size()) + ", expected "
                         + std::to_string(strips.size()) + ".");
    OmrResult result;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const AnswerStrip& strip = strips[i];
        const StripMarks& marks = verdicts[i];
        if (marks.index != static_cast<int>(i))
            throw StateError("Verdict/layout order mismatch at strip " + std::to_string(i) + ": got strip "
                             + std::to_string(marks.index) + ".");
        if (marks.verdicts.size() != strip.values.size())
            throw StateError("Strip " + std::to_string(i) + " has " + std::to_string(marks.verdicts.size())
                             + " verdicts for " + std::to_string(strip.values.size()) + " bubbles.");
        StripDecision decision{strip.label, {}, {roundConfidence(lowestConfidence(marks.verdicts))}};
        std::string text;
        for (std::size_t b = 0; b < marks.verdicts.size(); ++b) {
            if (marks.verdicts[b].marked) {
                // The position goes into the decision and the printed value into the text: with
                // values A, B, C, D and the second and fourth marked, `marked` is {1, 3} and the
                // text "BD".
                decision.marked.push_back(static_cast<int>(b));
                text += strip.values[b];
            }
        }
        if (decision.marked.empty())
            text = strip.emptyValue;
        // Applies to the whole page: one strip with two marks sets it, and nothing resets it.
        if (decision.marked.size() >= 2)
            result.multiMarked = true;
        // If two strips share a label, the later one wins in both maps, while `decisions` keeps an
        // entry for each.
        result.responses.insertOrAssign(strip.label, text);
        result.confidences.insertOrAssign(strip.label, decision.confidence);
        result.decisions.push_back(std::move(decision));
    }
    result.concatenatedResponses = getConcatenatedResponse(result.responses, pageTemplate);
    return result;
}

// Custom labels come first, in template order, then the remaining fields. A label over q1 = "4"
// and q2 = "2" yields "42"; a field without a response adds an empty string.
OrderedMap<std::string> getConcatenatedResponse(const OrderedMap<std::string>& responses, const Template& pageTemplate)
{
    OrderedMap<std::string> concatenated;
    const auto textOf = [&](const std::string& field) {
        const std::string* text = responses.find(field);
        return text ? *text : std::string();
    };
    for (const auto& [label, fields] : pageTemplate.customLabels) {
        std::string joined;
        for (const std::string& field : fields)
            joined += textOf(field);
        concatenated.insertOrAssign(label, joined);
    }
    for (const std::string& label : pageTemplate.nonCustomLabels)
        concatenated.insertOrAssign(label, textOf(label));
    return concatenated;
}

} // namespace ovrin
