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

#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

// Turns the command line into a list of runs, reads their pages one after another through a single
// service, and prints the counts as text or JSON. Synthetic forms and real scans both become
// BenchPage, so readPage treats them alike. Each page is added, has its QR code read and is then
// analysed, the three calls being tied together by one scan id. Results gather in one Tally per
// run, which passes judges against the run's error bound. The worker's process figures are read
// after the last page and before the service is disposed.
struct Arguments
{
    // First seed of the clean run; form i uses seed + i. main shifts the other runs away from it:
    // with the default, clean forms start at 1,000,000, degraded ones at 1,500,000, and a family
    // with enum value v at 3,000,000 + 100,000 * v.
    std::uint64_t seed = 1'000'000;
    int forms = 20;
    bool clean = true;
    bool degraded = true;
    int threads = 8; // page synthesis only
    // Zero keeps the thread count OmrService::Options starts with; --ml-threads itself can't give
    // less than 1.
    int mlThreads = 0;
    bool json = false;
    bool check = false;
    bool confusion = true;
    // Wrong boxes allowed as a share of the boxes read. The product is rounded down, so 25,000
    // boxes allow 2 errors here, and a run of fewer than 10,000 boxes allows none.
    double cleanBound = 1e-4;
    double degradedBound = 1e-3;
    std::vector<markgen::Family> families; // variation families to read, besides the modes
    // Needed because clean and degraded start out true, so their values alone can't tell whether
    // the user asked for them.
    bool modeGiven = false;
    std::filesystem::path scans;
    std::filesystem::path dump;    // pages with errors are written here
    std::filesystem::path answers; // every page's reading, one JSON line each, for comparing two builds
    std::string worker;            // another ovrin-worker, for side-by-side runs of two builds
};

[[noreturn]] void usage()
{
    std::cerr
        << "usage: omr-bench [--forms N] [--seed N] [--mode clean|degraded|both] [--family NAME|all]... [--threads N]\n"
           "                 [--ml-threads N] [--json] [--check] [--no-confusion] [--dump DIR]\n"
           "                 [--answers FILE] [--worker PROGRAM]\n"
           "       omr-bench --scans DIR [--json] [--check]\n"
           "  Synthetic mode reads N forms per mode and per family (seeds from --seed, kept apart from the\n"
           "  training seeds). Families: outline, faded, photocopy, fit-to-page, smudge, low-dpi, colour,\n"
           "  pencil, felt-tip, erased, grazing, mixed, stain, side-streak, grey-copy; 'all' for every one.\n"
           "  With --family and no --mode only the families are read.\n"
           "  --scans reads DIR/expected.json (see README.md). --check exits 1 when a page fails alignment or\n"
           "  QR reading or the marked/unmarked errors exceed 1 per 10,000 boxes (clean) or 1 per 1,000 (others)\n"
           "  on the boxes read, rounded down. --answers writes every page's reading (marked boxes, confidences,\n"
           "  alignment, a digest of the aligned page's pixels) as one JSON line, to compare two builds.\n";
    std::exit(2);
}

// Reads the options from left to right. An unknown option, mode or family, or a missing value,
// ends the program through usage with exit code 2.
Arguments parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the current option and moves the loop's own index past it, so it
        // must be called just once per option that has a value.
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
            // Both flags are set anew each time, so the last --mode wins. An unknown word leaves
            // both false, which the next check turns into the usage text.
            a.clean = mode == "clean" || mode == "both";
            a.degraded = mode == "degraded" || mode == "both";
            if (!a.clean && !a.degraded)
                usage();
            a.modeGiven = true;
        } else if (arg == "--family") {
            const std::string name = value();
            markgen::Family family;
            if (name == "all") {
                // Families already listed are skipped, here and for single names below, so
                // "--family faded --family all" reads faded once, and first.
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
        else if (arg == "--answers")
            a.answers = value();
        else if (arg == "--worker")
            a.worker = value();
        else
            usage();
    }
    // This has to wait until every argument is read, because --mode may come after --family.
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
        // Counted from 0 within the label; the lists of marked boxes in the service's answers are
        // searched for this number.
        int bubbleIndex = 0;
        bool marked = false;
        // Empty for real scans, where only marked or unmarked is known. readPage uses it as the
        // row of Tally::confusion, so it must stay within 0 to 2.
        std::optional<int> markClass;
        // Name of what was drawn in the box, used only in the problem lines; empty for real scans.
        std::string kind;
    };
    std::vector<Box> boxes;
    std::string degradation;
};

// Counts and times of one run. A page that can't be read raises one of the three failure counters
// and adds neither boxes nor times, so error rates and medians cover only the pages that were
// analysed.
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
    // First index is the true class, second the predicted one, both in the order confirmed,
    // crossedOut, empty that the output labels use.
    long confusion[3][3] = {};
    // Kept apart from boxes, since real scans, --no-confusion and a failed in-process reading add
    // nothing here.
    long confusionBoxes = 0;
    std::vector<double> engineMs;
    std::vector<double> callMs; // the whole call: file in, QR, analysis, as a scanned page waits for it
    std::vector<double> addMs;  // its parts, each as the caller waits for it
    std::vector<double> qrMs;
    std::vector<double> analyzeMs;
    std::vector<std::string> problems;

    // Only marked against empty counts. A crossed-out box taken for a confirmed one shows up in
    // the confusion table but not here, and so can't fail a run.
    [[nodiscard]] long errors() const { return falseMarks + missedMarks; }
};

// Interpolates between the two nearest sorted values. For 10, 20, 30, 40 and p = 0.95 the position
// is 0.95 * 3 = 2.85, giving 30 + 10 * 0.85 = 38.5. The list is taken by value because it gets
// sorted, and the caller's order must stay as it is. An empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = p * double(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    // With p = 1 or a single value, low is already the last index, and low + 1 would read past the
    // end.
    const auto high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

/// Runs a task on a local event loop until it ends; the service needs the loop for its process I/O.
template<class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    // An exception is carried out of the coroutine and thrown again after the loop, so callers can
    // use ordinary try and catch around await.
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    // The lambda keeps a name because a coroutine lambda reaches its captures through the lambda
    // object, which must therefore outlive the coroutine.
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
    // A task that never has to wait has finished by now, and its quit came before the loop was
    // running and had no effect. Entering the loop then would wait for ever.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    // Without an error the task has run to its end, so the value is set.
    return std::move(*value);
}

// Gives the task a dummy int result, because await keeps the result in a std::optional, which
// can't hold void. The inner task is passed as a parameter rather than captured, so it lives in
// the coroutine's own frame.
void awaitVoid(QCoro::Task<> task)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<int> {
        co_await std::move(inner);
        co_return 0;
    };
    await(wrapped(std::move(task)));
}

// Makes args.forms forms on several threads and flattens them into pages. Form i has seed
// firstSeed + i and lands in slot i whichever thread makes it, so the seeds and the page order
// don't depend on --threads.
std::vector<BenchPage> synthesise(const Arguments& args, markgen::DegradeMode mode, std::uint64_t firstSeed,
                                  markgen::Family family = markgen::Family::none)
{
    markgen::SynthOptions options;
    options.degrade = mode;
    options.family = family;
    options.fill = markgen::FillMode::survey;
    options.fontsDir = OMR_BENCH_FONTS_DIR;
    // Sized before the threads start and not resized while they run. Each thread writes only the
    // slots it has drawn, so the vector needs no lock.
    std::vector<std::vector<markgen::SyntheticPage>> forms(static_cast<std::size_t>(args.forms));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < args.threads; ++t)
        workers.emplace_back([&] {
            // The shared counter hands out each index once. With 20 forms and 8 threads every
            // thread stops at its first number of 20 or more, leaving the counter at 28.
            for (int i = next++; i < args.forms; i = next++)
                forms[std::size_t(i)] = markgen::makeForm(firstSeed + std::uint64_t(i), options);
        });
    // All threads must have ended before the slots are read below.
    for (auto& worker : workers)
        worker.join();

    std::vector<BenchPage> pages;
    for (auto& form : forms) {
        for (auto& page : form) {
            BenchPage bench;
            bench.name = "form " + std::to_string(page.seed) + " page " + std::to_string(page.pageNumber);
            bench.planId = page.planId;
            bench.templateJson = page.templateJson;
            // The images are moved, not copied, as forms is thrown away at the end of this
            // function.
            bench.referencePng = std::move(page.referencePng);
            bench.scanBytes = std::move(page.scanBytes);
            bench.qrText = page.qrText;
            bench.degradation = page.degradation.describe();
            if (family != markgen::Family::none)
                bench.degradation += " " + page.variation.describe();
            for (const auto& box : page.boxes) {
                // Everything but the empty class is expected to read as marked, crossed-out boxes
                // included.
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
        // Without a planId the file name serves as the plan's id.
        page.planId = entry.value("planId", page.name);
        std::ifstream plan(folder / entry.at("template").get<std::string>());
        page.templateJson = Json::parse(plan);
        page.referencePng = readFile(folder / entry.at("reference").get<std::string>());
        page.scanBytes = readFile(folder / page.name);
        // Without an expected text any decoded QR text is accepted, but a page on which no code is
        // found still counts as a QR failure.
        if (entry.contains("qr"))
            page.qrText = entry.at("qr").get<std::string>();
        const ovrin::Template pageTemplate = ovrin::Template::fromJson(page.templateJson);
        const Json& answers = entry.at("answers");
        // The boxes come from the template, not from the answers, so a label missing from the
        // answers expects all its boxes empty. With "Q1": [2] and five windows, box 2 is expected
        // marked and 0, 1, 3 and 4 empty.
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

// Finds the process's highest resident memory in kB, or -1 when the status file or the line can't
// be read. For "VmHWM:  204800 kB" the text after the six characters of the key goes to stol,
// which skips the blanks and stops before the unit.
long peakResidentKb(std::int64_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

/// The worker's processor time (user and system, ms) and minor page faults so far, from
/// /proc/<pid>/stat: unlike wall time, these hardly move with the machine's load.
struct WorkerUsage
{
    double userMs = 0;
    double systemMs = 0;
    long minorFaults = 0;
};

// Leaves all figures at 0 when the process's stat file can't be read or is too short. The values
// are totals since the process started, not per page.
WorkerUsage workerUsage(std::int64_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    WorkerUsage usage;
    const auto close = text.rfind(')'); // the program name may hold spaces
    if (close == std::string::npos)
        return usage;
    // Skipping the bracket and the blank after it makes values[0] field 3, so field n stands at
    // values[n - 3]: 10 becomes 7, 14 becomes 11 and 15 becomes 12. That is why at least 13 values
    // are needed.
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // After the name: state is field 3; minflt 10, utime 14, stime 15 (1-based, name included).
    if (values.size() < 13)
        return usage;
    // Length of one clock tick in ms; at 100 ticks per second that is 10 ms, so 250 ticks are
    // 2,500 ms.
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    usage.minorFaults = std::stol(values[7]);
    usage.userMs = double(std::stoll(values[11])) * tick;
    usage.systemMs = double(std::stoll(values[12])) * tick;
    return usage;
}

/// The 3-class answer of every box, from the engine's preparation, crops and classifier in this process.
std::vector<ovrin::MarkPrediction> classifyInProcess(const BenchPage& page, ovrin::MarkClassifier& classifier)
{
    const ovrin::Template pageTemplate = ovrin::Template::fromJson(page.templateJson);
    ovrin::OmrImagePreprocessor preparation(page.referencePng, pageTemplate);
    const cv::Mat scan = cv::imdecode(page.scanBytes, cv::IMREAD_GRAYSCALE);
    ovrin::PreparedPage prepared = preparation.prepare(scan);
    std::vector<std::vector<float>> crops;
    // The crops go strip by strip and window by window, and readPage matches the predictions to
    // page.boxes by position alone. A change of order here would put predictions against the wrong
    // boxes without any error.
    for (const auto& strip : ovrin::stripWindowsOf(pageTemplate))
        for (const auto& window : strip.windows)
            crops.push_back(ovrin::prepareClassifierCrop(prepared.alignedPage(), window));
    // Only now may the prepared page go, since every crop above is cut from it.
    prepared.dispose();
    preparation.dispose();
    return classifier.classifyBatch(crops);
}

/// FNV-1a over the decoded pixels: equal digests mean the same aligned page, whatever the PNG's bytes.
std::string pixelDigest(const std::vector<std::uint8_t>& png)
{
    const cv::Mat pixels = cv::imdecode(png, cv::IMREAD_UNCHANGED);
    std::uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&hash](std::uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ULL;
    };
    // The size goes in first, so that two pages with the same bytes but different shapes, such as
    // 2 x 3 and 3 x 2, start from different states.
    mix(std::uint64_t(pixels.cols));
    mix(std::uint64_t(pixels.rows));
    for (int r = 0; r < pixels.rows; ++r) {
        // Pixels are taken row by row because a matrix may have padding between its rows; elemSize
        // covers all channels and bytes of a pixel.
        const std::uint8_t* row = pixels.ptr<std::uint8_t>(r);
        for (std::size_t i = 0; i < std::size_t(pixels.cols) * pixels.elemSize(); ++i)
            mix(row[i]);
    }
    // Sixteen hex digits and the closing zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

/// One page's reading, or its failure, as one line: two builds read alike when their lines are equal.
void writeAnswers(std::ostream* out, const BenchPage& page, const ovrin::OmrScanResult* result,
                  const std::string& failure)
{
    // No stream means --answers was not given. Otherwise a page writes one line, with either its
    // reading or the failure text.
    if (!out)
        return;
    Json line = {{"page", page.name}};
    if (result) {
        Json answers = Json::object(), confidences = Json::object();
        for (const auto& [label, marked] : result->answers)
            answers[label] = marked;
        for (const auto& [label, confidence] : result->confidences)
            confidences[label] = confidence;
        line["answers"] = answers;
        line["confidences"] = confidences;
        line["multiMarked"] = result->multiMarked;
        line["rotation"] = result->rotation;
        // The key is left out when the service gave no alignment report.
        if (result->alignmentReport) {
            const auto& r = *result->alignmentReport;
            line["alignment"] = {r.keypoints, r.matches, r.goodMatches, r.inliers, r.rotationDegrees};
        }
        line["alignedPixels"] = pixelDigest(result->alignedPng);
    } else {
        line["failure"] = failure;
    }
    *out << line.dump() << "\n";
}

// Takes one page through the service and enters the outcome in the tally. Each failure before the
// box comparison raises one counter, adds one problem, writes one answers line and returns. The
// in-process classification comes last, after the times are taken, so it doesn't add to them.
void readPage(ovrin::OmrService& service, const BenchPage& page, Tally& tally, ovrin::MarkClassifier* classifier,
              const Arguments& args, std::ostream* answersOut = nullptr)
{
    // Counted before anything can fail, so pages includes the failed ones.
    ++tally.pages;
    const auto started = std::chrono::steady_clock::now();
    // Every failure of a page is reported and the run goes on with the next page.
    std::int64_t scanId = 0;
    const auto msSince = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    auto partStarted = started;
    double addMs = 0, qrMs = 0;
    try {
        scanId = await(service.addFileBytes(page.scanBytes));
        addMs = msSince(partStarted);
    } catch (const std::exception& error) {
        ++tally.otherFailures;
        tally.problems.push_back(page.name + ": the file was not taken: " + error.what());
        writeAnswers(answersOut, page, nullptr, std::string("file not taken: ") + error.what());
        // Nothing to release here, as no scan id was received.
        return;
    }
    // For the ways out between a successful addFileBytes and analyzeScan. It swallows its own
    // errors, so a failing release can't hide the failure being reported.
    const auto releaseScan = [&] {
        try {
            awaitVoid(service.release(scanId));
        } catch (const std::exception&) {
            // A worker that died has already dropped the scan.
        }
    };
    std::string qr;
    try {
        // Restarted for each part, while started keeps the beginning of the whole call.
        partStarted = std::chrono::steady_clock::now();
        qr = await(service.readQr(scanId));
        qrMs = msSince(partStarted);
    } catch (const ovrin::QrNotFoundException&) {
        ++tally.qrFailures;
        tally.problems.push_back(page.name + ": no QR code found [" + page.degradation + "]");
        writeAnswers(answersOut, page, nullptr, "no QR code");
        releaseScan();
        return;
    } catch (const std::exception& error) {
        ++tally.qrFailures;
        tally.problems.push_back(page.name + ": QR reading failed: " + error.what() + " [" + page.degradation + "]");
        writeAnswers(answersOut, page, nullptr, std::string("QR reading failed: ") + error.what());
        releaseScan();
        return;
    }
    // A wrong text counts as a QR failure, and the page is not analysed.
    if (page.qrText && qr != *page.qrText) {
        ++tally.qrFailures;
        tally.problems.push_back(page.name + ": QR read as " + qr);
        writeAnswers(answersOut, page, nullptr, "QR read as " + qr);
        releaseScan();
        return;
    }
    ovrin::OmrScanResult result;
    partStarted = std::chrono::steady_clock::now();
    try {
        // Built inside the try, so an exception from a bad template or reference is charged to
        // this page and doesn't end the run.
        const auto plan = ovrin::OmrPagePlan::fromParts(page.planId, page.referencePng, page.templateJson);
        result = await(service.analyzeScan(scanId, plan));
    } catch (const ovrin::AlignmentException& error) {
        ++tally.alignmentFailures;
        tally.problems.push_back(page.name + ": alignment failed: " + error.what() + " [" + page.degradation + "]");
        writeAnswers(answersOut, page, nullptr, std::string("alignment: ") + error.what());
        return;
    } catch (const std::exception& error) {
        ++tally.otherFailures;
        tally.problems.push_back(page.name + ": " + error.what());
        writeAnswers(answersOut, page, nullptr, error.what());
        return;
    }
    // The times are taken before writeAnswers, whose decoding and hashing of the aligned page
    // would otherwise count as part of the call.
    tally.analyzeMs.push_back(msSince(partStarted));
    tally.callMs.push_back(msSince(started));
    tally.addMs.push_back(addMs);
    tally.qrMs.push_back(qrMs);
    tally.engineMs.push_back(double(result.engineTime.count()) / 1000.0);
    writeAnswers(answersOut, page, &result, {});

    bool pageHasError = false;
    for (const auto& box : page.boxes) {
        // A label that isn't in the answers has no marked boxes, so each of its boxes reads as
        // empty.
        const auto* marked = result.answers.find(box.label);
        const bool read = marked && std::find(marked->begin(), marked->end(), box.bubbleIndex) != marked->end();
        ++tally.boxes;
        // Both directions count separately. If box 2 is marked and the service answers box 1, that
        // is one false mark and one missed mark, two errors in all.
        if (read != box.marked) {
            pageHasError = true;
            (read ? tally.falseMarks : tally.missedMarks)++;
            tally.problems.push_back(page.name + " " + box.label + "/" + std::to_string(box.bubbleIndex) + " ("
                                     + box.kind
                                     + "): " + (box.marked ? "marked box read as empty" : "empty box read as marked")
                                     + " [" + page.degradation + "]");
        }
    }
    // Only pages with wrong boxes get here; pages that failed earlier have already returned and
    // leave no dump.
    if (pageHasError && !args.dump.empty()) {
        std::filesystem::create_directories(args.dump);
        std::string file = page.name;
        // Blanks become hyphens, so "form 1000003 page 2" is written as form-1000003-page-2.scan
        // and its companions.
        std::replace(file.begin(), file.end(), ' ', '-');
        std::ofstream(args.dump / (file + ".scan"), std::ios::binary)
            .write(reinterpret_cast<const char*>(page.scanBytes.data()), std::streamsize(page.scanBytes.size()));
        std::ofstream(args.dump / (file + "-aligned.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(result.alignedPng.data()), std::streamsize(result.alignedPng.size()));
        std::ofstream(args.dump / (file + "-reference.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(page.referencePng.data()), std::streamsize(page.referencePng.size()));
        std::ofstream(args.dump / (file + "-template.json")) << page.templateJson.dump(1);
    }

    // Every box needs a known class, because the loop below dereferences markClass without another
    // check.
    if (classifier
        && std::all_of(page.boxes.begin(), page.boxes.end(), [](const auto& b) { return b.markClass.has_value(); })) {
        // Stays empty if the classification throws, so the loop adds nothing. The problem is
        // listed, but no failure counter moves and the run can still pass.
        std::vector<ovrin::MarkPrediction> predictions;
        try {
            predictions = classifyInProcess(page, *classifier);
        } catch (const std::exception& error) {
            tally.problems.push_back(page.name + ": in-process confusion failed: " + error.what());
        }
        for (std::size_t i = 0; i < predictions.size() && i < page.boxes.size(); ++i) {
            // Row is the truth, column the prediction: a crossed-out box taken for empty raises
            // confusion[1][2].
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
    // Must be the same rounding as in passes and printText, or the bound shown would differ from
    // the one applied. 25,300 boxes at 1e-4 give 2.53, so 2 errors are allowed.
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
        {"callMsP95", percentile(t.callMs, 0.95)},
        {"addMsMedian", percentile(t.addMs, 0.5)},
        {"qrMsMedian", percentile(t.qrMs, 0.5)},
        {"analyzeMsMedian", percentile(t.analyzeMs, 0.5)},
        {"problems", t.problems},
    };
}

// A single page that fails QR reading, alignment or anything else fails the run, whatever the
// bound. The errors may equal the rounded bound but not exceed it.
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
    std::printf("   engine time per page: median %.1f ms, p95 %.1f ms\n", percentile(t.engineMs, 0.5),
                percentile(t.engineMs, 0.95));
    std::printf("   whole call through the worker: median %.1f ms, p95 %.1f ms (medians: file in %.1f, QR %.1f, "
                "analysis %.1f ms)\n",
                percentile(t.callMs, 0.5), percentile(t.callMs, 0.95), percentile(t.addMs, 0.5),
                percentile(t.qrMs, 0.5), percentile(t.analyzeMs, 0.5));
    // Left out when no box was classified, so real scans don't show a table of zeros.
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
    // Must exist before the service and the event loops in await, which rely on the Qt application
    // object.
    QCoreApplication app(argc, argv);
    const Arguments args = parse(argc, argv);

    // These options are also used below for the in-process classifier and the printed thread
    // count, so both follow the same setting as the service.
    ovrin::OmrService::Options options;
    if (args.mlThreads > 0)
        options.mlThreads = args.mlThreads;
    if (!args.worker.empty())
        options.workerProgram = QString::fromStdString(args.worker);
    ovrin::OmrService service(options);
    // Stays null without --answers, which writeAnswers takes as nothing to do.
    std::unique_ptr<std::ofstream> answersOut;
    if (!args.answers.empty())
        answersOut = std::make_unique<std::ofstream>(args.answers);

    // A null pointer switches the confusion off in readPage. Real scans carry no classes to
    // compare with, so no classifier is loaded for them.
    std::unique_ptr<ovrin::MarkClassifier> classifier;
    if (args.confusion && args.scans.empty())
        classifier = ovrin::createMarkClassifier(options.mlThreads);

    struct Run
    {
        std::string name;
        std::vector<BenchPage> pages;
        double bound;
    };
    // All runs are loaded or drawn before the first page is read. The synthesis threads have ended
    // by then and can't disturb the timings, at the price of holding every page in memory.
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
        // The reference is good only within this pass of the loop, as the next emplace_back may
        // move the tallies.
        Tally& tally = tallies.emplace_back();
        tally.name = run.name;
        for (std::size_t i = 0; i < run.pages.size(); ++i) {
            readPage(service, run.pages[i], tally, classifier.get(), args, answersOut.get());
            // Progress goes to stderr, which keeps stdout valid JSON under --json.
            if ((i + 1) % 25 == 0)
                std::cerr << run.name << ": " << i + 1 << "/" << run.pages.size() << " pages, " << tally.errors()
                          << " errors so far\n";
        }
        // One failed run keeps ok false to the end, but the remaining runs are still read and
        // reported.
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
        // Pools the pages of all runs before taking percentiles, so a run weighs by its number of
        // pages; a median of the runs' medians would not do that.
        std::vector<double> all, calls;
        for (const auto& t : tallies) {
            all.insert(all.end(), t.engineMs.begin(), t.engineMs.end());
            calls.insert(calls.end(), t.callMs.begin(), t.callMs.end());
        }
        std::printf("\nengine time per page over all runs: median %.1f ms, p95 %.1f ms (%zu pages); whole call "
                    "median %.1f ms, p95 %.1f ms\n",
                    percentile(all, 0.5), percentile(all, 0.95), all.size(), percentile(calls, 0.5),
                    percentile(calls, 0.95));
    }
    // The figures have to be taken while the worker still runs, as its /proc entries vanish with
    // it. Without a worker process the memory shows as -1 and the rest as 0.
    const auto pid = service.workerProcessId();
    const long peakKb = pid ? peakResidentKb(*pid) : -1;
    const WorkerUsage usage = pid ? workerUsage(*pid) : WorkerUsage{};
    std::size_t pagesRead = 0;
    // Divisor for the per-page figures. A run without pages counts as one, so the divisions below
    // never meet zero.
    for (const auto& t : tallies)
        pagesRead += std::max<std::size_t>(1, std::size_t(t.pages));
    if (args.json) {
        report["modes"] = modes;
        // The figure is in kB, so 204,800 becomes 200.0; -1 still means unknown.
        report["workerPeakMemoryMb"] = peakKb >= 0 ? double(peakKb) / 1024.0 : -1.0;
        report["workerCpuMsPerPage"] = {{"user", usage.userMs / double(pagesRead)},
                                        {"system", usage.systemMs / double(pagesRead)}};
        report["workerMinorFaultsPerPage"] = double(usage.minorFaults) / double(pagesRead);
        report["mlThreads"] = options.mlThreads;
        report["passed"] = ok;
        std::cout << report.dump(2) << std::endl;
    } else {
        std::printf("worker peak memory: %.1f MB (ml threads %d)\n", peakKb >= 0 ? double(peakKb) / 1024.0 : -1.0,
                    options.mlThreads);
        std::printf("worker processor time per page (start-up included): user %.1f ms, system %.1f ms; minor page "
                    "faults per page %.0f\n",
                    usage.userMs / double(pagesRead), usage.systemMs / double(pagesRead),
                    double(usage.minorFaults) / double(pagesRead));
        std::printf("%s\n", ok ? "within bounds" : "OUT OF BOUNDS");
    }
    // Awaited here, while the application object that the event loop needs is still alive.
    awaitVoid(service.dispose());
    // Without --check the exit code is 0 even when a run is out of bounds; the result then shows
    // only in the output.
    return args.check && !ok ? 1 : 0;
}
