#pragma once

#include "app/bootstrap/BootstrapState.h"
#include "core/Result.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace veskar::app {

class BootstrapRuntime;

/// Everything the start-up sequence calls besides the runtime. The services behind the last four
/// exist only once the backend client is initialised, so they are looked up when called.
struct BootstrapServices
{
    std::shared_ptr<BootstrapRuntime> runtime;
    bool updatesEnabled = false;
    /// Starts the sweep of expired temporary files; never waited for.
    std::function<void()> startTempFileSweep;
    /// Signs a stored session out when the user did not ask to be remembered.
    std::function<QCoro::Task<Result<>>()> applyRememberMePolicy;
    std::function<bool()> isSignedIn;
    /// The start-up update (check, download, install); reports its steps.
    std::function<QCoro::Task<Result<>>(std::function<void(BootstrapStep)> onStep)> startupUpdate;
};

/// The state of one start-up run as the root view sees it: loading before any data, the data, or
/// the failure that stopped the run.
struct BootstrapStatus
{
    enum class Kind { Loading, Data, Failure };
    Kind kind = Kind::Loading;
    BootstrapState data;
    AppErrorPtr error;
    StackTrace stackTrace;

    bool isReady() const { return kind == Kind::Data && std::holds_alternative<BootstrapReady>(data); }
    /// The step the splash shows: that of a loading data state, otherwise "starting".
    BootstrapStep step() const;
    bool operator==(const BootstrapStatus& other) const
    {
        return kind == other.kind && data == other.data && error == other.error;
    }
};

/// Runs the start-up sequence once. A new run is a new notifier; a notifier destroyed mid-run
/// leaves its run to stop without touching anything.
class BootstrapNotifier : public QObject
{
    Q_OBJECT
public:
    explicit BootstrapNotifier(BootstrapServices services, QObject* parent = nullptr);
    ~BootstrapNotifier() override;

    const BootstrapStatus& status() const { return m_status; }
    /// Starts the run; once only.
    void start();

signals:
    void changed();

private:
    struct Run
    {
        bool alive = true;
    };

    struct RunContext
    {
        std::shared_ptr<Run> run;
        BootstrapServices services;
    };

    // The run's context comes as a pointer the coroutine takes over: GCC 12 released shared_ptr
    // parameters of a detached coroutine once too often.
    static QCoro::Task<> build(BootstrapNotifier* self, RunContext* context);
    static QCoro::Task<BootstrapState> initialize(BootstrapNotifier* self, const std::shared_ptr<Run>& run,
                                                  const BootstrapServices& services);
    void setStep(const std::shared_ptr<Run>& run, BootstrapStep step);
    void setStatus(BootstrapStatus status);

    BootstrapServices m_services;
    std::shared_ptr<Run> m_run;
    BootstrapStatus m_status;
};

} // namespace veskar::app
