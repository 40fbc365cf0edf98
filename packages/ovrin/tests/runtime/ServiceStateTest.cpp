#include "worker/ServiceState.h"

#include "engine/OmrEngine.h"

#include <ovrin/MarkClassifier.h>
#include <ovrin/ServiceErrors.h>

#include "SyntheticPage.h"

#include <gtest/gtest.h>

using namespace ovrin;

namespace {

/// Judges by mean darkness, without ONNX Runtime: these tests are about the worker's bookkeeping.
class DarknessClassifier : public MarkClassifier
{
public:
    std::vector<MarkPrediction> classifyBatch(const std::vector<std::vector<float>>& crops) override
    {
        std::vector<MarkPrediction> predictions;
        for (const auto& crop : crops) {
            double sum = 0;
            for (float v : crop)
                sum += v;
            predictions.emplace_back(sum / crop.size() < 0.7 ? std::vector<double> {0.9, 0.05, 0.05}
                                                             : std::vector<double> {0.05, 0.05, 0.9});
        }
        return predictions;
    }
};

ServiceState makeState()
{
    return ServiceState(ServiceBoot {1, 8, 4}, [](int) { return std::make_unique<DarknessClassifier>(); });
}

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
    const auto analyze = [&](const std::string& planId, const OmrPagePlan& base) {
        OmrPagePlan p = base;
        p.id = planId;
        const std::int64_t scanId = nextScan++;
        state.handle(protocol::AddScanRequest {scanId, scanBytes});
        return protocol::decodeScanResult(state.handle(protocol::AnalyzeRequest {scanId, p}));
    };

    for (int i = 0; i < 8; ++i)
        analyze("p" + std::to_string(i), plan);
    const OmrEngine* second = state.cachedEngine("p1");
    analyze("p8", plan);
    EXPECT_EQ(state.cachedPlanIds(), (std::vector<std::string> {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}));

    analyze("p1", plan);
    EXPECT_EQ(state.cachedEngine("p1"), second) << "a cached engine is reused";
    EXPECT_EQ(state.cachedPlanIds().back(), "p1");
    EXPECT_EQ(state.cachedPlanIds().front(), "p2");

    // The id alone is the key: a different template under a cached id is read with the first one.
    test::SyntheticForm shorter = form;
    shorter.questions = 3;
    const OmrScanResult result = analyze("p1", shorter.plan("p1"));
    EXPECT_EQ(result.answers.size(), 15u);
    EXPECT_EQ(*result.answers.find("q1"), std::vector<int> {1});
    EXPECT_EQ(state.openScanCount(), 0u);
}

TEST(ServiceStateTest, AnalysisReleasesTheScanWhateverTheOutcome)
{
    ServiceState state = makeState();
    test::SyntheticForm form;
    form.qrText = R"({"tU":"abc","jU":"legacy","p":1})";
    const cv::Mat blank(form.height, form.width, CV_8U, cv::Scalar(255));
    state.handle(protocol::AddScanRequest {7, test::encodePng(blank)});
    EXPECT_THROW(state.handle(protocol::AnalyzeRequest {7, form.plan("f")}), AlignmentException);
    EXPECT_EQ(serviceError(state, protocol::ReadQrRequest {7}), "Nieznany albo już zwolniony skan #7");
    EXPECT_EQ(serviceError(state, protocol::AnalyzeRequest {7, form.plan("f")}), "Nieznany albo już zwolniony skan #7");
    EXPECT_EQ(serviceError(state, protocol::ReleaseRequest {7}), "(no error)");

    state.handle(protocol::AddScanRequest {8, test::encodePng(form.scan({}))});
    EXPECT_EQ(state.handle(protocol::ReadQrRequest {8}), form.qrText);
    EXPECT_EQ(state.handle(protocol::ReadQrRequest {8}), form.qrText);
    EXPECT_EQ(serviceError(state, protocol::AddScanRequest {9, {0x89, 'P', 'N', 'G'}}),
              "Bajty skanu nie dają się zdekodować jako obraz");
    EXPECT_EQ(state.openScanCount(), 1u);
}
