#pragma once

// The application-wide serial runner of stamping jobs: one job at a time, first in first out, each
// request failing when it has not finished within its limit counted from when it was queued. Lives on
// the UI thread; the jobs themselves run elsewhere (runOnOwnThread).

#include <QByteArray>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace veskar::printing {

class PdfQrOverlayWorker
{
public:
    using Job = std::function<QCoro::Task<QByteArray>()>;

    explicit PdfQrOverlayWorker(std::chrono::milliseconds limit = std::chrono::seconds(30));
    ~PdfQrOverlayWorker();
    PdfQrOverlayWorker(const PdfQrOverlayWorker&) = delete;
    PdfQrOverlayWorker& operator=(const PdfQrOverlayWorker&) = delete;

    /// The job's bytes; QrOverlayTimeoutError past the limit; QrOverlayWorkerUnavailableError when
    /// refused or dropped because the running job has timed out; else the job's own failure.
    QCoro::Task<QByteArray> run(Job job);

    /// The one runner of the application, made at first use.
    static std::shared_ptr<PdfQrOverlayWorker> shared();

    struct State;

private:
    std::shared_ptr<State> m_state; // shared with running requests, which may outlive a test's runner
};

/// Runs `work` on a thread of its own (never a pool thread a hung job could keep) and resumes the
/// caller with its bytes or its exception. The thread touches only what `work` owns. Quitting while a
/// job runs waits for it a bounded time so that nothing it uses is torn down under it.
QCoro::Task<QByteArray> runOnOwnThread(std::function<QByteArray()> work);

} // namespace veskar::printing
