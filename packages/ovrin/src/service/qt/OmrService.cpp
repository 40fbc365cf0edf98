#include <ovrin/OmrService.h>

#include "service/Protocol.h"
#include "service/ScanLimits.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <coroutine>

#ifndef OVRIN_DEV_SEARCH
#define OVRIN_DEV_SEARCH 0
#endif

namespace ovrin {

using protocol::Json;

namespace {

constexpr const char* kClosed = "Usługa zamknięta";
constexpr const char* kWorkerEnded = "Izolat OMR zakończył się nieoczekiwanie: ";

std::exception_ptr serviceError(const std::string& message)
{
    return std::make_exception_ptr(OmrServiceException(message));
}

std::exception_ptr workerLost(const std::string& message)
{
    return std::make_exception_ptr(OmrWorkerLostException(message));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString exitNotice(bool crashed, int code)
{
    return crashed ? QStringLiteral("proces roboczy zakończony sygnałem %1").arg(code)
                   : QStringLiteral("proces roboczy zakończył pracę z kodem %1").arg(code);
}

// Whether the worker has already ended although its end has not reached the event loop yet. WNOWAIT
// leaves the child to QProcess, which reaps it and reports the end as usual.
std::optional<QString> endedWorker(const QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return std::nullopt;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0 || info.si_pid == 0)
        return std::nullopt;
    return exitNotice(info.si_code != CLD_EXITED, info.si_status);
}

} // namespace

/// A result that arrives later on the UI thread. Waiters are resumed from the event loop, never from
/// inside the handler that completes them, so a resumed caller cannot re-enter that handler.
template<class T>
struct OmrService::Completion
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void succeed(T result)
    {
        if (done)
            return;
        done = true;
        value = std::move(result);
        wake();
    }
    void fail(std::exception_ptr failure)
    {
        if (done)
            return;
        done = true;
        error = std::move(failure);
        wake();
    }
    void wake()
    {
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter
    {
        std::shared_ptr<Completion> completion;
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> waiter) { completion->waiters.push_back(waiter); }
        // A call's reply has one waiter and may carry a page image, so it is moved out; the start's
        // waiters share a bool, which a move leaves as it is.
        T await_resume()
        {
            if (completion->error)
                std::rethrow_exception(completion->error);
            return std::move(*completion->value);
        }
    };
};

struct OmrService::PendingCall : Completion<Json>
{
    QTimer* timer = nullptr; // the call's time limit, owned by the service
};

struct OmrService::Connection
{
    QProcess* process = nullptr; // null once torn down
    protocol::FrameReader reader;
    bool ready = false;                                                             // the worker's handshake arrived
    std::shared_ptr<Completion<bool>> start = std::make_shared<Completion<bool>>(); // the handshake
    QTimer* startTimer = nullptr;
    std::exception_ptr failure; // why it was torn down
};

OmrService::OmrService()
    : OmrService(Options{})
{
}

OmrService::OmrService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

OmrService::~OmrService()
{
    *m_alive = false;
    m_closed = true;
    const auto closed = serviceError(kClosed);
    if (m_starting)
        teardown(m_starting, closed);
    if (m_connection)
        teardown(m_connection, closed);
}

int OmrService::defaultMlThreads()
{
    return defaultMlThreads(QThread::idealThreadCount());
}

int OmrService::defaultMlThreads(int processors)
{
    return std::clamp(processors / 2, 1, 8);
}

std::optional<std::int64_t> OmrService::workerProcessId() const
{
    if (!m_connection || !m_connection->process)
        return std::nullopt;
    return m_connection->process->processId();
}

// GCC 12 may destroy temporaries inside a co_await expression twice, so every awaited task and
// awaiter below is a named local built in a statement of its own.

QCoro::Task<std::int64_t> OmrService::addFileBytes(std::vector<std::uint8_t> bytes)
{
    const std::int64_t scanId = m_nextScanId++;
    if (m_closed)
        throw OmrServiceException(kClosed);
    // Refused here already, so an oversized page never reaches the worker; the worker checks again.
    checkScanFile(bytes.data(), bytes.size());
    auto reply = call(protocol::encodeRequest(protocol::AddScanRequest{scanId, std::move(bytes)}), "AddScanRequest");
    co_await reply;
    m_scanOwners[scanId] = m_connection;
    co_return scanId;
}

void OmrService::checkScanOwner(std::int64_t scanId) const
{
    const auto owner = m_scanOwners.find(scanId);
    if (owner != m_scanOwners.end() && owner->second.lock() != m_connection)
        throw OmrWorkerLostException("Proces roboczy OMR ze skanem #" + std::to_string(scanId)
                                     + " został zastąpiony nowym");
}

QCoro::Task<std::string> OmrService::readQr(std::int64_t scanId)
{
    checkScanOwner(scanId);
    auto reply = call(protocol::encodeRequest(protocol::ReadQrRequest{scanId}), "ReadQrRequest");
    Json value;
    try {
        value = co_await reply;
    } catch (const OmrWorkerLostException&) {
        throw;
    } catch (const OmrServiceException&) {
        checkScanOwner(scanId); // a worker restarted on the way does not know the scan
        throw;
    }
    co_return value.get<std::string>();
}

QCoro::Task<OmrScanResult> OmrService::analyzeScan(std::int64_t scanId, OmrPagePlan plan)
{
    checkScanOwner(scanId);
    const auto owner = m_scanOwners.extract(scanId); // the worker frees the scan whatever the outcome
    auto reply = call(protocol::encodeRequest(protocol::AnalyzeRequest{scanId, std::move(plan)}), "AnalyzeRequest");
    Json value;
    try {
        value = co_await reply;
    } catch (const OmrWorkerLostException&) {
        throw;
    } catch (const OmrServiceException&) {
        if (!owner.empty() && owner.mapped().lock() != m_connection) // restarted on the way
            throw OmrWorkerLostException("Proces roboczy OMR ze skanem #" + std::to_string(scanId)
                                         + " został zastąpiony nowym");
        throw;
    }
    co_return protocol::decodeScanResult(value);
}

QCoro::Task<> OmrService::release(std::int64_t scanId)
{
    m_scanOwners.erase(scanId);
    auto reply = call(protocol::encodeRequest(protocol::ReleaseRequest{scanId}), "ReleaseRequest");
    co_await reply;
}

QCoro::Task<> OmrService::dispose()
{
    if (m_closed)
        co_return;
    m_closed = true;
    const auto alive = m_alive;
    if (m_starting) {
        Completion<bool>::Awaiter started{m_starting->start};
        try {
            co_await started;
        } catch (...) {
            // A failed start leaves nothing to close.
        }
        if (!*alive)
            co_return;
    }
    if (m_connection)
        teardown(m_connection, serviceError(kClosed));
}

QCoro::Task<Json> OmrService::call(Json request, std::string kind)
{
    if (m_closed)
        throw OmrServiceException(kClosed);
    const auto alive = m_alive;
    ConnectionPtr connection;
    // A worker that died a moment ago may not have been noticed yet: its end is taken in now, which
    // fails the calls it had, and this call goes to a new worker instead of sharing their failure.
    for (int attempt = 0;; ++attempt) {
        auto connecting = ensureConnection();
        connection = co_await connecting;
        if (!*alive || m_closed)
            throw OmrServiceException(kClosed);
        if (connection != m_connection) // the worker went away between its handshake and this call
            std::rethrow_exception(connection->failure ? connection->failure : serviceError(kClosed));
        const std::optional<QString> ended = endedWorker(*connection->process);
        if (!ended)
            break;
        const auto failure = workerLost(kWorkerEnded + utf8(*ended));
        teardown(connection, failure);
        if (attempt > 0) // a new worker that dies at once would only be started again
            std::rethrow_exception(failure);
    }

    const std::int64_t callId = m_nextCallId++;
    const protocol::Bytes frame = protocol::encodeFrame(protocol::envelope(callId, std::move(request)));
    // The worker takes a frame this large for garbage and quits; refuse the one call instead.
    if (frame.size() > 4 + std::size_t(protocol::kMaxFrameBytes))
        throw OmrServiceException("Żądanie " + kind + " jest za duże (" + std::to_string(frame.size()) + " bajtów)");
    auto pending = std::make_shared<PendingCall>();
    m_pending.emplace(callId, pending);
    connection->process->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));

    // The limit runs from sending, so time spent queued behind earlier requests counts.
    pending->timer = new QTimer(this);
    pending->timer->setSingleShot(true);
    connect(pending->timer, &QTimer::timeout, this,
            [this, connection, callId, kind] { onCallTimeout(connection, callId, kind); });
    pending->timer->start(m_options.callTimeout);

    Completion<Json>::Awaiter replied{pending};
    Json value = co_await replied;
    co_return value;
}

QCoro::Task<OmrService::ConnectionPtr> OmrService::ensureConnection()
{
    // QCoro 0.8 moves from a non-const lvalue given to co_return, so the member goes out as a copy.
    if (m_connection)
        co_return ConnectionPtr(m_connection);
    const ConnectionPtr starting = m_starting ? m_starting : spawn();
    Completion<bool>::Awaiter started{starting->start};
    co_await started;
    co_return starting;
}

QString OmrService::workerProgram() const
{
    if (!m_options.workerProgram.isEmpty())
        return m_options.workerProgram;
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList candidates{programFolder + QStringLiteral("/ovrin-worker"),
                           programFolder + QStringLiteral("/../lib/ovrin-worker")};
#if OVRIN_DEV_SEARCH && defined(OVRIN_DEV_WORKER_PATH)
    candidates << QStringLiteral(OVRIN_DEV_WORKER_PATH); // the build tree's worker
#endif
    for (const QString& candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return {};
}

OmrService::ConnectionPtr OmrService::spawn()
{
    auto connection = std::make_shared<Connection>();
    m_starting = connection;
    const QString program = workerProgram();
    if (program.isEmpty()) {
        teardown(connection, serviceError("Nie znaleziono programu ovrin-worker"));
        return connection;
    }

    auto* process = new QProcess(this);
    connection->process = process;
    process->setProgram(program);
    process->setArguments({QStringLiteral("--ml-threads"), QString::number(m_options.mlThreads),
                           QStringLiteral("--max-engines"), QString::number(m_options.maxEngines),
                           QStringLiteral("--max-open-scans"), QString::number(m_options.maxOpenScans)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // OpenCV reads its decoder size limit once at load: formats whose header the worker does not read
    // itself meet the same pixel limit inside the decoder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OPENCV_IO_MAX_IMAGE_PIXELS"), QString::number(kMaxScanPixels));
    process->setProcessEnvironment(environment);
    // The worker must not outlive the program, even when the program is killed.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });

    const std::weak_ptr<Connection> weak = connection;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, weak] {
        if (const auto c = weak.lock())
            onOutput(c);
    });
    connect(process, &QProcess::finished, this, [this, weak](int exitCode, QProcess::ExitStatus status) {
        if (const auto c = weak.lock())
            onWorkerEnded(c, exitNotice(status == QProcess::CrashExit, exitCode));
    });
    connect(process, &QProcess::errorOccurred, this, [this, weak, program](QProcess::ProcessError error) {
        const auto c = weak.lock();
        if (!c || error != QProcess::FailedToStart || !c->process)
            return;
        teardown(c, serviceError("Nie udało się uruchomić procesu roboczego OMR (" + utf8(program)
                                 + "): " + utf8(c->process->errorString())));
    });

    connection->startTimer = new QTimer(this);
    connection->startTimer->setSingleShot(true);
    connect(connection->startTimer, &QTimer::timeout, this, [this, weak] {
        const auto c = weak.lock();
        if (!c || c != m_starting)
            return;
        const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(m_options.startTimeout);
        teardown(c, std::make_exception_ptr(
                        TimeoutException("Izolat OMR nie zgłosił gotowości w ciągu " + durationText(limit), limit)));
    });
    connection->startTimer->start(m_options.startTimeout);
    process->start();
    return connection;
}

void OmrService::onOutput(const ConnectionPtr& connection)
{
    if (!connection->process)
        return;
    const QByteArray data = connection->process->readAllStandardOutput();
    connection->reader.append(reinterpret_cast<const std::uint8_t*>(data.constData()),
                              static_cast<std::size_t>(data.size()));
    try {
        while (connection->process) {
            std::optional<Json> message = connection->reader.next();
            if (!message)
                break;
            const protocol::MessageType type = protocol::typeOf(*message);
            if (type == protocol::MessageType::ready && !connection->ready) {
                connection->ready = true;
                connection->startTimer->stop();
                if (m_starting == connection) {
                    m_starting.reset();
                    m_connection = connection;
                }
                connection->start->succeed(true);
                continue;
            }
            if (type != protocol::MessageType::ok && type != protocol::MessageType::error)
                continue;
            const auto found = m_pending.find(protocol::callIdOf(*message));
            if (found == m_pending.end())
                continue; // a reply to a call that already failed
            const auto pending = found->second;
            m_pending.erase(found);
            pending->timer->stop();
            pending->timer->deleteLater();
            if (type == protocol::MessageType::ok) {
                pending->succeed(std::move((*message)["value"]));
            } else {
                try {
                    protocol::raiseError((*message)["error"], message->value("trace", std::string()));
                } catch (...) {
                    pending->fail(std::current_exception());
                }
            }
        }
    } catch (const protocol::ProtocolError& error) {
        if (connection == m_connection || connection == m_starting) {
            teardown(connection, workerLost(std::string(kWorkerEnded)
                                            + "proces roboczy przysłał nieczytelną wiadomość (" + error.what() + ")"));
        }
    }
}

void OmrService::onWorkerEnded(const ConnectionPtr& connection, const QString& notice)
{
    // A worker that ends before its handshake fails the start at once instead of at the start limit.
    if (connection == m_connection || connection == m_starting)
        teardown(connection, workerLost(kWorkerEnded + utf8(notice)));
}

void OmrService::onCallTimeout(const ConnectionPtr& connection, std::int64_t callId, const std::string& kind)
{
    const auto found = m_pending.find(callId);
    if (found == m_pending.end() || found->second->done)
        return;
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(m_options.callTimeout);
    crash(connection,
          std::make_exception_ptr(TimeoutException(
              "Wywołanie " + kind + " przekroczyło " + durationText(limit) + "; izolat OMR zrestartowany", limit)));
}

void OmrService::crash(const ConnectionPtr& connection, std::exception_ptr error)
{
    if (connection == m_connection)
        teardown(connection, std::move(error));
}

void OmrService::teardown(ConnectionPtr connection, std::exception_ptr error)
{
    connection->failure = error;
    if (m_connection == connection)
        m_connection.reset();
    if (m_starting == connection)
        m_starting.reset();
    if (connection->startTimer) {
        connection->startTimer->stop();
        connection->startTimer->deleteLater();
        connection->startTimer = nullptr;
    }
    if (QProcess* process = std::exchange(connection->process, nullptr)) {
        QObject::disconnect(process, nullptr, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(2000); // SIGKILL: the wait is for the kernel, not the worker
        }
        process->deleteLater();
    }
    connection->start->fail(error); // nothing when the start is long over
    // One hung or dead worker fails every waiting call with the same error.
    for (auto& [callId, pending] : std::exchange(m_pending, {})) {
        pending->timer->stop();
        pending->timer->deleteLater();
        pending->fail(error);
    }
}

} // namespace ovrin
