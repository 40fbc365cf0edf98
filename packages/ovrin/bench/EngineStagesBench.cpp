// Stage timings of page preparation on one A4 page at 300 dpi (2480 x 3508). Run with
// --benchmark_repetitions=N to get medians; the defaults below already repeat each stage.
// Runs as the worker does: the same malloc set-up, freed memory handed back after every
// iteration (outside the timing), and a scan a little larger than the page, as a scanner's bed
// gives it, so the scan is fitted onto the page before the estimate.

#include "image/FeatureBasedAlignment.h"
#include "image/ImageOps.h"
#include "image/NormalizeBackground.h"
#include "image/OmrImagePreprocessor.h"
#include "image/OrbByLevels.h"
#include "image/PageWarp.h"
#include "qr/ScanQrReader.h"
#include "support/SyntheticPages.h"
#include "worker/WorkerMemory.h"

#include <ovrin/Errors.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace synth = ovrin::testing;
using Json = nlohmann::ordered_json;

namespace {

// Times the stages of page preparation one by one, then the whole preparation, on synthetic pages.
// A shared fixture, built on first use, supplies the reference page, the scans and their PNG
// forms; stages read it and must not alter it. Objects a stage needs, such as a detector or a
// preprocessor, are built before its loop unless building them is what is timed. OpenCV's own ORB
// and warp run beside the engine's versions on the same input, so the two can be compared.
const cv::Size kPage(2480, 3508);
// 32 pixels wider and 38 taller than the page, about 3 mm each way at 300 dpi.
const cv::Size kScan(2512, 3546);

struct Fixture
{
    cv::Mat reference;
    std::vector<std::uint8_t> referencePng;
    cv::Mat scan; // code top-left, slightly rotated, gradient and noise, on a scanner bed larger than the page
    std::vector<std::uint8_t> scanPng;
    cv::Mat scanCodeBottomRight;

    Fixture()
    {
        reference = synth::referencePage(kPage.width, kPage.height);
        const cv::Mat code = synth::qrCode(R"({"tU":"abc123","jU":"legacy","p":1})", 10);
        synth::place(reference, code, 60, 60);
        // Encoded after the code is placed, so the PNG and `reference` show the same page.
        referencePng = synth::pngOf(reference);
        // The two final warp stages repeat these arguments and invert the result. Change all three
        // together, or those stages no longer undo this distortion.
        const cv::Mat warp = synth::similarity(kPage, 0.8, 0.99, 0.005, {10, -14});
        scan = synth::withNoiseAndBlur(synth::withGradient(synth::scanOf(reference, warp, kScan), 0.75), 5.0, 0.7);
        scanPng = synth::pngOf(scan);

        // Starts from a new page, because `reference` already carries a code at the top left and a
        // copy of it would hold two.
        cv::Mat moved = synth::referencePage(kPage.width, kPage.height);
        // Leaves the same 60 pixel margin as at the top left: a code 290 pixels wide would start
        // at x = 2480 - 290 - 60 = 2130.
        synth::place(moved, code, kPage.width - code.cols - 60, kPage.height - code.rows - 60);
        // Page-sized and without gradient or noise, so this scan differs from `scan` in more than
        // the place of the code.
        scanCodeBottomRight = synth::scanOf(moved, warp, kPage);
    }
};

const Fixture& fixture()
{
    // Built once and kept until exit. Copying a `cv::Mat` shares its pixels, so a stage that wrote
    // into a copy would change the input of later stages despite the const reference.
    static const Fixture f;
    return f;
}

/// What the worker does after every request, kept out of the timing.
void handBack(benchmark::State& state)
{
    state.PauseTiming();
    ovrin::handBackFreedMemory();
    state.ResumeTiming();
}

cv::Ptr<cv::ORB> orb()
{
    // Eight levels at 1.2 shrink the page by up to 1.2^7 = 3.58, so the smallest is about 692
    // pixels wide. Descriptors built from pairs of points (the 2) are what plain Hamming distance
    // in the matching stage needs.
    return cv::ORB::create(2500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
}

Json alignTemplate()
{
    // Asks for alignment and then background normalisation, with no field blocks, so the stages
    // that use it measure page work without any answer boxes.
    return {
        {"pageDimensions", {kPage.width, kPage.height}},
        {"bubbleDimensions", {40, 40}},
        {"preProcessors", Json::array({{{"name", "FeatureBasedAlignment"}, {"options", {{"goodMatchPercent", 0.15}}}},
                                       {{"name", "NormalizeBackground"}}})},
        {"fieldBlocks", Json::object()}};
}

void qrSearchTopLeft(benchmark::State& state)
{
    const ovrin::ScanQrReader reader;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.detectRawData(fixture().scan));
        handBack(state);
    }
}

void qrSearchBottomRight(benchmark::State& state)
{
    const ovrin::ScanQrReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.detectRawData(fixture().scanCodeBottomRight));
}

void qrSearchNoCode(benchmark::State& state)
{
    const ovrin::ScanQrReader reader;
    const cv::Mat page = synth::referencePage(kPage.width, kPage.height, 5);
    for (auto _ : state) {
        try {
            // A page without a code ends in an exception, so the cost of throwing and catching it
            // is part of this stage. Any other exception still stops the run.
            reader.detectRawData(page);
        } catch (const ovrin::QrNotFoundException&) {
        }
    }
}

void orbReference(benchmark::State& state)
{
    const auto detector = orb();
    for (auto _ : state) {
        // Declared inside the loop so that every iteration allocates its results anew.
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        detector->detectAndCompute(fixture().reference, cv::noArray(), keypoints, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
}

void orbScan(benchmark::State& state)
{
    const auto detector = orb();
    // Normalised ahead of the loop, so the stage times detection alone.
    const cv::Mat normalized = ovrin::minMaxNormalize(fixture().scan);
    for (auto _ : state) {
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        detector->detectAndCompute(normalized, cv::noArray(), keypoints, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
}

void orbScanByLevels(benchmark::State& state)
{
    const cv::Mat normalized = ovrin::minMaxNormalize(fixture().scan);
    for (auto _ : state) {
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        // The same feature count, scale step, levels, border, patch and threshold as in `orb()`;
        // they must stay equal for the two scan stages to be comparable.
        ovrin::detectOrbByLevels(normalized, {2500, 1.2f, 8, 31, 31, 20}, keypoints, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
        handBack(state);
    }
}

void matchingAndRansac(benchmark::State& state)
{
    const auto detector = orb();
    std::vector<cv::KeyPoint> refKeys, scanKeys;
    cv::Mat refDescriptors, scanDescriptors;
    detector->detectAndCompute(fixture().reference, cv::noArray(), refKeys, refDescriptors);
    detector->detectAndCompute(ovrin::minMaxNormalize(fixture().scan), cv::noArray(), scanKeys, scanDescriptors);
    for (auto _ : state) {
        std::vector<cv::DMatch> matches;
        // Without the cross-check each scan descriptor gets its nearest reference descriptor, so
        // there are as many matches as scan keypoints, and several may share one reference point.
        cv::BFMatcher::create(cv::NORM_HAMMING, false)->match(scanDescriptors, refDescriptors, matches);
        const std::vector<int> order = ovrin::matchOrder(matches);
        const int kept = ovrin::keptMatchCount(static_cast<int>(matches.size()), 0.15);
        std::vector<cv::Point2f> source, destination;
        // `order` holds indexes into `matches`; neither access is bounds-checked, so `kept` must
        // not exceed their size.
        for (int i = 0; i < kept; ++i) {
            // The scan was passed first to the matcher, so it is the query side and the reference
            // the train side. The homography therefore leads from scan to page; swapping the two
            // would invert it.
            source.push_back(scanKeys[matches[order[i]].queryIdx].pt);
            destination.push_back(refKeys[matches[order[i]].trainIdx].pt);
        }
        cv::Mat mask;
        // A pair counts as an inlier within 3 page pixels. The search stops early once it is 99.5
        // % confident, with 2000 rounds at most, so its time depends on how many of the kept
        // matches are right.
        benchmark::DoNotOptimize(cv::findHomography(source, destination, cv::RANSAC, 3.0, mask, 2000, 0.995).data);
    }
}

void estimateTransform(benchmark::State& state)
{
    // Built outside the loop, so decoding the reference in the constructor would not count towards
    // the estimate.
    ovrin::FeatureBasedAlignment alignment({{"maxFeatures", 2500}}, fixture().referencePng, kPage.width, kPage.height);
    for (auto _ : state) {
        benchmark::DoNotOptimize(alignment.estimateTransform(fixture().scan).matrix.data);
        handBack(state);
    }
}

void decodeScan(benchmark::State& state)
{
    for (auto _ : state) {
        // The decoded image is a temporary, freed at the end of this statement, so its memory can
        // already be handed back on the next line.
        benchmark::DoNotOptimize(cv::imdecode(fixture().scanPng, cv::IMREAD_GRAYSCALE).data);
        handBack(state);
    }
}

void finalWarpOpenCv(benchmark::State& state)
{
    // The fixture's distortion leads from page to scan; its inverse brings the scan back onto the
    // page.
    const cv::Mat transform = synth::similarity(kPage, 0.8, 0.99, 0.005, {10, -14}).inv();
    for (auto _ : state) {
        cv::Mat aligned;
        // Page areas that the scan does not cover are filled with black.
        cv::warpPerspective(fixture().scan, aligned, transform, kPage, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(0));
        benchmark::DoNotOptimize(aligned.data);
        handBack(state);
    }
}

void finalWarp(benchmark::State& state)
{
    const cv::Mat transform = synth::similarity(kPage, 0.8, 0.99, 0.005, {10, -14}).inv();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovrin::warpPerspectiveLinear(fixture().scan, transform, kPage).data);
        handBack(state);
    }
}

void normalisation(benchmark::State& state)
{
    const ovrin::NormalizeBackground step(Json::object());
    for (auto _ : state) {
        // Runs on the scan as it is, not on an aligned page, so the stage does not depend on the
        // alignment.
        benchmark::DoNotOptimize(step.apply(fixture().scan).data);
        handBack(state);
    }
}

void preparePage(benchmark::State& state)
{
    ovrin::OmrImagePreprocessor preprocessor(fixture().referencePng, ovrin::Template::fromJson(alignTemplate()));
    for (auto _ : state) {
        // Covers both template steps in one call; the reference and the template were handed over
        // before the timing.
        ovrin::PreparedPage page = preprocessor.prepare(fixture().scan);
        benchmark::DoNotOptimize(page.alignedPage().data);
        handBack(state);
    }
}

void encodeAlignedPng(benchmark::State& state)
{
    ovrin::OmrImagePreprocessor preprocessor(fixture().referencePng, ovrin::Template::fromJson(alignTemplate()));
    // Prepared once, so only the PNG encoding is repeated and timed.
    const ovrin::PreparedPage page = preprocessor.prepare(fixture().scan);
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.encodeAlignedPng().size());
        handBack(state);
    }
}

void buildPreparation(benchmark::State& state)
{
    for (auto _ : state) {
        // Here construction is the stage itself, including the parsing of the template.
        ovrin::OmrImagePreprocessor preprocessor(fixture().referencePng, ovrin::Template::fromJson(alignTemplate()));
        benchmark::DoNotOptimize(&preprocessor);
    }
}

// Each stage runs 3 iterations in each of 5 repetitions, 15 in all, and reports only aggregates
// such as the median. The fixed count replaces the library's own search for a suitable number of
// iterations.
#define STAGE(fn)                                                                                                      \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true)

STAGE(qrSearchTopLeft);
STAGE(qrSearchBottomRight);
STAGE(qrSearchNoCode);
STAGE(orbReference);
STAGE(orbScan);
STAGE(orbScanByLevels);
STAGE(matchingAndRansac);
STAGE(estimateTransform);
STAGE(decodeScan);
STAGE(finalWarpOpenCv);
STAGE(finalWarp);
STAGE(normalisation);
STAGE(preparePage);
STAGE(encodeAlignedPng);
STAGE(buildPreparation);

} // namespace

int main(int argc, char** argv)
{
    // Comes before the benchmarks so that the fixture's pages and the stages' buffers are
    // allocated under the worker's settings.
    ovrin::setUpWorkerMemory();
    benchmark::Initialize(&argc, argv);
    // `Initialize` has taken out the options it knows; anything left over ends the program with 1
    // before a stage runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
