/*
 * Turns a page's bubble windows into per-strip verdicts with one classifier batch.
 * PageReader::read flattens the windows of its strips into one list, ModelJudge::judge crops and
 * classifies them, and the flat result is cut back into StripVerdicts by window count. Nothing but
 * position links a verdict to its bubble, so order and length must survive each step.
 */
#include "verdict/Verdicts.h"

#include <charconv>

namespace ovrin {

std::string BubbleVerdict::toString() const
{
    // Indexed by the numeric value of VerdictOutcome, so the order here must match the enum's.
    static constexpr const char* kOutcomes[] = {"marked", "empty", "unsure"};
    char digits[32];
    // to_chars writes no terminating null, so the returned end pointer bounds the text; 0.9934
    // becomes "0.993".
    const auto end = std::to_chars(digits, digits + sizeof digits, confidence, std::chars_format::fixed, 3).ptr;
    return std::string(kOutcomes[static_cast<int>(outcome)]) + " by model (" + std::string(digits, end) + ")";
}

StripVerdicts::StripVerdicts(int index, std::vector<BubbleVerdict> verdicts)
    : m_index(index)
    , m_verdicts(std::move(verdicts))
{
    // Checks the member because the parameter has already been moved from.
    for (std::size_t position = 0; position < m_verdicts.size(); ++position) {
        if (m_verdicts[position].outcome == VerdictOutcome::unsure) {
            throw StateError("Strip " + std::to_string(index) + " bubble " + std::to_string(position)
                             + " is still unsure.");
        }
    }
}

double StripVerdicts::minConfidence() const noexcept
{
    if (m_verdicts.empty())
        return 0.0;
    // Starting at 1.0 means a list holding only NaN confidences yields 1.0, while 0.9 and 0.7
    // yield 0.7.
    double lowest = 1.0;
    for (const BubbleVerdict& verdict : m_verdicts) {
        if (verdict.confidence < lowest) // false for NaN, which is thus skipped
            lowest = verdict.confidence;
    }
    return lowest;
}

ModelJudge::ModelJudge(MarkClassifier& classifier, double paddingRatio)
    : m_classifier(classifier)
    , m_paddingRatio(paddingRatio)
{
}

std::vector<BubbleVerdict> ModelJudge::judge(const cv::Mat& page, const std::vector<BubbleWindow>& windows) const
{
    // A page without windows never reaches the classifier.
    if (windows.empty())
        return {};
    std::vector<std::vector<float>> crops;
    crops.reserve(windows.size());
    for (const BubbleWindow& window : windows)
        crops.push_back(prepareClassifierCrop(page, window, m_paddingRatio));
    const std::vector<MarkPrediction> predictions = m_classifier.classifyBatch(crops);
    // PageReader::read advances through the verdicts by window counts, so a short answer would run
    // its iterators past the end.
    if (predictions.size() != crops.size()) {
        throw StateError("Classifier returned " + std::to_string(predictions.size()) + " predictions for "
                         + std::to_string(crops.size()) + " requested crops.");
    }
    std::vector<BubbleVerdict> verdicts;
    verdicts.reserve(predictions.size());
    for (const MarkPrediction& prediction : predictions) {
        verdicts.push_back({prediction.isMarked() ? VerdictOutcome::marked : VerdictOutcome::empty,
                            VerdictSource::model, prediction.confidence(), prediction});
    }
    return verdicts;
}

PageReader::PageReader(std::vector<StripWindows> strips, ModelJudge judge)
    : m_strips(std::move(strips))
    , m_judge(judge)
{
}

std::vector<StripVerdicts> PageReader::read(const cv::Mat& alignedPage) const
{
    std::vector<BubbleWindow> windows;
    for (const StripWindows& strip : m_strips)
        windows.insert(windows.end(), strip.windows.begin(), strip.windows.end());
    std::vector<BubbleVerdict> verdicts = m_judge.judge(alignedPage, windows);

    // Verdicts come back in the flattened order: strip by strip, window by window.
    std::vector<StripVerdicts> strips;
    strips.reserve(m_strips.size());
    auto next = verdicts.begin();
    for (std::size_t index = 0; index < m_strips.size(); ++index) {
        const auto count = static_cast<std::ptrdiff_t>(m_strips[index].windows.size());
        // With strips of 2 and 3 windows, the slices are [0, 2) and [2, 5); a strip without
        // windows still gets an empty entry, keeping indexes aligned with m_strips.
        strips.emplace_back(static_cast<int>(index), std::vector<BubbleVerdict>(next, next + count));
        next += count;
    }
    return strips;
}

} // namespace ovrin
