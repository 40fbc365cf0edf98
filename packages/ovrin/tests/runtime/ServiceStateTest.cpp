/*
 * Drives ServiceState with protocol requests, as plain calls inside the test process, to check how
 * it keeps scans and engines. A scan enters through AddScanRequest, is found by its id in later
 * requests, and leaves with its analysis, whether that succeeds or throws. Synthetic forms supply
 * pages that can be aligned, while hand-built headers and cut files supply input that has to be
 * refused. Messages are compared as literal text, so rewording one in the service means changing
 * it here too.
 */
#include "worker/ServiceState.h"

#include "engine/OmrEngine.h"
#include "service/ScanLimits.h"

#include <ovrin/MarkClassifier.h>
#include <ovrin/ServiceErrors.h>

#include "SyntheticPage.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

using namespace ovrin;

namespace {

/// Judges by mean darkness, without ONNX Runtime: these tests are about the worker's bookkeeping.
class DarknessClassifier : public MarkClassifier
{
public:
    // Returns one prediction per crop, in the order of the crops. A mean below 0.7 puts 0.9 on the
    // first class and a brighter one puts it on the last: values of 0.1 throughout give {0.9,
    // 0.05, 0.05}, values of 1.0 give {0.05, 0.05, 0.9}. An empty crop divides zero by zero, and
    // as NaN is not below 0.7 it counts as bright.
    std::vector<MarkPrediction> classifyBatch(const std::vector<std::vector<float>>& crops) override
    {
        std::vector<MarkPrediction> predictions;
        for (const auto& crop : crops) {
            double sum = 0;
            for (float v : crop)
                sum += v;
            predictions.emplace_back(sum / crop.size() < 0.7 ? std::vector<double>{0.9, 0.05, 0.05}
                                                             : std::vector<double>{0.05, 0.05, 0.9});
        }
        return predictions;
    }
};

ServiceState makeState()
{
    // The cache test depends on these numbers: with them, nine plans leave eight engines.
    return ServiceState(ServiceBoot{1, 8, 4}, [](int) { return std::make_unique<DarknessClassifier>(); });
}

// Turns the outcome into a string, so that success and failure are compared in the same way. Only
// OmrServiceException is caught; an exception of another type leaves the function and fails the
// test.
std::string serviceError(ServiceState& state, const protocol::ServiceRequest& request)
{
    try {
        state.handle(request);
    } catch (const OmrServiceException& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST(ServiceStateTest, EnginesAreCachedByPlanIdLeastRecentlyUsedFirst)
{
    ServiceState state = makeState();
    const test::SyntheticForm form;
    const auto scanBytes = test::encodePng(form.scan({{0, 1}}, false));
    const auto plan = form.plan("unused");
    std::int64_t nextScan = 0;
    // Each call opens a scan under a new id and analyses it at once, which also releases it. The
    // plan is copied so that its id alone can be replaced.
    const auto analyze = [&](const std::string& planId, const OmrPagePlan& base) {
        OmrPagePlan p = base;
        p.id = planId;
        const std::int64_t scanId = nextScan++;
        state.handle(protocol::AddScanRequest{scanId, scanBytes});
        return protocol::decodeScanResult(state.handle(protocol::AnalyzeRequest{scanId, p}));
    };

    for (int i = 0; i < 8; ++i)
        analyze("p" + std::to_string(i), plan);
    // Looking an engine up does not count as using it: p1 is still the oldest in the list below,
    // and p8 has pushed out only p0.
    const OmrEngine* second = state.cachedEngine("p1");
    analyze("p8", plan);
    EXPECT_EQ(state.cachedPlanIds(), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}));

    // Analysing p1 again moves it to the back, which leaves p2 as the next to go.
    analyze("p1", plan);
    EXPECT_EQ(state.cachedEngine("p1"), second) << "a cached engine is reused";
    EXPECT_EQ(state.cachedPlanIds().back(), "p1");
    EXPECT_EQ(state.cachedPlanIds().front(), "p2");

    // The id alone is the key: a different template under a cached id is read with the first one.
    test::SyntheticForm shorter = form;
    shorter.questions = 3;
    // The cached engine was built for fifteen questions, so fifteen answers come back although
    // this plan has three. The mark at question 0, option 1 is reported as q1 with {1}: labels
    // count from one, options from zero.
    const OmrScanResult result = analyze("p1", shorter.plan("p1"));
    EXPECT_EQ(result.answers.size(), 15u);
    EXPECT_EQ(*result.answers.find("q1"), std::vector<int>{1});
    EXPECT_EQ(state.openScanCount(), 0u);
}

TEST(ServiceStateTest, AnalysisReleasesTheScanWhateverTheOutcome)
{
    ServiceState state = makeState();
    test::SyntheticForm form;
    form.qrText = R"({"tU":"abc","jU":"legacy","p":1})";
    const cv::Mat blank(form.height, form.width, CV_8U, cv::Scalar(255));
    state.handle(protocol::AddScanRequest{7, test::encodePng(blank)});
    // A white page offers no features to match with the reference, so the analysis throws, and the
    // requests after it find scan 7 gone.
    EXPECT_THROW(state.handle(protocol::AnalyzeRequest{7, form.plan("f")}), AlignmentException);
    EXPECT_EQ(serviceError(state, protocol::ReadQrRequest{7}), "Nieznany albo już zwolniony skan #7");
    EXPECT_EQ(serviceError(state, protocol::AnalyzeRequest{7, form.plan("f")}), "Nieznany albo już zwolniony skan #7");
    // Releasing an id that is no longer open is accepted, so a caller may release after a failed
    // analysis without checking first.
    EXPECT_EQ(serviceError(state, protocol::ReleaseRequest{7}), "(no error)");

    state.handle(protocol::AddScanRequest{8, test::encodePng(form.scan({}))});
    // Reading the code twice gives the same text, since this request, unlike an analysis, leaves
    // the scan open. The refused scan 9 is not kept, so only scan 8 is counted at the end.
    EXPECT_EQ(state.handle(protocol::ReadQrRequest{8}), form.qrText);
    EXPECT_EQ(state.handle(protocol::ReadQrRequest{8}), form.qrText);
    EXPECT_EQ(serviceError(state, protocol::AddScanRequest{9, {0x89, 'P', 'N', 'G'}}),
              "Bajty skanu nie dają się zdekodować jako obraz");
    EXPECT_EQ(state.openScanCount(), 1u);
}

namespace {

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

void append(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// Only the headers: what follows would be a page of gigapixels, and nothing may try to decode it.
std::vector<std::uint8_t> pngHeader(std::uint32_t width, std::uint32_t height)
{
    // The eight signature bytes, then the length of the IHDR data, 13, as a big-endian 32-bit
    // number.
    auto out = bytesOf({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13});
    append(out, "IHDR");
    // PNG stores sizes with the highest byte first: 30000 is 0x7530 and goes out as 00 00 75 30.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    // Bit depth 8, greyscale, and zeros for compression, filter and interlace complete the 13
    // bytes. The last four stand where the chunk's CRC belongs and are the same for every size.
    for (int v : {8, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78})
        out.push_back(static_cast<std::uint8_t>(v));
    out.resize(1000, 0);
    return out;
}

std::vector<std::uint8_t> jpegHeader(int width, int height)
{
    // SOI, an APP0 segment to skip, then a baseline frame header.
    auto out = bytesOf({0xFF, 0xD8, 0xFF, 0xE0, 0, 16});
    append(out, "JFIF");
    // The segment length of 16 counts its own two bytes, the four of "JFIF" and these ten, so a
    // reader that skips by it lands on the frame header.
    out.resize(out.size() + 10, 0);
    // Height comes before width, each in two bytes, so neither can exceed 65535: 60000 is written
    // as 234 and 96.
    for (int v : {0xFF, 0xC0, 0, 11, 8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0})
        out.push_back(static_cast<std::uint8_t>(v));
    out.resize(1000, 0);
    return out;
}

} // namespace

TEST(ServiceStateTest, ImageSizesAreReadFromTheHeadersOfEveryCommonFormat)
{
    // Real encoders write the headers the limit reads.
    const cv::Mat image(37, 53, CV_8U, cv::Scalar(128));
    for (const char* extension : {".png", ".jpg", ".bmp", ".tif", ".webp", ".pgm"}) {
        SCOPED_TRACE(extension);
        std::vector<std::uint8_t> encoded;
        ASSERT_TRUE(cv::imencode(extension, image, encoded));
        const auto size = imageHeaderSize(encoded.data(), encoded.size());
        ASSERT_TRUE(size);
        // The two sides differ, so a reader that swapped them would fail here.
        EXPECT_EQ(size->width, 53);
        EXPECT_EQ(size->height, 37);
    }
    const auto lossless = test::encodePng(image);
    // Twenty bytes hold the signature, the chunk's length and type, and the width, but end just
    // before the height.
    EXPECT_FALSE(imageHeaderSize(lossless.data(), 20)) << "a header cut short";
    EXPECT_FALSE(imageHeaderSize(nullptr, 0));
}

TEST(ServiceStateTest, OversizedImagesAreRefusedBeforeDecodingAndTheWorkerGoesOn)
{
    ServiceState state = makeState();
    const auto tooLarge = [](long long width, long long height) {
        return "Obraz skanu jest za duży (" + std::to_string(width) + " × " + std::to_string(height)
               + " pikseli; najwięcej 120 megapikseli)";
    };
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    auto pgm = std::vector<std::uint8_t>();
    // The comment line has to be skipped before the sizes can be found.
    append(pgm, "P5\n# scanner\n20000 20000\n255\n");
    pgm.resize(1000, 0);
    // 12001 × 10000 is 120,010,000 pixels, just past the limit, while the 12000 × 10000 tried
    // after the loop is exactly 120,000,000 and passes the size check. The last case is 64 ×
    // 1,048,576 + 1 = 67108865 bytes with no image header, refused for its length.
    const Case cases[] = {
        {"PNG of 30000 x 30000", pngHeader(30000, 30000), tooLarge(30000, 30000)},
        {"PNG just over the limit", pngHeader(12001, 10000), tooLarge(12001, 10000)},
        {"JPEG", jpegHeader(60000, 60000), tooLarge(60000, 60000)},
        {"PGM", pgm, tooLarge(20000, 20000)},
        {"a file over 64 MiB", std::vector<std::uint8_t>((64u << 20) + 1, 0),
         "Plik skanu jest za duży (67108865 bajtów; najwięcej 64 MiB)"},
    };
    std::int64_t scanId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serviceError(state, protocol::AddScanRequest{scanId++, c.bytes}), c.expected);
    }
    // A page at the limit is no error of size (this header alone is a file cut short).
    EXPECT_EQ(serviceError(state, protocol::AddScanRequest{scanId++, pngHeader(12000, 10000)}),
              "Plik skanu jest niekompletny (ucięty albo uszkodzony) — zeskanuj lub zapisz stronę ponownie");
    EXPECT_EQ(state.openScanCount(), 0u);

    // The reference page of a plan meets the same limit, and the scan is released as after any failure.
    const test::SyntheticForm form;
    // This scan is an ordinary page, so the reference is what gets refused.
    state.handle(protocol::AddScanRequest{scanId, test::encodePng(form.scan({}))});
    OmrPagePlan plan = form.plan("huge");
    plan.referencePng = pngHeader(30000, 30000);
    EXPECT_EQ(serviceError(state, protocol::AnalyzeRequest{scanId, plan}),
              "Obraz strony wzorcowej jest za duży (30000 × 30000 pikseli; najwięcej 120 megapikseli)");
    EXPECT_EQ(state.openScanCount(), 0u);
    state.handle(protocol::AddScanRequest{scanId + 1, test::encodePng(form.scan({}))});
    EXPECT_EQ(state.openScanCount(), 1u);
}

TEST(ServiceStateTest, ScansCutShortOrDamagedAreRefusedWholeAndNothingStaysOpen)
{
    ServiceState state = makeState();
    const test::SyntheticForm form;
    const cv::Mat page = form.scan({{0, 1}});
    std::vector<std::uint8_t> png = test::encodePng(page), jpeg;
    cv::imencode(".jpg", page, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    const auto cut = [](std::vector<std::uint8_t> bytes, double share) {
        // A share of 0.999 loses little, but it still breaks the two-byte end marker that closes a
        // JPEG.
        bytes.resize(static_cast<std::size_t>(bytes.size() * share));
        return bytes;
    };
    // Entropy-coded data overwritten in the middle, the file's end intact: only the decoder notices.
    std::vector<std::uint8_t> scrambled = jpeg;
    // A remainder by 0xFF is at most 254, so no overwritten byte is FF and none can start a JPEG
    // marker.
    for (std::size_t i = scrambled.size() / 2; i < scrambled.size() / 2 + 400; ++i)
        scrambled[i] = static_cast<std::uint8_t>((i * 37) % 0xFF);
    const std::string cutShort =
        "Plik skanu jest niekompletny (ucięty albo uszkodzony) — zeskanuj lub zapisz stronę ponownie";
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string expectedStart;
    };
    const Case cases[] = {
        {"PNG cut at 55 %", cut(png, 0.55), cutShort},
        {"JPEG cut at 55 %", cut(jpeg, 0.55), cutShort},
        {"JPEG cut just before its end marker", cut(jpeg, 0.999), cutShort},
        {"JPEG with damaged data", scrambled, "Plik skanu jest uszkodzony — dekoder zgłosił: Corrupt JPEG data"},
        {"empty", {}, "Plik skanu jest pusty"},
    };
    std::int64_t scanId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            state.handle(protocol::AddScanRequest{scanId++, c.bytes});
            ADD_FAILURE() << "accepted";
        } catch (const ScanImageRejectedException& error) {
            // Only the start is compared, because the decoder's own details follow it in the
            // message for damaged data.
            EXPECT_EQ(std::string(error.what()).rfind(c.expectedStart, 0), 0u) << error.what();
        }
    }
    EXPECT_EQ(state.openScanCount(), 0u);
    // The whole files are read as before.
    state.handle(protocol::AddScanRequest{scanId++, png});
    state.handle(protocol::AddScanRequest{scanId++, jpeg});
    EXPECT_EQ(state.openScanCount(), 2u);
}
