/*
 * Runs the analysis pipeline and its manager on real temporary files, with the steps around them
 * replaced by a Harness. The Harness queues failures, counts calls, records the requested waits
 * and remembers the files written. One test sends single files through a table of outcomes and
 * checks statuses, retries and which file survives. The other puts two overlapping batches through
 * one manager and checks the order of updates and the limit of two at a time. The step functions
 * point back into the Harness, so it has to outlive each pipeline made from it.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/application/FileAnalysisPipeline.h"

#include "fakes/FakeFiles.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace veskar;
using namespace veskar::scanning;
using namespace std::chrono_literals;
using tempfiles::FileExtensionType;

namespace {

/// Fakes for the five steps, writing real files; each step fails with the queued errors first.
struct Harness
{
    // Must stay above files, which is initialised from its path; members are built in the order
    // they are declared.
    QTemporaryDir dir;
    fakes::DiskFileRepository files{dir.path()};
    // Each call takes one error from the front, and an empty queue means success. Two queued
    // errors thus fail two attempts and let the third pass.
    std::deque<AppErrorPtr> normalizeFailures, analyzeFailures, matchFailures, uploadFailures;
    // running counts analyses between their start and the end of their delay; maxRunning keeps its
    // highest value.
    int analyzeCalls = 0, uploadCalls = 0, running = 0, maxRunning = 0;
    // The pauses the pipeline asked for between attempts, in order; they are recorded, not slept.
    std::vector<std::chrono::milliseconds> waits;
    std::chrono::milliseconds analyzeDelay{0};
    // References are kept so that a test can ask after the run whether the files still exist.
    std::vector<std::shared_ptr<fakes::DiskFileRef>> normalized, aligned;

    // Needs at least one answer, since the analyze step reads the first box.
    TemplateStructure structure{
        "AB12", SurveyType::standard, {{"a1", 0, 0, {{10, 10}, {50, 50}}, QuestionType::multiNumeric}}};

    // The lambdas capture this Harness by pointer, so it must neither move nor go away while a
    // pipeline can still call them.
    PipelineSteps steps()
    {
        PipelineSteps s;
        s.normalize = [this](FileRefPtr) -> QCoro::Task<Result<PngRef>> {
            if (!normalizeFailures.empty()) {
                // The pointer is copied out first because pop_front destroys the queue's own.
                auto e = normalizeFailures.front();
                normalizeFailures.pop_front();
                co_return Err(e);
            }
            auto png = files.write("normalized", FileExtensionType::png);
            normalized.push_back(png);
            co_return PngRef::fromFileRef(png);
        };
        s.fetchStructure = [this](QString) -> QCoro::Task<Result<TemplateStructure>> {
            co_return TemplateStructure(structure);
        };
        // Counts the call before it can fail, so analyzeCalls gives the number of attempts.
        s.analyze = [this](PngRef, StructureFetcher fetch) -> QCoro::Task<Result<DetectionResults>> {
            ++analyzeCalls;
            ++running;
            maxRunning = std::max(maxRunning, running);
            // Without a delay nothing suspends between raising and lowering running, so overlap
            // can only show when a delay is set.
            if (analyzeDelay.count()) {
                auto pause = async::sleep(analyzeDelay);
                co_await pause;
            }
            // Lowered before the failure check, so that failing attempts leave the count balanced.
            --running;
            // Failing comes before the aligned file is written: a failed attempt leaves none
            // behind.
            if (!analyzeFailures.empty()) {
                auto e = analyzeFailures.front();
                analyzeFailures.pop_front();
                co_return Err(e);
            }
            // Uses the fetcher the pipeline passed in. The result is read without a check because
            // fetchStructure above returns no errors.
            auto fetching = fetch("AB12");
            auto fetched = co_await fetching;
            auto png = files.write("aligned", FileExtensionType::png);
            aligned.push_back(png);
            co_return DetectionResults{"AB12",
                                       PngRef::fromFileRef(png),
                                       1,
                                       std::nullopt,
                                       {{fetched->answers[0].box, true, AnswerOnScanType::option}}};
        };
        // Once the queue is empty the real matchAnswers runs, so a success covers true matching of
        // the detected option.
        s.match = [this](DetectionResults d, TemplateStructure t,
                         MatchRequest r) -> QCoro::Task<Result<MatchedAnswers>> {
            if (!matchFailures.empty()) {
                auto e = matchFailures.front();
                matchFailures.pop_front();
                co_return Err(e);
            }
            co_return matchAnswers(d, t, r);
        };
        s.upload = [this](MatchedAnswers) -> QCoro::Task<Result<void>> {
            ++uploadCalls;
            if (!uploadFailures.empty()) {
                auto e = uploadFailures.front();
                uploadFailures.pop_front();
                co_return Err(e);
            }
            co_return Ok();
        };
        return s;
    }

    // Builds a pipeline whose wait function notes the duration and returns at once, so retries
    // cost no test time.
    std::shared_ptr<FileAnalysisPipeline> pipeline()
    {
        return std::make_shared<FileAnalysisPipeline>(steps(), [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            waits.push_back(d);
            co_return;
        });
    }

    // Sends one file through a new pipeline and returns the updates in the order they came.
    // Blocking until the task ends keeps the callback's reference to out valid.
    std::vector<ScanPtr> runOne(std::shared_ptr<fakes::DiskFileRef> input)
    {
        std::vector<ScanPtr> out;
        auto p = pipeline();
        auto task = p->call(input, Scan::initial(input), "jos", [&](ScanPtr s) { out.push_back(s); });
        async::blockingWait(std::move(task));
        return out;
    }
};

// Gives null for any status other than a failure. The pointer leads into the scan, so it holds
// only while the scan lives.
const ScanFailure* failureOf(const ScanPtr& scan)
{
    return std::get_if<ScanFailure>(&scan->status());
}

} // namespace

// Besides the status, each row pins down cleanup: just one file survives, the one from the
// furthest stage reached. That is the input if normalising fails, the normalised page if analysis
// fails or is cancelled, and the aligned page afterwards.
TEST(PipelineTest, RetriesOnlyTransientFailuresAndCleansUp)
{
    const struct
    {
        const char* name;
        std::function<void(Harness&)> arrange;
        const char* finalClass; // "" for Success
        int analyzeCalls;
        int uploadCalls;
        // The pause doubles from 100 to 200 ms, and none follows the last attempt: three attempts,
        // two waits.
        std::vector<std::chrono::milliseconds> waits;
        // The last two are checked only if such a file was written at all.
        bool inputKept, normalizedKept, alignedKept;
    } cases[] = {
        {"success", [](Harness& h) { h.analyzeDelay = 5ms; }, "", 1, 1, {}, false, false, true},
        {"network once",
         [](Harness& h) { h.analyzeFailures = {std::make_shared<NetworkError>()}; },
         "",
         2,
         1,
         {100ms},
         false,
         false,
         true},
        {"three time-outs",
         [](Harness& h) {
             // Three errors use up the three attempts; a fourth call would have found the queue
             // empty and succeeded.
             h.analyzeFailures = {std::make_shared<TimeoutError>(), std::make_shared<TimeoutError>(),
                                  std::make_shared<TimeoutError>()};
         },
         "TimeoutError",
         3,
         0,
         {100ms, 200ms},
         false,
         true,
         false},
        {"mismatch in matching",
         [](Harness& h) { h.matchFailures = {std::make_shared<ScanDoesNotMatchTemplateError>("x")}; },
         "ScanDoesNotMatchTemplateError",
         1,
         0,
         {},
         false,
         false,
         true},
        {"upload network failure is not repeated",
         [](Harness& h) { h.uploadFailures = {std::make_shared<NetworkError>()}; },
         "NetworkError",
         1,
         1,
         {},
         false,
         false,
         true},
        {"normalise fails",
         [](Harness& h) { h.normalizeFailures = {std::make_shared<UnexpectedError>("bad")}; },
         "UnexpectedError",
         0,
         0,
         {},
         true,
         false,
         false},
        {"cancelled",
         [](Harness& h) { h.analyzeFailures = {std::make_shared<ScanCancelledError>()}; },
         "cancelled",
         1,
         0,
         {},
         false,
         true,
         false},
    };
    for (const auto& c : cases) {
        // A new Harness for each row, since counters, queues and file lists would otherwise carry
        // over.
        Harness h;
        c.arrange(h);
        const auto input = h.files.write("scan", FileExtensionType::notSpecific);
        const auto updates = h.runOne(input);
        // One loading and one final update, however many attempts were made: retries stay
        // invisible to the listener.
        ASSERT_EQ(updates.size(), 2u) << c.name;
        EXPECT_TRUE(std::holds_alternative<ScanLoading>(updates[0]->status())) << c.name;
        const auto& last = updates[1];
        if (!*c.finalClass) {
            EXPECT_TRUE(std::holds_alternative<ScanSuccess>(last->status())) << c.name;
            EXPECT_EQ(last->pageNumber(), 1) << c.name;
        } else if (std::string(c.finalClass) == "cancelled") {
            EXPECT_TRUE(std::holds_alternative<ScanCancelled>(last->status())) << c.name;
        } else {
            ASSERT_TRUE(failureOf(last)) << c.name;
            EXPECT_EQ(failureOf(last)->error->className(), QString::fromUtf8(c.finalClass)) << c.name;
        }
        EXPECT_EQ(h.analyzeCalls, c.analyzeCalls) << c.name;
        EXPECT_EQ(h.uploadCalls, c.uploadCalls) << c.name;
        EXPECT_EQ(h.waits, c.waits) << c.name;
        EXPECT_EQ(input->exists(), c.inputKept) << c.name;
        // Empty when normalising failed, and back() must not be called on an empty vector.
        if (!h.normalized.empty()) {
            EXPECT_EQ(h.normalized.back()->exists(), c.normalizedKept) << c.name;
        }
        if (!h.aligned.empty()) {
            EXPECT_EQ(h.aligned.back()->exists(), c.alignedKept) << c.name;
            // The scan shows the aligned page, whatever happened after the analysis.
            EXPECT_EQ(last->pngRef()->fileRef(), h.aligned.back()) << c.name;
        }
    }
}

TEST(PipelineTest, ManagerEmitsInitialsFirstAndKeepsTwoInProgress)
{
    Harness h;
    // Gives the analyses time to overlap; without it maxRunning could not reach 2.
    h.analyzeDelay = 20ms;
    auto manager = std::make_shared<FileAnalysisManager>(h.pipeline());
    std::vector<ScanPtr> updates;
    int loadingNow = 0, maxLoading = 0;
    // The lambda refers to locals of this test, so both batches have to be finished before it
    // returns.
    QObject::connect(manager.get(), &FileAnalysisManager::scanUpdated, [&](ScanPtr s) {
        updates.push_back(s);
        if (std::holds_alternative<ScanLoading>(s->status()))
            maxLoading = std::max(maxLoading, ++loadingNow);
        else if (isFinal(s->status()))
            --loadingNow;
    });

    // An empty batch completes without a single update.
    async::blockingWait(manager->call({}, "jos"));
    EXPECT_TRUE(updates.empty());

    QList<FileRefPtr> batchA, batchB;
    for (int i = 0; i < 5; ++i)
        batchA.append(h.files.write("scan", FileExtensionType::notSpecific));
    for (int i = 0; i < 2; ++i)
        batchB.append(h.files.write("scan", FileExtensionType::notSpecific));
    // Started without waiting, so that the second batch arrives while the first is still running.
    auto first = manager->call(batchA, "jos");
    auto second = manager->call(batchB, "jos"); // an import beside a scanner session shares the pool
    async::blockingWait(std::move(first));
    async::blockingWait(std::move(second));

    // Seven files with three updates each: initial, loading and final.
    ASSERT_EQ(updates.size(), 21u);
    // The first batch announces its five files, in order, before anything starts loading.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(std::holds_alternative<ScanInitial>(updates[i]->status()));
        EXPECT_EQ(updates[i]->fileRef(), batchA[i]);
    }
    std::vector<FileRefPtr> startOrder;
    for (const auto& u : updates) {
        if (std::holds_alternative<ScanLoading>(u->status()))
            startOrder.push_back(u->fileRef());
        // An analysis time is present exactly on final updates.
        EXPECT_EQ(u->analysisTime().has_value(), isFinal(u->status()));
        if (isFinal(u->status())) {
            EXPECT_TRUE(std::holds_alternative<ScanSuccess>(u->status()));
        }
    }
    ASSERT_EQ(startOrder.size(), 7u);
    // The first batch starts completely and in order before the second gets a turn; the order
    // within the second is not checked.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(startOrder[i], batchA[i]);
    // Equality checks both sides: the limit of two holds, and two places are really used. This
    // count comes from the updates, the next one from inside the analyze step.
    EXPECT_EQ(maxLoading, 2);
    EXPECT_EQ(h.maxRunning, 2);
    EXPECT_EQ(manager->inProgress(), 0);
}
