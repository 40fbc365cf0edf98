/*
 * Runs the start-up steps in order as a detached coroutine and publishes progress through m_status
 * and changed(). start() creates the shared Run, build() awaits initialize() and turns its result
 * or exception into the final status, and setStep() reports steps in between. The notifier may be
 * deleted while a step is awaited, so the Run's alive flag is checked before self is used again.
 * The coroutine holds its own copy of the services and does not need the notifier's.
 */
#include "app/bootstrap/BootstrapNotifier.h"

#include "app/bootstrap/BootstrapErrors.h"
#include "app/bootstrap/BootstrapRuntime.h"
#include "core/AppLogger.h"

namespace veskar::app {

namespace {

// Returned by a run whose notifier is gone; build() then finds alive false and drops it.
const BootstrapState kStillStarting = BootstrapLoading{BootstrapStep::Starting};

// The splash time may outlast a run that stopped early; it keeps its runtime alive until it ends.
QCoro::Task<> minimumSplash(std::shared_ptr<BootstrapRuntime> runtime)
{
    QCoro::Task<> wait = runtime->waitForMinimumSplash();
    co_await wait;
}

} // namespace

BootstrapStep BootstrapStatus::step() const
{
    if (kind == Kind::Data) {
        if (const auto* loading = std::get_if<BootstrapLoading>(&data))
            return loading->step;
    }
    return BootstrapStep::Starting;
}

BootstrapNotifier::BootstrapNotifier(BootstrapServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void BootstrapNotifier::start()
{
    // m_run is not reset when a run ends, so a later call does nothing either.
    if (m_run)
        return;
    m_run = std::make_shared<Run>();
    build(this, new RunContext{m_run, m_services});
}

BootstrapNotifier::~BootstrapNotifier()
{
    if (m_run)
        m_run->alive = false;
}

QCoro::Task<> BootstrapNotifier::build(BootstrapNotifier* self, RunContext* context)
{
    // Takes ownership before the first await, so the context is freed however the coroutine ends
    // and the references below last until then.
    const std::unique_ptr<RunContext> owned(context);
    const std::shared_ptr<Run>& run = owned->run;
    const BootstrapServices& services = owned->services;
    BootstrapStatus outcome;
    try {
        const BootstrapState state = co_await initialize(self, run, services);
        outcome.kind = BootstrapStatus::Kind::Data;
        outcome.data = state;
    } catch (...) {
        const auto stackTrace = StackTrace::capture();
        outcome.kind = BootstrapStatus::Kind::Failure;
        outcome.error = normalizeBootstrapError(std::current_exception(), stackTrace);
        outcome.stackTrace = outcome.error->stackTrace().isEmpty() ? stackTrace : outcome.error->stackTrace();
    }
    if (run->alive)
        self->setStatus(std::move(outcome));
}

QCoro::Task<BootstrapState> BootstrapNotifier::initialize(BootstrapNotifier* self, const std::shared_ptr<Run>& run,
                                                          const BootstrapServices& services)
{
    // Tasks start at once: the splash time runs alongside the steps and is awaited last.
    QCoro::Task<> splash = minimumSplash(services.runtime);

    if (const Result<> backend = co_await services.runtime->initializeBackend(); !backend)
        backend.error()->raise();
    if (!run->alive)
        co_return kStillStarting;

    if (services.startTempFileSweep)
        services.startTempFileSweep();

    const Result<> policy = co_await services.applyRememberMePolicy();
    if (!run->alive)
        co_return kStillStarting;

    const bool isAuthenticated = services.isSignedIn();
    // A failed policy stops start-up only if a session is still signed in; otherwise it is logged
    // and the sequence goes on.
    if (!policy) {
        if (isAuthenticated)
            policy.error()->raise();
        appLogger().appError(*policy.error());
    }

    if (const Result<> locale = co_await services.runtime->initializeLocale(); !locale)
        locale.error()->raise();
    if (!run->alive)
        co_return kStillStarting;

    if (services.updatesEnabled && services.startupUpdate) {
        // A failed update never stops start-up; the gateway has logged it.
        // Named, not temporaries: GCC 12 destroys temporaries of a co_await expression twice.
        const std::function<void(BootstrapStep)> onStep = [self, run](BootstrapStep step) {
            // run is captured by value, so the flag can still be read when a step is reported
            // after the notifier was deleted.
            if (run->alive)
                self->setStep(run, step);
        };
        QCoro::Task<Result<>> update = services.startupUpdate(onStep);
        (void)co_await update;
        if (!run->alive)
            co_return kStillStarting;
        self->setStep(run, BootstrapStep::Starting);
    }

    // The waits overlap: with a 2000 ms splash and steps taking 1500 ms, about 500 ms remain here.
    // A failure above skips this wait.
    co_await splash;
    co_return BootstrapReady{isAuthenticated};
}

void BootstrapNotifier::setStep(const std::shared_ptr<Run>& run, BootstrapStep step)
{
    if (!run->alive)
        return;
    BootstrapStatus next;
    next.kind = BootstrapStatus::Kind::Data;
    next.data = BootstrapLoading{step};
    setStatus(std::move(next));
}

void BootstrapNotifier::setStatus(BootstrapStatus status)
{
    // Equal statuses emit nothing; the comparison covers kind, data and error but not the stack
    // trace.
    if (status == m_status)
        return;
    m_status = std::move(status);
    emit changed();
}

} // namespace veskar::app
