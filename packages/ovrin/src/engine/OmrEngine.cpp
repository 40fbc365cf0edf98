/*
 * Reads one page from start to end: the preprocessor aligns the scan, the reader judges the
 * windows on the aligned image, and the verdicts become answers that carry the alignment report
 * and rotation. The strip windows are computed once from the template and serve both the reader
 * and the answer assembly, which keeps verdicts and labels in the same order. After disposal,
 * processing is refused.
 */
#include "engine/OmrEngine.h"

#include "image/OmrImagePreprocessor.h"

#include <ovrin/MarkClassifier.h>

#include <exception>
#include <future>

namespace ovrin {

std::unique_ptr<OmrEngine> OmrEngine::fromPlan(const OmrPagePlan& plan, MarkClassifier& classifier)
{
    return std::make_unique<OmrEngine>(plan.pageTemplate(), plan.referencePng, classifier);
}

// Members are initialised in the order the class declares them, and each step reads earlier ones:
// the windows need the template, and the reader needs the windows and the configuration.
// Reordering the declarations would read unbuilt members.
OmrEngine::OmrEngine(Template pageTemplate, std::span<const std::uint8_t> referencePng, MarkClassifier& classifier)
    : m_template(std::move(pageTemplate))
    , m_classifier(classifier)
    , m_preprocessor(std::make_unique<OmrImagePreprocessor>(referencePng, m_template, m_config))
    , m_stripWindows(stripWindowsOf(m_template))
    , m_reader(m_stripWindows, ModelJudge(m_classifier, m_config.bubblePaddingRatio))
{
}

OmrEngine::~OmrEngine() = default;

OmrProcessOutput OmrEngine::process(const cv::Mat& page)
{
    if (m_disposed)
        throw StateError("OmrEngine został zwolniony.");
    PreparedPage prepared = m_preprocessor->prepare(page);

    // Encoding the PNG and reading the marks only read the aligned image, so they run side by side.
    // Both are always finished before the prepared page is freed, and an encoding failure wins over
    // a reading failure, as when they ran one after the other.
    OmrProcessOutput output;
    std::vector<StripVerdicts> verdicts;
    std::exception_ptr encodeFailure;
    std::exception_ptr readFailure;
    std::future<std::vector<std::uint8_t>> encoding;
    try {
        // The task holds `prepared` by reference, so no path may dispose of it before the future
        // has been waited for.
        encoding = std::async(std::launch::async, [&prepared] { return prepared.encodeAlignedPng(); });
    } catch (...) {
        // No thread to spare: encode here, first, as before.
    }
    if (!encoding.valid()) {
        try {
            output.alignedPng = prepared.encodeAlignedPng();
        } catch (...) {
            encodeFailure = std::current_exception();
        }
    }
    // Skipped only after a failed encoding on this thread: that failure is the one thrown, so a
    // reading would be wasted.
    if (!encodeFailure) {
        try {
            verdicts = m_reader.read(prepared.alignedPage());
        } catch (...) {
            readFailure = std::current_exception();
        }
    }
    if (encoding.valid()) {
        try {
            // get() waits for the task and rethrows its exception here. It runs even when the
            // reading failed, because the task still uses the page.
            output.alignedPng = encoding.get();
        } catch (...) {
            encodeFailure = std::current_exception();
        }
    }

    try {
        if (encodeFailure)
            std::rethrow_exception(encodeFailure);
        if (readFailure)
            std::rethrow_exception(readFailure);
        // Assembly stays inside the try block so that its errors also pass through the disposal
        // below.
        output.result = assembleAnswers(answerStripsOf(m_stripWindows), stripMarksOf(verdicts), m_template)
                            .withPreprocessing(prepared.report(), prepared.rotation());
    } catch (...) {
        prepared.dispose();
        throw;
    }
    prepared.dispose();
    return output;
}

void OmrEngine::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_preprocessor->dispose();
}

std::vector<AnswerStrip> answerStripsOf(const std::vector<StripWindows>& strips)
{
    std::vector<AnswerStrip> answerStrips;
    answerStrips.reserve(strips.size());
    for (const StripWindows& strip : strips) {
        AnswerStrip answerStrip{strip.label, strip.emptyValue, {}};
        for (const BubbleWindow& window : strip.windows)
            answerStrip.values.push_back(window.value);
        answerStrips.push_back(std::move(answerStrip));
    }
    return answerStrips;
}

std::vector<StripMarks> stripMarksOf(const std::vector<StripVerdicts>& verdicts)
{
    std::vector<StripMarks> marks;
    marks.reserve(verdicts.size());
    for (const StripVerdicts& strip : verdicts) {
        // The strip's index travels along so that assembleAnswers can notice verdicts that are out
        // of order.
        StripMarks stripMarks{strip.index(), {}};
        // An outcome other than `marked` counts as unmarked, but its confidence is kept.
        for (const BubbleVerdict& verdict : strip.verdicts())
            stripMarks.verdicts.push_back({verdict.outcome == VerdictOutcome::marked, verdict.confidence});
        marks.push_back(std::move(stripMarks));
    }
    return marks;
}

} // namespace ovrin
