// The classifier per batch of 64 crops and the whole analyzeScan of a full A4 page (300 dpi,
// 60 boxes) through the worker process. Run with --benchmark_repetitions=N for medians. The worker's
// peak resident memory (VmHWM) is reported as a counter of the analyzeScan benchmark.
//
// Until the trained model arrives the darkness fixture model stands in for it, so the classifier
// figures measure the binding, the input building and ONNX Runtime's overhead, not a real network.

#include <ovrin/MarkClassifier.h>
#include <ovrin/OmrService.h>
#include <ovrin/OrtRuntime.h>

#include "RuntimeTestSupport.h"
#include "ServiceTestSupport.h"
#include "SyntheticPage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <set>

using namespace ovrin;

namespace {

std::set<std::pair<int, int>> someMarks()
{
    std::set<std::pair<int, int>> marks;
    for (int q = 0; q < 15; ++q)
        marks.insert({q, q % 4});
    marks.insert({3, 1});
    return marks;
}

double peakResidentMegabytes(std::int64_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0; // kB
    }
    return 0;
}

void BM_ClassifierBatch64(benchmark::State& state)
{
    const auto runtime = OrtRuntime::loadFrom(OVRIN_TEST_ORT_LIBRARY);
    OrtMarkClassifier classifier(runtime->openSession(test::fixtureModel("darkness"), OmrService::defaultMlThreads()));
    std::vector<std::vector<float>> crops;
    for (int i = 0; i < OrtMarkClassifier::kBatchSize; ++i)
        crops.emplace_back(kCropValues, i % 2 ? 1.0f : 0.1f);
    for (auto _ : state)
        benchmark::DoNotOptimize(classifier.classifyBatch(crops));
    state.SetItemsProcessed(state.iterations() * OrtMarkClassifier::kBatchSize);
}

void BM_AnalyzeScanThroughWorker(benchmark::State& state)
{
    const test::ScopedEnv ort("OMR_ORT_DLL", std::string(OVRIN_TEST_ORT_LIBRARY));
    const test::ScopedEnv ml("OMR_ML_DIR", test::fixtureModelDir("darkness").string());
    test::SyntheticForm form = test::SyntheticForm::a4();
    form.qrText = R"({"tU":"bench","jU":"legacy","p":1})";
    const OmrPagePlan plan = form.plan("bench#1");
    const std::vector<std::uint8_t> scanPng = test::encodePng(form.scan(someMarks()));

    OmrService::Options options;
    options.workerProgram = QStringLiteral(OVRIN_TEST_WORKER);
    OmrService service(options);
    // The first page builds the engine (reference features) and the classifier session.
    const auto warmId = test::settle(service.addFileBytes(scanPng));
    test::settle(service.analyzeScan(*warmId.value, plan));

    double engineMs = 0;
    int marked = 0;
    for (auto _ : state) {
        const auto id = test::settle(service.addFileBytes(scanPng));
        const auto result = test::settle(service.analyzeScan(*id.value, plan));
        if (!result.value) {
            state.SkipWithError(result.errorAs<std::exception>().c_str());
            return;
        }
        engineMs += result.value->engineTime.count() / 1000.0;
        marked = 0;
        for (const auto& [label, answer] : result.value->answers)
            marked += static_cast<int>(answer.size());
    }
    state.counters["engine_ms"] = benchmark::Counter(engineMs / state.iterations());
    state.counters["marked_boxes"] = marked; // 16 expected
    state.counters["worker_peak_MB"] = peakResidentMegabytes(*service.workerProcessId());
}

} // namespace

BENCHMARK(BM_ClassifierBatch64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeScanThroughWorker)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the service lives on an event loop
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
