#pragma once

#include "bubbles/BubbleWindows.h"
#include "verdict/Verdicts.h"

#include <ovrin/PagePlan.h>
#include <ovrin/ScanResult.h>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace ovrin {

class MarkClassifier;
class OmrImagePreprocessor;

/// Reads pages of one page plan: prepares each scan, cuts a window round every bubble, has the
/// classifier judge them all in one call and assembles the answers. Built once per plan id.
class OmrEngine
{
public:
    /// Parses the plan's template and builds the page preparation from its reference PNG.
    /// `classifier` is the worker's, shared by all engines, and outlives them.
    static std::unique_ptr<OmrEngine> fromPlan(const OmrPagePlan& plan, MarkClassifier& classifier);

    OmrEngine(Template pageTemplate, std::span<const std::uint8_t> referencePng, MarkClassifier& classifier);
    ~OmrEngine();
    OmrEngine(const OmrEngine&) = delete;
    OmrEngine& operator=(const OmrEngine&) = delete;

    /// Reads one 8-bit grayscale page. Throws `StateError` once disposed, `AlignmentException` for a
    /// page that cannot be aligned, and the reader's errors; none of them spoils the next page.
    OmrProcessOutput process(const cv::Mat& page);

    /// Frees the page preparation; the classifier is left alone. Runs once.
    void dispose();
    [[nodiscard]] bool disposed() const noexcept { return m_disposed; }

    [[nodiscard]] const Template& pageTemplate() const noexcept { return m_template; }
    [[nodiscard]] const std::vector<StripWindows>& stripWindows() const noexcept { return m_stripWindows; }

private:
    Template m_template;
    OmrConfig m_config;
    MarkClassifier& m_classifier;
    std::unique_ptr<OmrImagePreprocessor> m_preprocessor;
    std::vector<StripWindows> m_stripWindows;
    PageReader m_reader;
    bool m_disposed = false;
};

/// The per-strip inputs of `assembleAnswers`, from the windows and verdicts of a page.
std::vector<AnswerStrip> answerStripsOf(const std::vector<StripWindows>& strips);
std::vector<StripMarks> stripMarksOf(const std::vector<StripVerdicts>& verdicts);

} // namespace ovrin
