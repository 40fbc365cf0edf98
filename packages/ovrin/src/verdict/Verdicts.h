#pragma once

#include "bubbles/BubbleWindows.h"

#include <ovrin/MarkClassifier.h>

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ovrin {

enum class VerdictOutcome { marked, empty, unsure };
/// The model is the only judge of a bubble.
enum class VerdictSource { model };

struct BubbleVerdict
{
    VerdictOutcome outcome = VerdictOutcome::empty;
    VerdictSource source = VerdictSource::model;
    double confidence = 0.0; // 0..1
    std::optional<MarkPrediction> prediction;

    /// "marked by model (0.993)".
    [[nodiscard]] std::string toString() const;
};

/// The verdicts of one strip, in window order. Never holds an unsure verdict.
class StripVerdicts
{
public:
    /// Throws `StateError` "Strip <index> bubble <position> is still unsure." for an unsure verdict.
    StripVerdicts(int index, std::vector<BubbleVerdict> verdicts);

    [[nodiscard]] int index() const noexcept { return m_index; }
    [[nodiscard]] const std::vector<BubbleVerdict>& verdicts() const noexcept { return m_verdicts; }
    /// 0 without verdicts, else the smallest confidence from 1; values that do not compare are skipped.
    [[nodiscard]] double minConfidence() const noexcept;

private:
    int m_index;
    std::vector<BubbleVerdict> m_verdicts;
};

/// Has the classifier judge bubble windows, all of a page in one call.
class ModelJudge
{
public:
    /// `classifier` outlives the judge: it belongs to the worker.
    ModelJudge(MarkClassifier& classifier, double paddingRatio);

    /// One verdict per window, in window order. Throws `StateError` when the classifier answers
    /// for a different number of crops.
    std::vector<BubbleVerdict> judge(const cv::Mat& page, const std::vector<BubbleWindow>& windows) const;

private:
    MarkClassifier& m_classifier;
    double m_paddingRatio;
};

/// Reads every strip of a prepared page through one `ModelJudge` call.
class PageReader
{
public:
    PageReader(std::vector<StripWindows> strips, ModelJudge judge);

    std::vector<StripVerdicts> read(const cv::Mat& alignedPage) const;

private:
    std::vector<StripWindows> m_strips;
    ModelJudge m_judge;
};

} // namespace ovrin
