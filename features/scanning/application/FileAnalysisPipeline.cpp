/*
 * Runs scanned pages through normalising, analysis, answer matching and upload, and reports the
 * state of each scan as it changes. The manager announces a batch, starts one coroutine per page
 * and lets a pool decide how many proceed; each coroutine calls the pipeline. Steps return
 * results, which are turned into exceptions so that retrying, cancelling and failing share one
 * path, and the pipeline turns them back into a final scan status. A batch counter and
 * cancellation tokens stop old work, and a shared flag tells coroutines that the manager is gone.
 */
#include "features/scanning/application/FileAnalysisPipeline.h"

#include "features/scanning/ScannerErrors.h"

#include "core/Guard.h"

#include <veskar/async/WhenAll.h>

#include <QElapsedTimer>

namespace veskar::scanning {

namespace {

// Turns an error result into an exception, which is what the retry predicate and the pipeline's
// catch block work with. The task is taken by value so that it lives in this coroutine while it is
// awaited.
template<typename T>
QCoro::Task<T> unwrap(QCoro::Task<Result<T>> pending)
{
    auto result = co_await pending;
    if (!result)
        result.error()->raise();
    if constexpr (!std::is_void_v<T>)
        co_return std::move(result).value();
}

// An AppError is cloned and so keeps its own type and texts; anything else is wrapped in an
// UnexpectedError with the original exception as its cause.
AppErrorPtr toFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.clone();
    } catch (...) {
        return std::make_shared<UnexpectedError>(describeException(failure), failure, StackTrace::capture());
    }
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ScanCancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

FileAnalysisPipeline::FileAnalysisPipeline(PipelineSteps steps,
                                           std::function<QCoro::Task<>(std::chrono::milliseconds)> wait)
    : m_steps(std::move(steps))
    , m_wait(std::move(wait))
{
}

// Cancellation is tested first because ScanCancelledError is itself an AppError and would
// otherwise be judged by isTransient(). Exceptions from outside the AppError family are not
// retried.
bool FileAnalysisPipeline::shouldRetry(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ScanCancelledError&) {
        return false;
    } catch (const AppError& error) {
        return error.isTransient();
    } catch (...) {
        return false;
    }
}

// Publishes the loading state first and one final state last. Failures of the steps do not reach
// the caller as exceptions; they arrive as a ScanFailure or ScanCancelled status. A null token
// means that the page cannot be cancelled.
QCoro::Task<> FileAnalysisPipeline::call(FileRefPtr file, ScanPtr scan, QString unitShortUid,
                                         std::function<void(ScanPtr)> publish,
                                         std::shared_ptr<CancellationToken> cancelToken,
                                         std::optional<QDateTime> completionDate)
{
    // A cancelled page stops before its next step; a step under way runs to its end.
    const auto checkCancelled = [&cancelToken] {
        if (cancelToken && cancelToken->isCancelled)
            throw ScanCancelledError();
    };
    std::vector<FileRefPtr> toDelete;
    auto current = scan->withStatus(ScanLoading{});
    publish(current);
    auto step = AnalysisStep::initialization;
    const RetryOptions retry{3, m_wait};
    const RetryPredicate retryIf = &FileAnalysisPipeline::shouldRetry;
    std::exception_ptr failure;
    try {
        checkCancelled();
        step = AnalysisStep::normalize;
        // A task runs only once, so each attempt has to create a new one; the retry gets this
        // function and not a task.
        auto normalizeOnce = [&]() { return unwrap(m_steps.normalize(file)); };
        auto normalizing = withRetry(normalizeOnce, retryIf, retry);
        const PngRef png = co_await normalizing;
        current = current->withPngRef(png);
        // The source is marked for deletion only once its PNG exists, so a page that fails to
        // normalise keeps its file.
        toDelete.push_back(file);

        checkCancelled();
        step = AnalysisStep::analyze;
        // The structure is looked up inside the analysis, but matching needs it too. The wrapper
        // stores the last one fetched successfully, which avoids a second fetch.
        auto remembered = std::make_shared<std::optional<TemplateStructure>>();
        StructureFetcher fetch = [fetchStructure = m_steps.fetchStructure,
                                  remembered](QString shortUid) -> QCoro::Task<Result<TemplateStructure>> {
            auto pending = fetchStructure(std::move(shortUid));
            auto result = co_await pending;
            if (result)
                *remembered = result.value();
            co_return result;
        };
        auto analyzeOnce = [&]() { return unwrap(m_steps.analyze(png, fetch)); };
        auto analyzing = withRetry(analyzeOnce, retryIf, retry);
        const DetectionResults detection = co_await analyzing;
        current = current->withReading(detection.resultPng, detection.pageNumber, detection.copyUid);
        // From here the scan refers to the result image. If the analysis fails, this line is not
        // reached and the normalised PNG stays for the failed scan, which still points to it.
        toDelete.push_back(png.fileRef());
        if (!remembered->has_value())
            throw UnexpectedError(QStringLiteral("The analysis gave no template structure"));

        checkCancelled();
        step = AnalysisStep::matchAnswers;
        const MatchRequest request{current->id(), unitShortUid, completionDate};
        auto matchOnce = [&]() { return unwrap(m_steps.match(detection, **remembered, request)); };
        auto matching = withRetry(matchOnce, retryIf, retry);
        const MatchedAnswers matched = co_await matching;

        // The save repeats its own backend calls; the pipeline tries it once.
        checkCancelled();
        step = AnalysisStep::upload;
        auto uploading = unwrap(m_steps.upload(matched));
        co_await uploading;

        publish(current->withStatus(ScanSuccess{matched}));
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the failure is stored and dealt
        // with below, where the clean-up can be awaited.
        failure = std::current_exception();
    }
    Q_UNUSED(step);
    if (failure) {
        if (isCancellation(failure))
            publish(current->withStatus(ScanCancelled{}));
        else
            publish(current->withStatus(ScanFailure{toFailure(failure)}));
    }
    // Runs after success, failure and cancellation alike, and after the final status has been
    // published.
    for (const auto& done : toDelete) {
        auto cleaning = done->cleanUp();
        co_await cleaning;
    }
}

FileAnalysisManager::FileAnalysisManager(std::shared_ptr<FileAnalysisPipeline> pipeline, QObject* parent)
    : QObject(parent)
    , m_pipeline(std::move(pipeline))
{
    // Lets scan pointers travel through queued signal connections, which need a registered type.
    qRegisterMetaType<ScanPtr>();
}

// Coroutines that are still suspended hold a copy of this flag's pointer and check it before they
// touch any member.
FileAnalysisManager::~FileAnalysisManager()
{
    *m_alive = false;
}

// Works in two ways: the tokens stop pages before their next step, and the new batch number
// silences their later updates. If the batch was 4 it becomes 5, and pages stamped 4 no longer
// emit anything. Tokens are not removed here; each page removes its own.
void FileAnalysisManager::cancelAll()
{
    ++m_batch;
    for (const auto& token : m_tokens)
        token->isCancelled = true;
}

QCoro::Task<> FileAnalysisManager::call(QList<FileRefPtr> files, QString unitShortUid,
                                        std::optional<QDateTime> completionDate, std::optional<std::uint64_t> batch)
{
    // A caller that began earlier passes the batch number it started with. If it holds 2 and
    // cancelAll() has since made it 3, the files are deleted unread. Without a number the current
    // batch applies and the check passes.
    const std::uint64_t stamp = batch.value_or(m_batch);
    if (stamp != m_batch) {
        // A session of an account that has signed out since: its pages are nobody's to read.
        for (const auto& file : files) {
            auto cleaning = file->cleanUp();
            co_await cleaning;
        }
        co_return;
    }
    // Every page of the batch is announced before any of them starts.
    std::vector<std::pair<ScanPtr, std::shared_ptr<CancellationToken>>> arrivals;
    for (const auto& file : files) {
        auto token = std::make_shared<CancellationToken>();
        m_tokens.insert(token);
        arrivals.emplace_back(Scan::initial(file), token);
        Q_EMIT scanUpdated(arrivals.back().first);
    }
    std::vector<QCoro::Task<>> running;
    running.reserve(arrivals.size());
    for (const auto& [scan, token] : arrivals)
        running.push_back(processOne(scan, token, unitShortUid, completionDate, stamp));
    auto all = async::whenAll(std::move(running));
    co_await all;
}

QCoro::Task<> FileAnalysisManager::processOne(ScanPtr scan, std::shared_ptr<CancellationToken> token,
                                              QString unitShortUid, std::optional<QDateTime> completionDate,
                                              std::uint64_t batch)
{
    // Copied before the first suspension, because the manager may be destroyed while this page
    // waits for its permit.
    const auto alive = m_alive;
    auto acquiring = m_pool.acquire();
    auto permit = co_await acquiring;
    if (!*alive)
        co_return;
    // Starts after the permit is granted, so the reported analysis time leaves out the wait in the
    // queue.
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto emitUpdate = [this, alive, &stopwatch, batch](ScanPtr update) {
        if (!*alive || batch != m_batch)
            return;
        if (isFinal(update->status()))
            update = update->withAnalysisTime(std::chrono::milliseconds(stopwatch.elapsed()));
        Q_EMIT scanUpdated(update);
    };
    try {
        // A local copy keeps the pipeline alive to the end of the call, even if the manager is
        // destroyed meanwhile.
        auto pipeline = m_pipeline;
        auto running = pipeline->call(scan->fileRef(), scan, unitShortUid, emitUpdate, token, completionDate);
        co_await running;
    } catch (const std::exception& error) {
        if (*alive)
            Q_EMIT streamError(QString::fromUtf8(error.what()));
    }
    if (*alive)
        m_tokens.erase(token);
}

} // namespace veskar::scanning
