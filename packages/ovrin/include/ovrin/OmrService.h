#pragma once

#include <ovrin/PagePlan.h>
#include <ovrin/ScanResult.h>
#include <ovrin/ServiceErrors.h>

#include <nlohmann/json_fwd.hpp>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrin {

/// The only entry into the mark-recognition engine. Lives on the UI thread and runs all image work
/// in the child process `ovrin-worker`, reached by length-prefixed messages over its standard input
/// and output. Every call is bounded by a time limit counted from sending; a worker that hangs,
/// dies or talks garbage is killed, every waiting call fails, and the next call starts a new one.
/// Call ids and scan ids belong to the service and keep counting across worker restarts.
class OmrService : public QObject
{
public:
    struct Options
    {
        std::chrono::milliseconds callTimeout{60000};
        std::chrono::milliseconds startTimeout{30000};
        int mlThreads = defaultMlThreads();
        int maxEngines = 8;
        int maxOpenScans = 4;
        /// The worker program; empty means `ovrin-worker` beside the running program (or in "../lib").
        QString workerProgram;
    };

    OmrService();
    explicit OmrService(Options options, QObject* parent = nullptr);
    /// Kills the worker; calls still waiting fail with "Usługa zamknięta".
    ~OmrService() override;

    /// Half the processors, at least 1 and at most 8.
    static int defaultMlThreads();
    static int defaultMlThreads(int processors);

    /// Hands the worker one page's encoded image; returns its scan id once decoded. The id is used
    /// up even when the call fails.
    QCoro::Task<std::int64_t> addFileBytes(std::vector<std::uint8_t> bytes);
    /// The raw text of the page's QR code; `QrNotFoundException` when there is none.
    QCoro::Task<std::string> readQr(std::int64_t scanId);
    /// Reads the page against the plan; the scan is released whatever the outcome.
    QCoro::Task<OmrScanResult> analyzeScan(std::int64_t scanId, OmrPagePlan plan);
    /// Frees an open scan; an id that is not open is no error.
    QCoro::Task<> release(std::int64_t scanId);
    /// Closes the service: waits for a worker start in progress, then ends the worker.
    QCoro::Task<> dispose();

    [[nodiscard]] const Options& options() const noexcept { return m_options; }
    /// The running worker's process id, for diagnostics.
    [[nodiscard]] std::optional<std::int64_t> workerProcessId() const;

private:
    struct Connection;
    struct PendingCall;
    template<class T>
    struct Completion;
    using ConnectionPtr = std::shared_ptr<Connection>;

    /// Sends one request (its encoded body) and waits for the reply's value.
    QCoro::Task<nlohmann::json> call(nlohmann::json request, std::string kind);
    QCoro::Task<ConnectionPtr> ensureConnection();
    ConnectionPtr spawn();
    QString workerProgram() const;
    void onOutput(const ConnectionPtr& connection);
    void onWorkerEnded(const ConnectionPtr& connection, const QString& notice);
    void onCallTimeout(const ConnectionPtr& connection, std::int64_t callId, const std::string& kind);
    void crash(const ConnectionPtr& connection, std::exception_ptr error);
    void checkScanOwner(std::int64_t scanId) const;
    void teardown(ConnectionPtr connection, std::exception_ptr error); // by value: callers pass the members it resets

    Options m_options;
    ConnectionPtr m_connection; // connected: the handshake arrived
    ConnectionPtr m_starting;   // at most one start at a time; concurrent calls share it
    std::map<std::int64_t, std::shared_ptr<PendingCall>> m_pending; // call ids rise, so this is arrival order
    std::int64_t m_nextCallId = 0;
    std::int64_t m_nextScanId = 0;
    std::map<std::int64_t, std::weak_ptr<Connection>> m_scanOwners; // the worker each open scan lives in
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // read by coroutines resumed after we are gone
};

} // namespace ovrin
