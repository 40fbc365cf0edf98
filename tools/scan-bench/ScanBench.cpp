// scan-bench --server <localbase.json> [--pages N]   (A's password on standard input)
//
// Pages per minute of scanning's pipeline: N clean filled pages of one standard template (made by the
// seed library the way real ones arise) read and saved through LocalFileImport with the real worker and
// model against a running veskar-localbase. Prints pages per minute, per-step medians, the worker-bound
// rate (the same pages through the engine service one at a time: QR plus analysis), the worker's busy
// share and the peak memory of this process and of the worker.

#include "seed/FilledScans.h"
#include "seed/Seed.h"

#include "features/scanning/application/FileAnalysisPipeline.h"

#include "ChannelRegistry.h"

#include <veskar/async/BlockingWait.h>

#include <ovrin/PagePlan.h>
#include <ovrin/OmrService.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace veskar;

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Takes the vector by value, so sorting leaves the caller's list in recording order. An even count
// averages the two middle values: 10, 20, 30, 40 has middle = 2 and gives (20 + 30) / 2 = 25.
double median(std::vector<double> values)
{
    // Zero counts as even, so without this return an empty list would reach values[middle - 1]
    // with middle = 0.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Wraps one step so its duration is recorded, whatever its outcome.
template<typename Result, typename... Args>
std::function<QCoro::Task<Result>(Args...)> timed(std::function<QCoro::Task<Result>(Args...)> step,
                                                  std::vector<double>* durations)
{
    // The closure holds the step itself but only a pointer to the durations, so the vector must
    // outlive every call. The coroutine reads that pointer from the closure after it resumes, so
    // the std::function holding the lambda must also live until its task ends.
    return [step = std::move(step), durations](Args... args) -> QCoro::Task<Result> {
        const auto start = Clock::now();
        auto running = step(std::move(args)...);
        auto result = co_await running;
        // Reached only after the awaited step has finished, so the figure includes time the step
        // spent suspended, not just its computing.
        durations->push_back(msSince(start));
        co_return result;
    };
}

// Reads the peak resident size from a Linux /proc status file. "VmHWM:    5120 kB" gives 5120:
// substr(6) drops the label, and stol skips the blanks and stops before the unit. A file that
// cannot be read, or one without that line, gives 0.
long peakKilobytes(const std::string& statusFile)
{
    std::ifstream status(statusFile);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A file that does not open comes back as an empty vector, which Json::parse rejects with an
// exception.
std::vector<std::uint8_t> readBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

[[noreturn]] void die(const std::string& message)
{
    std::fprintf(stderr, "scan-bench: %s\n", message.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Veskar"));
    QCoreApplication::setApplicationName(QStringLiteral("scan-bench"));
    const QStringList arguments = QCoreApplication::arguments();
    // The value is the argument right after the name; a name standing last has none and gets the
    // fallback.
    const auto option = [&](const char* name, const QString& fallback) {
        const auto at = arguments.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
    };
    const QString serverPath = option("--server", {});
    // toInt gives 0 for text that is not a number, so the check below rejects that along with zero
    // and negative counts.
    const int pages = option("--pages", QStringLiteral("50")).toInt();
    if (serverPath.isEmpty() || pages < 1)
        die("usage: scan-bench --server <localbase.json> [--pages N]   (A's password on standard input)");

    try {
        const auto server = seed::readLocalServer(serverPath);
        const auto client =
            seed::signIn(server, QStringLiteral("anna.nowak@szpital-a.test"), seed::readPasswordFromStdin());
        const QString shortUid =
            seed::publishTemplate(client, seed::contentOfDraft(seed::readDraftFile(QStringLiteral(SCAN_BENCH_DRAFT))))
                .shortUid;
        // Both measurements read their pages from this folder, so it must stay alive until the
        // worker loop is done; its destructor deletes it.
        QTemporaryDir folder;
        seed::FilledScansRequest request;
        request.templateShortUid = shortUid;
        request.forms = pages;
        request.seed = 5000;
        request.outDir = folder.path();
        QElapsedTimer making;
        making.start();
        const auto scans = seed::makeFilledScans(client, request);
        std::printf("template %s: %d clean filled pages made in %.1f s\n", shortUid.toUtf8().constData(), pages,
                    making.elapsed() / 1000.0);

        // The wrapped steps keep pointers into this map. std::map never moves its elements on
        // insertion, so adding the next step's key leaves the earlier pointers valid.
        std::map<std::string, std::vector<double>> steps;
        const auto registry = seed::makePluginRegistry();
        const auto start = Clock::now();
        const auto imported =
            seed::importScanFolder(client, *registry, folder.path(), QStringLiteral("A0000002"), QDate(2024, 6, 3),
                                   [&steps](scanning::PipelineSteps& s) {
                                       // timed receives a copy of the current step, so assigning
                                       // the wrapper back does not make it call itself.
                                       s.normalize = timed(s.normalize, &steps["normalize"]);
                                       s.analyze =
                                           timed(s.analyze, &steps["analyze (QR, structure, reference, engine)"]);
                                       s.match = timed(s.match, &steps["match"]);
                                       s.upload = timed(s.upload, &steps["upload"]);
                                   });
        const double wallMs = msSince(start);
        for (const QString& failure : imported.failures)
            std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
        // Counts saved pages only: 50 saved in 30000 ms is 50 * 60000 / 30000 = 100 a minute.
        const double perMinute = imported.saved * 60000.0 / wallMs;

        // The worker alone: the same pages one at a time, nothing waiting behind them.
        const Json expected = Json::parse(readBytes(folder.filePath("expected.json")));
        ovrin::OmrService omr;
        std::vector<double> workerMs;
        for (const Json& page : expected["pages"]) {
            // The plan and the page's bytes are loaded before the clock starts, which keeps disk
            // reads and JSON parsing out of the worker's time.
            const auto plan = ovrin::OmrPagePlan::fromParts(
                page["planId"].get<std::string>(),
                readBytes(folder.filePath(QString::fromStdString(page["reference"].get<std::string>()))),
                Json::parse(readBytes(folder.filePath(QString::fromStdString(page["template"].get<std::string>())))));
            auto bytes = readBytes(folder.filePath(QString::fromStdString(page["file"].get<std::string>())));
            const auto begin = Clock::now();
            const auto id = async::blockingWait(omr.addFileBytes(std::move(bytes)));
            async::blockingWait(omr.readQr(id));
            async::blockingWait(omr.analyzeScan(id, plan));
            workerMs.push_back(msSince(begin));
        }
        // Must run before dispose, because a process's /proc entry goes when it ends. With no
        // worker process the peak is 0.
        const long workerPeakKb =
            omr.workerProcessId() ? peakKilobytes("/proc/" + std::to_string(*omr.workerProcessId()) + "/status") : 0;
        async::blockingWait(omr.dispose());
        const double workerBound = 60000.0 / median(workerMs);

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        rusage children{}; // the workers that have ended, the pipeline's among them
        // Covers only children that have ended and been waited for, hence after dispose. Its
        // ru_maxrss is that of the largest single child, not a sum.
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("pipeline: %d of %zu pages saved in %.1f s: %.1f pages per minute\n", imported.saved, scans.size(),
                    wallMs / 1000.0, perMinute);
        // The map iterates by key, so steps print alphabetically rather than in pipeline order.
        for (const auto& [name, durations] : steps)
            std::printf("  %-42s median %7.1f ms (%zu runs)\n", name.c_str(), median(durations), durations.size());
        std::printf("worker alone: median %.1f ms a page (QR plus analysis): %.1f pages per minute\n", median(workerMs),
                    workerBound);
        // With 100 pages a minute from the pipeline and a worker median of 480 ms, the bound is
        // 60000 / 480 = 125 and the rate prints as 80 %.
        std::printf("pipeline at %.0f %% of the worker-bound rate; worker busy %.0f %% of the pipeline's time\n",
                    100.0 * perMinute / workerBound, 100.0 * imported.saved * median(workerMs) / wallMs);
        // Linux reports ru_maxrss in kilobytes, so 262144 prints as 256 MB.
        std::printf("peak memory: this process %.0f MB, a worker %.0f MB (the pipeline's %.0f MB)\n",
                    usage.ru_maxrss / 1024.0, workerPeakKb / 1024.0, children.ru_maxrss / 1024.0);
        // A single failed page makes the exit code 1, though all figures are still printed.
        return imported.failures.isEmpty() ? 0 : 1;
    } catch (const std::exception& e) {
        // The try block's locals are already destroyed here, so the temporary folder is removed
        // before std::exit, which would not unwind them.
        die(e.what());
    }
}
