// omr-bench: end-to-end recognition quality and speed. Pages go through OmrService and the worker
// process with the real model, exactly as scanning sends them; the answers are compared box by box
// with what was drawn (synthetic pages from markgen) or with a JSON file of expected answers (real
// scans). The 3-class confusion is taken in this process with the engine's own preparation, crops
// and classifier, since the service reports only which boxes are marked.

#include "markgen/Synth.h"

#include "bubbles/BubbleWindows.h"
#include "image/OmrImagePreprocessor.h"

#include <ovrin/Errors.h>
#include <ovrin/MarkClassifier.h>
#include <ovrin/OmrService.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct Arguments
{
    std::uint64_t seed = 1'000'000;
    int forms = 20;
    bool clean = true;
    bool degraded = true;
    int threads = 8; // page synthesis only
    int mlThreads = 0;
    bool json = false;
    bool check = false;
    bool confusion = true;
    double cleanBound = 1e-4;
    double degradedBound = 1e-3;
    std::vector<markgen::Family> families; // variation families to read, besides the modes
    bool modeGiven = false;
    std::filesystem::path scans;
    std::filesystem::path dump; // pages with errors are written here
};

[[noreturn]] void usage()
{
    std::cerr
        << "usage: omr-bench [--forms N] [--seed N] [--mode clean|degraded|both] [--family NAME|all]... [--threads N]\n"
           "                 [--ml-threads N] [--json] [--check] [--no-confusion] [--dump DIR]\n"
           "       omr-bench --scans DIR [--json] [--check]\n"
           "  Synthetic mode reads N forms per mode and per family (seeds from --seed, kept apart from the\n"
           "  training seeds). Families: outline, faded, photocopy, fit-to-page, smudge, low-dpi, colour,\n"
           "  pencil, felt-tip, erased, grazing, mixed, stain, side-streak, grey-copy; 'all' for every one.\n"
           "  With --family and no --mode only the families are read.\n"
           "  --scans reads DIR/expected.json (see README.md). --check exits 1 when a page fails alignment or\n"
           "  QR reading or the marked/unmarked errors exceed 1 per 10,000 boxes (clean) or 1 per 1,000 (others)\n"
           "  on the boxes read, rounded down.\n";
    std::exit(2);
}

Arguments parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--forms")
            a.forms = std::stoi(value());
        else if (arg == "--seed")
            a.seed = std::stoull(value());
        else if (arg == "--mode") {
            const std::string mode = value();
            a.clean = mode == "clean" || mode == "both";
            a.degraded = mode == "degraded" || mode == "both";
            if (!a.clean && !a.degraded)
                usage();
            a.modeGiven = true;
        } else if (arg == "--family") {
            const std::string name = value();
            markgen::Family family;
            if (name == "all") {
                for (const auto f : markgen::variationFamilies())
                    if (std::find(a.families.begin(), a.families.end(), f) == a.families.end())
                        a.families.push_back(f);
            } else if (markgen::parseFamily(name, family) && family != markgen::Family::none) {
                if (std::find(a.families.begin(), a.families.end(), family) == a.families.end())
                    a.families.push_back(family);
            } else {
                usage();
            }
        } else if (arg == "--threads")
            a.threads = std::max(1, std::stoi(value()));
        else if (arg == "--ml-threads")
            a.mlThreads = std::max(1, std::stoi(value()));
        else if (arg == "--json")
            a.json = true;
        else if (arg == "--check")
            a.check = true;
        else if (arg == "--no-confusion")
            a.confusion = false;
        else if (arg == "--scans")
            a.scans = value();
        else if (arg == "--dump")
            a.dump = value();
        else
            usage();
    }
    if (!a.families.empty() && !a.modeGiven)
        a.clean = a.degraded = false;
    return a;
}

/// One page to read and what it should read as: the marked flag and, when known, the class of every box.
struct BenchPage
{
    std::string name;
    std::string planId;
    Json templateJson;
    std::vector<std::uint8_t> referencePng;
    std::vector<std::uint8_t> scanBytes;
    std::optional<std::string> qrText; // expected QR text, when known
    struct Box
    {
        std::string label;
        int bubbleIndex = 0;
        bool marked = false;
        std::optional<int> markClass;
        std::string kind;
    };
    std::vector<Box> boxes;
    std::string degradation;
};

struct Tally
{
    std::string name;
    int pages = 0;
    int qrFailures = 0;
    int alignmentFailures = 0;
    int otherFailures = 0;
    long boxes = 0;
    long falseMarks = 0;  // empty box read as marked
    long missedMarks = 0; // marked box read as empty
    long confusion[3][3] = {};
    long confusionBoxes = 0;
    std::vector<double> engineMs;
    std::vector<double> callMs;
    std::vector<std::string> problems;

    [[nodiscard]] long errors() const { return falseMarks + missedMarks; }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = p * double(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const auto high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

/// Runs a task on a local event loop until it ends; the service needs the loop for its process I/O.
template<class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void awaitVoid(QCoro::Task<> task)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<int> {
        co_await std::move(inner);
        co_return 0;
    };
    await(wrapped(std::move(task)));
}

std::vector<BenchPage> synthesise(const Arguments& args, markgen::DegradeMode mode, std::uint64_t firstSeed,
                                  markgen::Family family = markgen::Family::none)
{
    markgen::SynthOptions options;
    options.degrade = mode;
    options.family = family;
    options.fill = markgen::FillMode::survey;
    options.fontsDir = OMR_BENCH_FONTS_DIR;
    std::vector<std::vector<markgen::SyntheticPage>> forms(static_cast<std::size_t>(args.forms));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < args.threads; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < args.forms; i = next++)
                forms[std::size_t(i)] = markgen::makeForm(firstSeed + std::uint64_t(i), options);
        });
    for (auto& worker : workers)
        worker.join();

    std::vector<BenchPage> pages;
    for (auto& form : forms) {
        for (auto& page : form) {
            BenchPage bench;
            bench.name = "form " + std::to_string(page.seed) + " page " + std::to_string(page.pageNumber);
            bench.planId = page.planId;
            bench.templateJson = page.templateJson;
            bench.referencePng = std::move(page.referencePng);
            bench.scanBytes = std::move(page.scanBytes);
            bench.qrText = page.qrText;
            bench.degradation = page.degradation.describe();
            if (family != markgen::Family::none)
                bench.degradation += " " + page.variation.describe();
            for (const auto& box : page.boxes) {
                const auto markClass = markgen::classOf(box.kind);
                bench.boxes.push_back({box.label, box.bubbleIndex, markClass != markgen::MarkClass::empty,
                                       static_cast<int>(markClass), std::string(markgen::name(box.kind))});
            }
            pages.push_back(std::move(bench));
        }
    }
    return pages;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Real scans: DIR/expected.json lists each page file with its plan, reference and marked answers.
std::vector<BenchPage> loadScans(const std::filesystem::path& folder)
{
    std::ifstream in(folder / "expected.json");
    if (!in)
        throw std::runtime_error("cannot read " + (folder / "expected.json").string());
    const Json expected = Json::parse(in);
    std::vector<BenchPage> pages;
    for (const auto& entry : expected.at("pages")) {
        BenchPage page;
        page.name = entry.at("file").get<std::string>();
        page.planId = entry.value("planId", page.name);
        std::ifstream plan(folder / entry.at("template").get<std::string>());
        page.templateJson = Json::parse(plan);
        page.referencePng = readFile(folder / entry.at("reference").get<std::string>());
        page.scanBytes = readFile(folder / page.name);
        if (entry.contains("qr"))
            page.qrText = entry.at("qr").get<std::string>();
        const ovrin::Template pageTemplate = ovrin::Template::fromJson(page.templateJson);
        const Json& answers = entry.at("answers");
        for (const auto& strip : ovrin::stripWindowsOf(pageTemplate)) {
            std::set<int> marked;
            if (answers.contains(strip.label))
                for (const auto& index : answers.at(strip.label))
                    marked.insert(index.get<int>());
            for (int i = 0; i < int(strip.windows.size()); ++i)
                page.boxes.push_back({strip.label, i, marked.count(i) > 0, std::nullopt, ""});
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

long peakResidentKb(std::int64_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

/// The 3-class answer of every box, from the engine's preparation, crops and classifier in this process.
std::vector<ovrin::MarkPrediction> classifyInProcess(const BenchPage& page, ovrin::MarkClassifier& classifier)
{
    const ovrin::Template pageTemplate = ovrin::Template::fromJson(page.templateJson);
    ovrin::OmrImagePreprocessor preparation(page.referencePng, pageTemplate);
    const cv::Mat scan = cv::imdecode(page.scanBytes, cv::IMREAD_GRAYSCALE);
    ovrin::PreparedPage prepared = preparation.prepare(scan);
    std::vector<std::vector<float>> crops;
    for (const auto& strip : ovrin::stripWindowsOf(pageTemplate))
        for (const auto& window : strip.windows)
            crops.push_back(ovrin::prepareClassifierCrop(prepared.alignedPage(), window));
    prepared.dispose();
    preparation.dispose();
    return classifier.classifyBatch(crops);
}

void readPage(ovrin::OmrService& service, const BenchPage& page, Tally& tally, ovrin::MarkClassifier* classifier,
              const Arguments& args)
{
    ++tally.pages;
    const auto started = std::chrono::steady_clock::now();
    // Every failure of a page is reported and the run goes on with the next page.
    std::int64_t scanId = 0;
    try {
        scanId = await(service.addFileBytes(page.scanBytes));
    } catch (const std::exception& error) {
        ++tally.otherFailures;
        tally.problems.push_back(page.name + ": the file was not taken: " + error.what());
        return;
    }
    const auto releaseScan = [&] {
        try {
            awaitVoid(service.release(scanId));
        } catch (const std::exception&) {
            // A worker that died has already dropped the scan.
        }
    };
    std::string qr;
    try {
        qr = await(service.readQr(scanId));
    } catch (const ovrin::QrNotFoundException&) {
        ++tally.qrFailures;
        tally.problems.push_back(page.name + ": no QR code found [" + page.degradation + "]");
        releaseScan();
        return;
    } catch (const std::exception& error) {
        ++tally.qrFailures;
        tally.problems.push_back(page.name + ": QR reading failed: " + error.what() + " [" + page.degradation + "]");
        releaseScan();
        return;
    }
    if (page.qrText && qr != *page.qrText) {
        ++tally.qrFailures;
        tally.problems.push_back(page.name + ": QR read as " + qr);
        releaseScan();
        return;
    }
    ovrin::OmrScanResult result;
    try {
        const auto plan = ovrin::OmrPagePlan::fromParts(page.planId, page.referencePng, page.templateJson);
        result = await(service.analyzeScan(scanId, plan));
    } catch (const ovrin::AlignmentException& error) {
        ++tally.alignmentFailures;
        tally.problems.push_back(page.name + ": alignment failed: " + error.what() + " [" + page.degradation + "]");
        return;
    } catch (const std::exception& error) {
        ++tally.otherFailures;
        tally.problems.push_back(page.name + ": " + error.what());
        return;
    }
    tally.callMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    tally.engineMs.push_back(double(result.engineTime.count()) / 1000.0);

    bool pageHasError = false;
    for (const auto& box : page.boxes) {
        const auto* marked = result.answers.find(box.label);
        const bool read = marked && std::find(marked->begin(), marked->end(), box.bubbleIndex) != marked->end();
        ++tally.boxes;
        if (read != box.marked) {
            pageHasError = true;
            (read ? tally.falseMarks : tally.missedMarks)++;
            tally.problems.push_back(page.name + " " + box.label + "/" + std::to_string(box.bubbleIndex) + " ("
                                     + box.kind
                                     + "): " + (box.marked ? "marked box read as empty" : "empty box read as marked")
                                     + " [" + page.degradation + "]");
        }
    }
    if (pageHasError && !args.dump.empty()) {
        std::filesystem::create_directories(args.dump);
        std::string file = page.name;
        std::replace(file.begin(), file.end(), ' ', '-');
        std::ofstream(args.dump / (file + ".scan"), std::ios::binary)
            .write(reinterpret_cast<const char*>(page.scanBytes.data()), std::streamsize(page.scanBytes.size()));
        std::ofstream(args.dump / (file + "-aligned.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(result.alignedPng.data()), std::streamsize(result.alignedPng.size()));
        std::ofstream(args.dump / (file + "-reference.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(page.referencePng.data()), std::streamsize(page.referencePng.size()));
        std::ofstream(args.dump / (file + "-template.json")) << page.templateJson.dump(1);
    }

    if (classifier
        && std::all_of(page.boxes.begin(), page.boxes.end(), [](const auto& b) { return b.markClass.has_value(); })) {
        std::vector<ovrin::MarkPrediction> predictions;
        try {
            predictions = classifyInProcess(page, *classifier);
        } catch (const std::exception& error) {
            tally.problems.push_back(page.name + ": in-process confusion failed: " + error.what());
        }
        for (std::size_t i = 0; i < predictions.size() && i < page.boxes.size(); ++i) {
            ++tally.confusion[*page.boxes[i].markClass][static_cast<int>(predictions[i].predictedClass())];
            ++tally.confusionBoxes;
        }
    }
}

Json toJson(const Tally& t, double bound)
{
    Json confusion = Json::array();
    for (const auto& row : t.confusion)
        confusion.push_back({row[0], row[1], row[2]});
    const long allowed = static_cast<long>(std::floor(double(t.boxes) * bound));
    return {
        {"name", t.name},
        {"pages", t.pages},
        {"qrFailures", t.qrFailures},
        {"alignmentFailures", t.alignmentFailures},
        {"otherFailures", t.otherFailures},
        {"boxes", t.boxes},
        {"markedUnmarkedErrors", t.errors()},
        {"errorsPer1000", t.boxes ? 1000.0 * double(t.errors()) / double(t.boxes) : 0.0},
        {"emptyReadAsMarked", t.falseMarks},
        {"markedReadAsEmpty", t.missedMarks},
        {"allowedErrors", allowed},
        {"confusion",
         {{"classes", {"confirmed", "crossedOut", "empty"}},
          {"truthRowsPredictionColumns", confusion},
          {"boxes", t.confusionBoxes}}},
        {"engineMsMedian", percentile(t.engineMs, 0.5)},
        {"engineMsP95", percentile(t.engineMs, 0.95)},
        {"callMsMedian", percentile(t.callMs, 0.5)},
        {"problems", t.problems},
    };
}

bool passes(const Tally& t, double bound)
{
    return t.qrFailures == 0 && t.alignmentFailures == 0 && t.otherFailures == 0
           && t.errors() <= static_cast<long>(std::floor(double(t.boxes) * bound));
}

void printText(const Tally& t, double bound)
{
    std::printf("== %s: %d pages, %ld boxes\n", t.name.c_str(), t.pages, t.boxes);
    std::printf("   marked/unmarked errors: %ld (%.3f per 1000; %ld empty read as marked, %ld marked read as empty; "
                "bound %ld)\n",
                t.errors(), t.boxes ? 1000.0 * double(t.errors()) / double(t.boxes) : 0.0, t.falseMarks, t.missedMarks,
                static_cast<long>(std::floor(double(t.boxes) * bound)));
    std::printf("   pages failing QR: %d, alignment: %d, other: %d\n", t.qrFailures, t.alignmentFailures,
                t.otherFailures);
    std::printf("   engine time per page: median %.1f ms, p95 %.1f ms (whole call median %.1f ms)\n",
                percentile(t.engineMs, 0.5), percentile(t.engineMs, 0.95), percentile(t.callMs, 0.5));
    if (t.confusionBoxes) {
        std::printf("   3-class confusion over %ld boxes (rows truth, columns read: confirmed crossedOut empty)\n",
                    t.confusionBoxes);
        const char* names[] = {"confirmed", "crossedOut", "empty"};
        for (int r = 0; r < 3; ++r)
            std::printf("     %-10s %8ld %8ld %8ld\n", names[r], t.confusion[r][0], t.confusion[r][1],
                        t.confusion[r][2]);
    }
    for (const auto& problem : t.problems)
        std::printf("   ! %s\n", problem.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Arguments args = parse(argc, argv);

    ovrin::OmrService::Options options;
    if (args.mlThreads > 0)
        options.mlThreads = args.mlThreads;
    ovrin::OmrService service(options);

    std::unique_ptr<ovrin::MarkClassifier> classifier;
    if (args.confusion && args.scans.empty())
        classifier = ovrin::createMarkClassifier(options.mlThreads);

    struct Run
    {
        std::string name;
        std::vector<BenchPage> pages;
        double bound;
    };
    std::vector<Run> runs;
    if (!args.scans.empty()) {
        runs.push_back({"scans", loadScans(args.scans), args.degradedBound});
    } else {
        if (args.clean)
            runs.push_back({"clean 300 dpi", synthesise(args, markgen::DegradeMode::clean, args.seed),
                            args.cleanBound});
        if (args.degraded)
            runs.push_back({"degraded", synthesise(args, markgen::DegradeMode::degraded, args.seed + 500'000),
                            args.degradedBound});
        // Each family has seeds of its own, far from the modes' and the training seeds.
        for (const auto family : args.families)
            runs.push_back({std::string(markgen::name(family)),
                            synthesise(args, markgen::DegradeMode::clean,
                                       args.seed + 2'000'000 + 100'000 * std::uint64_t(family), family),
                            args.degradedBound});
    }

    bool ok = true;
    Json report = Json::object();
    Json modes = Json::array();
    std::vector<Tally> tallies;
    for (const auto& run : runs) {
        Tally& tally = tallies.emplace_back();
        tally.name = run.name;
        for (std::size_t i = 0; i < run.pages.size(); ++i) {
            readPage(service, run.pages[i], tally, classifier.get(), args);
            if ((i + 1) % 25 == 0)
                std::cerr << run.name << ": " << i + 1 << "/" << run.pages.size() << " pages, " << tally.errors()
                          << " errors so far\n";
        }
        ok = ok && passes(tally, run.bound);
        if (args.json)
            modes.push_back(toJson(tally, run.bound));
        else
            printText(tally, run.bound);
    }
    if (!args.json && tallies.size() > 1) {
        // One line per run, ready for a README table.
        std::printf("\n| run | pages | boxes | empty read as marked | marked read as empty | per 1,000 | QR / "
                    "alignment failures | "
                    "confusion (confirmed, crossedOut, empty) |\n|---|---|---|---|---|---|---|---|\n");
        for (const auto& t : tallies) {
            std::printf("| %s | %d | %ld | %ld | %ld | %.2f | %d / %d | [[%ld, %ld, %ld], [%ld, %ld, %ld], [%ld, %ld, "
                        "%ld]] |\n",
                        t.name.c_str(), t.pages, t.boxes, t.falseMarks, t.missedMarks,
                        t.boxes ? 1000.0 * double(t.errors()) / double(t.boxes) : 0.0, t.qrFailures,
                        t.alignmentFailures, t.confusion[0][0], t.confusion[0][1], t.confusion[0][2], t.confusion[1][0],
                        t.confusion[1][1], t.confusion[1][2], t.confusion[2][0], t.confusion[2][1], t.confusion[2][2]);
        }
        std::vector<double> all;
        for (const auto& t : tallies)
            all.insert(all.end(), t.engineMs.begin(), t.engineMs.end());
        std::printf("\nengine time per page over all runs: median %.1f ms, p95 %.1f ms (%zu pages)\n",
                    percentile(all, 0.5), percentile(all, 0.95), all.size());
    }
    const auto pid = service.workerProcessId();
    const long peakKb = pid ? peakResidentKb(*pid) : -1;
    if (args.json) {
        report["modes"] = modes;
        report["workerPeakMemoryMb"] = peakKb >= 0 ? double(peakKb) / 1024.0 : -1.0;
        report["mlThreads"] = options.mlThreads;
        report["passed"] = ok;
        std::cout << report.dump(2) << std::endl;
    } else {
        std::printf("worker peak memory: %.1f MB (ml threads %d)\n", peakKb >= 0 ? double(peakKb) / 1024.0 : -1.0,
                    options.mlThreads);
        std::printf("%s\n", ok ? "within bounds" : "OUT OF BOUNDS");
    }
    awaitVoid(service.dispose());
    return args.check && !ok ? 1 : 0;
}
