/*
 * Turns a scan into a page of the template's size through one of two strategies, chosen once at
 * construction from the order of the template's preprocessors. If alignment comes first, the page
 * fit and the estimated transform are multiplied into one matrix and the scan is resampled once
 * for the result. Otherwise the page is resized and sent through the steps one after another. The
 * strategies share the alignment object with the preprocessor, and the step-by-step path reads
 * that object's last report after its steps, so overlapping calls on one instance could mix up
 * reports.
 */
#include "image/OmrImagePreprocessor.h"

#include <ovrin/Errors.h>

#include "image/FeatureBasedAlignment.h"
#include "image/ImageOps.h"
#include "image/NormalizeBackground.h"
#include "image/PageWarp.h"
#include "image/PrintedFrames.h"
#include "image/WarpMath.h"

#include <opencv2/imgproc.hpp>

namespace ovrin {

namespace {

// The remainder keeps the sign of its left operand, so -90 stays -90 and needs the added 360 to
// become 270, while 360 becomes 0.
int reduceDegrees(int degrees)
{
    const int reduced = degrees % 360;
    return reduced < 0 ? reduced + 360 : reduced;
}

// Each step receives the previous step's output, so list order matters; an empty list hands the
// image back unchanged.
cv::Mat runSteps(cv::Mat image, const std::vector<PreparationStep>& steps)
{
    // Reassigning the cv::Mat drops the previous image as soon as the next one exists.
    for (const PreparationStep& step : steps)
        image = step(image);
    return image;
}

// Needs both an alignment and frames, since `prepare` uses them without a null test; the
// preprocessor picks this class only when an alignment exists, and then it builds the frames too.
class ComposedWarpPreparationStrategy : public ImagePreparationStrategy
{
public:
    ComposedWarpPreparationStrategy(int width, int height, std::shared_ptr<FeatureBasedAlignment> alignment,
                                    std::vector<PreparationStep> postWarpSteps, std::shared_ptr<PrintedFrames> frames)
        : m_width(width)
        , m_height(height)
        , m_alignment(std::move(alignment))
        , m_postWarp(std::move(postWarpSteps))
        , m_frames(std::move(frames))
    {
    }

    PreparedPage prepare(const cv::Mat& scan) override
    {
        const PageFit fit = fitScanToPage(scan.cols, scan.rows, m_width, m_height);
        const cv::Size page(m_width, m_height);

        // The canvas copy serves the estimate only; the final page is resampled from the scan once.
        TransformEstimate estimate;
        if (fit.transform == identity3() && scan.size() == page) {
            // A scan of the page's own size: the canvas warp would copy it pixel for pixel.
            estimate = m_alignment->estimateTransform(scan);
        } else {
            const cv::Mat canvas = warpPerspectiveLinear(scan, toCvMat(fit.transform), page);
            estimate = m_alignment->estimateTransform(canvas);
        }
        const Mat3 toReference = fromCvMat(estimate.matrix);
        estimate.matrix.release();

        // Output size equals the page size, so the output scale is the identity; kept for clarity.
        const Mat3 output = scaling(1.0, 1.0);
        // The rightmost factor acts first: scan to canvas by the fit, then canvas to reference by
        // the estimate. The estimate was made in canvas coordinates, so swapping the two would
        // apply it to the wrong pixels.
        const Mat3 composed = multiply(output, multiply(toReference, fit.transform));
        // Boxes beyond the scan's edge would read as empty from the warp's black border.
        m_frames->checkOnScan(toCvMat(composed).inv(), scan.size());
        cv::Mat aligned = warpPerspectiveLinear(scan, toCvMat(composed), page);
        aligned = runSteps(std::move(aligned), m_postWarp);
        // Checks the page after the post-warp steps, so the frames are looked for in the same
        // pixels the caller receives.
        m_frames->check(aligned);

        // A 270 degree estimate on a scan the fit also turned gives 360, which is reported as 0.
        const int rotation = reduceDegrees(estimate.report.rotationDegrees + (fit.rotate ? 90 : 0));
        return PreparedPage::takeOwnership(std::move(aligned), estimate.report, m_alignment->referenceImage(),
                                           rotation);
    }

private:
    int m_width;
    int m_height;
    std::shared_ptr<FeatureBasedAlignment> m_alignment;
    std::vector<PreparationStep> m_postWarp;
    std::shared_ptr<PrintedFrames> m_frames;
};

// Runs the steps in template order on an already resized page. The alignment and the frames are
// both null when the template lists no alignment.
class ClassicPreparationStrategy : public ImagePreparationStrategy
{
public:
    ClassicPreparationStrategy(int width, int height, std::vector<PreparationStep> steps,
                               std::shared_ptr<FeatureBasedAlignment> alignment, std::shared_ptr<PrintedFrames> frames)
        : m_width(width)
        , m_height(height)
        , m_steps(std::move(steps))
        , m_alignment(std::move(alignment))
        , m_frames(std::move(frames))
    {
    }

    PreparedPage prepare(const cv::Mat& scan) override
    {
        // Only the turn is taken from the fit; the resize below stretches width and height
        // independently to the page size.
        const bool rotate = fitScanToPage(scan.cols, scan.rows, m_width, m_height).rotate;
        cv::Mat image;
        if (rotate) {
            cv::Mat turned;
            cv::rotate(scan, turned, cv::ROTATE_90_CLOCKWISE);
            image = resizeTo(turned, m_width, m_height);
        } else {
            image = resizeTo(scan, m_width, m_height);
        }
        image = runSteps(std::move(image), m_steps);
        // Guarantees the page size for the frame check and the result, whatever size the last step
        // returned.
        image = resizeTo(image, m_width, m_height);
        if (m_frames)
            m_frames->check(image);

        std::optional<AlignmentReport> report;
        std::optional<cv::Mat> reference;
        // Must stay after `runSteps`, because the alignment runs as one of those steps; read
        // earlier, the report could not describe this scan.
        if (m_alignment) {
            report = m_alignment->lastReport();
            reference = m_alignment->referenceImage();
        }
        const int rotation = reduceDegrees((report ? report->rotationDegrees : 0) + (rotate ? 90 : 0));
        return PreparedPage::takeOwnership(std::move(image), report, std::move(reference), rotation);
    }

private:
    int m_width;
    int m_height;
    std::vector<PreparationStep> m_steps;
    std::shared_ptr<FeatureBasedAlignment> m_alignment;
    std::shared_ptr<PrintedFrames> m_frames;
};

} // namespace

// Alignment followed by normalisation gives the composed strategy, with normalisation as its
// post-warp step. The reverse order gives the classic one, as does a second alignment entry,
// because it finds `steps` already filled; `m_alignment` then holds the last one.
OmrImagePreprocessor::OmrImagePreprocessor(std::span<const std::uint8_t> referencePng, const Template& pageTemplate,
                                           const OmrConfig& config)
    : m_config(config)
    , m_width(pageTemplate.pageDimensions[0])
    , m_height(pageTemplate.pageDimensions[1])
{
    std::vector<PreparationStep> steps;
    std::vector<PreparationStep> postWarp;
    bool alignmentFirst = false;
    for (const PreProcessorSpec& spec : pageTemplate.preProcessors) {
        if (spec.name == "FeatureBasedAlignment") {
            auto options = spec.options;
            options["maxFeatures"] = m_config.featureBudget; // the template's own value never counts
            auto alignment = std::make_shared<FeatureBasedAlignment>(options, referencePng, m_width, m_height);
            // Must be read before the push below, after which `steps` is never empty.
            alignmentFirst = steps.empty();
            steps.push_back([alignment](const cv::Mat& image) { return alignment->apply(image); });
            m_alignment = std::move(alignment);
        } else if (spec.name == "NormalizeBackground") {
            auto normalize = std::make_shared<NormalizeBackground>(spec.options);
            PreparationStep step = [normalize](const cv::Mat& image) { return normalize->apply(image); };
            steps.push_back(step);
            if (m_alignment)
                postWarp.push_back(step);
        } else {
            throw UnsupportedOperationError("Preprocessor '" + spec.name
                                            + "' is not supported by this engine; supported preprocessors: "
                                              "FeatureBasedAlignment, NormalizeBackground");
        }
    }
    m_composed = m_alignment && alignmentFirst;
    // Only an aligned page can be checked for the boxes' printed outlines.
    std::shared_ptr<PrintedFrames> frames;
    if (m_alignment)
        frames = std::make_shared<PrintedFrames>(m_alignment->referenceImage(), pageTemplate);
    if (m_composed)
        m_strategy = std::make_unique<ComposedWarpPreparationStrategy>(m_width, m_height, m_alignment,
                                                                       std::move(postWarp), std::move(frames));
    else
        m_strategy = std::make_unique<ClassicPreparationStrategy>(m_width, m_height, std::move(steps), m_alignment,
                                                                  std::move(frames));
}

OmrImagePreprocessor::~OmrImagePreprocessor() = default;

PreparedPage OmrImagePreprocessor::prepare(const cv::Mat& scan)
{
    return m_strategy->prepare(scan);
}

void OmrImagePreprocessor::dispose()
{
    if (m_alignment)
        m_alignment->dispose();
}

} // namespace ovrin
