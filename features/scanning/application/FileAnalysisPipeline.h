#pragma once

// The per-file sequence normalise → analyse → match → upload, its retries, final status and clean-up,
// and the manager that runs a batch with at most two pages in progress.

#include "features/scanning/domain/AnswerMatching.h"
#include "features/scanning/domain/Scan.h"
#include "features/scanning/domain/ScanningPorts.h"

#include <veskar/async/AsyncSemaphore.h>

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace veskar::scanning {

/// The five steps a pipeline runs; the wiring fills them from the use cases, tests with fakes.
struct PipelineSteps
{
    std::function<QCoro::Task<Result<PngRef>>(FileRefPtr file)> normalize;
    StructureFetcher fetchStructure;
    std::function<QCoro::Task<Result<DetectionResults>>(PngRef page, StructureFetcher fetch)> analyze;
    std::function<QCoro::Task<Result<MatchedAnswers>>(DetectionResults detection, TemplateStructure structure,
                                                      MatchRequest request)>
        match;
    std::function<QCoro::Task<Result<void>>(MatchedAnswers answers)> upload;
};

class FileAnalysisPipeline
{
public:
    /// `wait` is how retries pause; null waits on the event loop.
    explicit FileAnalysisPipeline(PipelineSteps steps,
                                  std::function<QCoro::Task<>(std::chrono::milliseconds)> wait = {});

    /// Emits Loading, then the final state; never throws for a page's failure.
    QCoro::Task<> call(FileRefPtr file, ScanPtr scan, QString unitShortUid, std::function<void(ScanPtr)> publish,
                       std::shared_ptr<CancellationToken> cancelToken = {},
                       std::optional<QDateTime> completionDate = std::nullopt);

    /// Repeats transient failures (network and time-outs) only; never a cancellation.
    static bool shouldRetry(const std::exception_ptr& failure);

private:
    PipelineSteps m_steps;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> m_wait;
};

class FileAnalysisManager : public QObject
{
    Q_OBJECT
public:
    explicit FileAnalysisManager(std::shared_ptr<FileAnalysisPipeline> pipeline, QObject* parent = nullptr);
    ~FileAnalysisManager() override;

    /// Processes every file and completes when all have reached a final state. Pages start in list
    /// order; at most two are in progress per manager, across overlapping calls too.
    /// `batch` is the stamp taken when the session began (`batch()`); a batch whose stamp is older
    /// than the current one is dropped unread and its files removed.
    QCoro::Task<> call(QList<FileRefPtr> files, QString unitShortUid,
                       std::optional<QDateTime> completionDate = std::nullopt,
                       std::optional<std::uint64_t> batch = std::nullopt);

    int inProgress() const { return int(m_tokens.size()); }

    /// The stamp of sessions that begin now.
    std::uint64_t batch() const { return m_batch; }
    /// Ends every session begun so far (another account signed in): their pages stop before their next
    /// step, are never saved, and nothing more of them is published.
    void cancelAll();

Q_SIGNALS:
    /// Every change of every scan, on arrival, start and final state; never replayed.
    void scanUpdated(veskar::scanning::ScanPtr scan);
    void streamError(QString message);

private:
    QCoro::Task<> processOne(ScanPtr scan, std::shared_ptr<CancellationToken> token, QString unitShortUid,
                             std::optional<QDateTime> completionDate, std::uint64_t batch);

    std::shared_ptr<FileAnalysisPipeline> m_pipeline;
    async::AsyncSemaphore m_pool{2};
    std::set<std::shared_ptr<CancellationToken>> m_tokens;
    std::uint64_t m_batch = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace veskar::scanning

Q_DECLARE_METATYPE(veskar::scanning::ScanPtr)
