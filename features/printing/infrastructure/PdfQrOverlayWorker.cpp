/*
 * Runs stamping jobs one after another and gives up waiting for a job that takes too long, without
 * being able to stop it. run queues a request with its timer, startNext makes the front request
 * active, and execute awaits its job, completes its Pending and starts the next. onTimeout may
 * complete the same Pending earlier, while the job keeps its place as the active one until it
 * really ends. The queue state has no lock, so it must stay on one thread. runOnOwnThread moves
 * the work itself to a thread and hands the outcome back through a future.
 */
#include "features/printing/infrastructure/PdfQrOverlayWorker.h"

#include "features/printing/PrintingErrors.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace veskar::printing {

namespace {

struct DeleteLater
{
    void operator()(QTimer* timer) const noexcept
    {
        // Stopped first, because the timer lives on until the event loop deletes it and could fire
        // in between.
        timer->stop();
        timer->deleteLater(); // may be running its own timeout handler right now
    }
};

// What the caller of run waits on; completed exactly once.
struct Pending
{
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
    bool completed = false;
    QPromise<void> promise;

    Pending() { promise.start(); }
    // The job's end and the timeout both call this, and the first one wins. The result is stored
    // before the promise finishes, so a resumed waiter finds it in place.
    void complete(std::optional<QByteArray> value, std::exception_ptr failure)
    {
        if (completed)
            return;
        completed = true;
        bytes = std::move(value);
        error = std::move(failure);
        promise.finish();
    }
};

// Throws and catches the error to get an exception_ptr, which keeps whatever type raise throws
// rather than the AppError seen here.
std::exception_ptr errorOf(const AppError& error)
{
    std::exception_ptr raised;
    try {
        error.raise();
    } catch (...) {
        raised = std::current_exception();
    }
    return raised;
}

QCoro::Task<QByteArray> awaitPending(std::shared_ptr<Pending> pending)
{
    QFuture<void> done = pending->promise.future();
    // A job that ended before its caller began to wait needs no suspension.
    if (!pending->completed)
        co_await done;
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return QByteArray(*pending->bytes);
}

// Threads still running stamping jobs; the application's end waits for them a bounded time.
struct RunningJobs
{
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};

RunningJobs& runningJobs()
{
    static auto* jobs = new RunningJobs; // never destroyed: job threads may still use it at exit
    return *jobs;
}

void waitForRunningJobs()
{
    RunningJobs& jobs = runningJobs();
    std::unique_lock lock(jobs.mutex);
    // Returns as soon as the count is zero, and after 30 seconds even if jobs are still running.
    jobs.idle.wait_for(lock, std::chrono::seconds(30), [&] { return jobs.count == 0; });
}

} // namespace

struct PdfQrOverlayWorker::State
{
    struct Request
    {
        Job job;
        std::shared_ptr<Pending> pending = std::make_shared<Pending>();
        std::unique_ptr<QTimer, DeleteLater> timer;
        bool timedOut = false;
    };
    using RequestPtr = std::shared_ptr<Request>;

    std::chrono::milliseconds limit;
    std::deque<RequestPtr> queue;
    RequestPtr active;

    static void startNext(const std::shared_ptr<State>& state);
    static QCoro::Task<> execute(std::shared_ptr<State> state, RequestPtr request);
    static void onTimeout(const std::shared_ptr<State>& state, const RequestPtr& request);
};

void PdfQrOverlayWorker::State::startNext(const std::shared_ptr<State>& state)
{
    // A timed-out job still counts as active, so nothing starts beside it.
    if (state->active || state->queue.empty())
        return;
    state->active = state->queue.front();
    state->queue.pop_front();
    execute(state, state->active); // runs on by itself; QCoro frees it at its end
}

QCoro::Task<> PdfQrOverlayWorker::State::execute(std::shared_ptr<State> state, RequestPtr request)
{
    std::optional<QByteArray> bytes;
    std::exception_ptr failure;
    try {
        auto job = request->job();
        bytes = co_await job;
    } catch (...) {
        failure = std::current_exception();
    }
    // A request that timed out was completed already: its late outcome is dropped here.
    request->pending->complete(std::move(bytes), failure);
    request->timer.reset();
    // Cleared before startNext, which does nothing while a request is active. This also ends the
    // refusals in run after a timeout.
    state->active.reset();
    startNext(state);
}

void PdfQrOverlayWorker::State::onTimeout(const std::shared_ptr<State>& state, const RequestPtr& request)
{
    request->timedOut = true;
    request->pending->complete(std::nullopt, errorOf(QrOverlayTimeoutError()));
    // A waiting request has no job under way, so taking it out of the queue is enough.
    if (request != state->active) {
        std::erase(state->queue, request);
        request->timer.reset();
        return;
    }
    // The running job cannot be stopped: everyone behind it would only wait for nothing.
    auto waiting = std::move(state->queue);
    state->queue.clear();
    for (const RequestPtr& other : waiting) {
        other->timer.reset();
        other->pending->complete(std::nullopt, errorOf(QrOverlayWorkerUnavailableError()));
    }
}

PdfQrOverlayWorker::PdfQrOverlayWorker(std::chrono::milliseconds limit)
    : m_state(std::make_shared<State>())
{
    m_state->limit = limit;
}

PdfQrOverlayWorker::~PdfQrOverlayWorker() = default;

QCoro::Task<QByteArray> PdfQrOverlayWorker::run(Job job)
{
    const std::shared_ptr<State> state = m_state;
    // With a limit of 30 s, say A starts at 0 s and B queues at 10 s. At 30 s A times out and B is
    // dropped with it. A call at 35 s is refused here. If A's job ends at 50 s, execute clears
    // active and later calls run again.
    if (state->active && state->active->timedOut)
        throw QrOverlayWorkerUnavailableError();

    auto request = std::make_shared<State::Request>();
    request->job = std::move(job);
    request->timer.reset(new QTimer);
    request->timer->setSingleShot(true);
    request->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(request->timer.get(), &QTimer::timeout, request->timer.get(),
                     [weakState = std::weak_ptr(state), weakRequest = std::weak_ptr(request)] {
                         const auto s = weakState.lock();
                         const auto r = weakRequest.lock();
                         if (s && r && !r->pending->completed)
                             State::onTimeout(s, r);
                     });
    request->timer->start(state->limit);
    state->queue.push_back(request);
    const std::shared_ptr<Pending> pending = request->pending;
    // May run the job up to its first suspension, or to its end, before this coroutine waits.
    State::startNext(state);
    auto waiting = awaitPending(pending);
    co_return co_await waiting;
}

std::shared_ptr<PdfQrOverlayWorker> PdfQrOverlayWorker::shared()
{
    static const auto runner = std::make_shared<PdfQrOverlayWorker>();
    return runner;
}

QCoro::Task<QByteArray> runOnOwnThread(std::function<QByteArray()> work)
{
    struct Outcome
    {
        std::optional<QByteArray> bytes;
        std::exception_ptr error;
        QPromise<void> done;
    };
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(&waitForRunningJobs);
    });

    auto outcome = std::make_shared<Outcome>();
    outcome->done.start();
    QFuture<void> finished = outcome->done.future();
    {
        // Counted before the thread starts, so a quit right after this already waits for the job.
        std::lock_guard lock(runningJobs().mutex);
        ++runningJobs().count;
    }
    std::thread([work = std::move(work), outcome]() mutable {
        try {
            outcome->bytes = work();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        work = nullptr; // the job's copies go with the thread, before it reports the end
        // The outcome must be complete by now, since the caller reads it once the future finishes.
        // The job is counted as running until after this call.
        outcome->done.finish();
        RunningJobs& jobs = runningJobs();
        std::lock_guard lock(jobs.mutex);
        if (--jobs.count == 0)
            jobs.idle.notify_all();
    }).detach();

    co_await finished;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return QByteArray(*outcome->bytes);
}

} // namespace veskar::printing
