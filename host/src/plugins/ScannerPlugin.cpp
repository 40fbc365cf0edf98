#include "ScannerPlugin.h"

#include "PluginArguments.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <set>
#include <mutex>

namespace veskar::host {

namespace {

constexpr auto kGrace = std::chrono::seconds(10);    // past a limit, before the helper is told to stop
constexpr auto kKillAfter = std::chrono::seconds(5); // after that, before it is killed
constexpr auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

/// The helper's one reply, or an error reply when it gave none.
using HelperDone = std::function<void(Json reply)>;

/// "scanner-helper-missing" when the helper program could not be started at all (not installed, not
/// executable): the caller tells that apart from a helper that ran and failed.
Json helperError(const std::string& message, const char* status = "scanner-helper")
{
    return Json{{"error", {{"status", status}, {"message", message}}}};
}

MethodReply asError(const Json& error)
{
    return MethodReply::error(error.value("status", std::string("scanner-helper")),
                              error.value("message", std::string("scanner failure")));
}

} // namespace

struct ScannerPlugin::State
{
    ScannerPluginOptions options;
    std::mutex mutex;
    std::vector<std::string> devices;           // device names of the last listing, in its order
    std::map<QProcess*, ReplyCallback> running; // helpers whose caller waits for an answer
    std::set<QProcess*> alive;                  // every helper process not yet ended

    /// Runs the helper; done gets its parsed reply. Stops it past limit plus a grace period.
    void runHelper(const QStringList& arguments, std::chrono::milliseconds limit, ReplyCallback reply, HelperDone done);
};

void ScannerPlugin::State::runHelper(const QStringList& arguments, std::chrono::milliseconds limit, ReplyCallback reply,
                                     HelperDone done)
{
    auto* process = new QProcess;
    auto environment = QProcessEnvironment::systemEnvironment();
    if (!options.saneConfigDir.isEmpty())
        environment.insert(QStringLiteral("SANE_CONFIG_DIR"), options.saneConfigDir);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running[process] = reply;
    alive.insert(process);

    // The helper answers with one line as soon as it knows, then stops the device, which may take a
    // while: the caller hears the line at once, and the process is reaped when it ends.
    auto answer = std::make_shared<std::function<void(Json)>>([this, process, done](Json result) {
        if (running.erase(process) == 0)
            return; // answered already, or the plugin was closed
        done(std::move(result));
    });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, answer] {
        if (!process->canReadLine())
            return;
        Json result = Json::parse(process->readLine().trimmed().toStdString(), nullptr, false);
        if (result.is_discarded() || !result.is_object())
            result = helperError("the scanner helper gave an unreadable answer");
        (*answer)(std::move(result));
    });
    QObject::connect(
        process, &QProcess::finished, process, [this, process, answer](int code, QProcess::ExitStatus status) {
            (*answer)(helperError(status == QProcess::CrashExit
                                      ? "the scanner helper stopped without an answer"
                                      : "the scanner helper gave no answer (exit code " + std::to_string(code) + ")"));
            alive.erase(process);
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::errorOccurred, process, [this, process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        (*answer)(helperError("cannot start the scanner helper " + process->program().toStdString() + ": "
                                  + process->errorString().toStdString(),
                              "scanner-helper-missing"));
        alive.erase(process);
        process->deleteLater();
    });
    QTimer::singleShot(limit + kGrace, process, [process] {
        process->write("cancel\n");
        QTimer::singleShot(kKillAfter, process, [process] { process->kill(); });
    });
    process->start(options.helperProgram, arguments);
}

ScannerPlugin::ScannerPlugin(ScannerPluginOptions options)
    : m_state(std::make_shared<State>())
{
    if (options.helperProgram.isEmpty())
        options.helperProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/veskar-sane-helper");
    if (options.pagesFolder.isEmpty())
        options.pagesFolder =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/scanner-pages");
    m_state->options = std::move(options);

    // Scanned questionnaires are personal data: a folder only we can read, and nothing left from a
    // run that ended before its pages were taken (older than any scan still running could be).
    const QString folder = m_state->options.pagesFolder;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, kPrivate);
    const auto cutoff =
        QDateTime::currentDateTime().addMSecs(-(m_state->options.scanLimit + kGrace + kKillAfter).count());
    const auto leftovers = QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : leftovers) {
        if (entry.lastModified() >= cutoff)
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

ScannerPlugin::~ScannerPlugin()
{
    // Helpers still running are stopped; callers still waiting hear so.
    const auto alive = std::move(m_state->alive);
    m_state->alive.clear();
    for (QProcess* process : alive) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        process->write("cancel\n");
        process->closeWriteChannel();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(1000);
        const auto waiting = m_state->running.find(process);
        delete process;
        if (waiting != m_state->running.end()) {
            const ReplyCallback reply = waiting->second;
            m_state->running.erase(waiting);
            reply(MethodReply::error("cancelled", "The scanner plugin was closed"));
        }
    }
}

namespace {

void scanAt(const std::shared_ptr<ScannerPlugin::State>& state, long long index, const ReplyCallback& reply);

void listDevices(const std::shared_ptr<ScannerPlugin::State>& state, const ReplyCallback& reply,
                 std::function<void(Json labels)> then)
{
    state->runHelper({QStringLiteral("list")}, state->options.listLimit, reply, [state, reply, then](Json result) {
        if (result.contains("error")) {
            reply(asError(result["error"]));
            return;
        }
        std::vector<std::string> names;
        Json labels = Json::array();
        for (const Json& device : result.value("devices", Json::array())) {
            names.push_back(device.value("name", std::string()));
            labels.push_back(device.value("label", device.value("name", std::string())));
        }
        {
            const std::lock_guard lock(state->mutex);
            state->devices = names;
        }
        then(std::move(labels));
    });
}

void scanAt(const std::shared_ptr<ScannerPlugin::State>& state, long long index, const ReplyCallback& reply)
{
    std::string device;
    {
        const std::lock_guard lock(state->mutex);
        if (index < 0 || index >= static_cast<long long>(state->devices.size())) {
            reply(MethodReply::error("no-device", "No scanner at position " + std::to_string(index)));
            return;
        }
        device = state->devices[std::size_t(index)];
    }
    // Each scan gets a fresh private folder of its own (mkdtemp makes it 0700).
    QByteArray pattern = QFile::encodeName(state->options.pagesFolder + QStringLiteral("/scan-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        reply(MethodReply::error("scanner-helper", "Cannot create a folder for the scanned pages in "
                                                       + state->options.pagesFolder.toStdString()));
        return;
    }
    const QString folder = QFile::decodeName(pattern);
    const QStringList arguments{QStringLiteral("scan"),
                                QStringLiteral("--device"),
                                QString::fromStdString(device),
                                QStringLiteral("--folder"),
                                folder,
                                QStringLiteral("--limit-ms"),
                                QString::number(state->options.scanLimit.count())};
    state->runHelper(arguments, state->options.scanLimit, reply, [reply, folder](Json result) {
        if (!result.contains("pages") || !result["pages"].is_array()) {
            QDir(folder).removeRecursively(); // a failed scan leaves no page behind
            reply(asError(result.value("error", Json::object())));
            return;
        }
        reply(MethodReply::success(result["pages"]));
    });
}

} // namespace

void ScannerPlugin::handle(const std::string& method, const Json& arguments, ReplyCallback reply)
{
    answerGuarded(reply, [&] {
        const auto state = m_state;
        if (method == "getDataSources") {
            listDevices(state, reply, [reply](Json labels) { reply(MethodReply::success(std::move(labels))); });
        } else if (method == "scanDocument") {
            const long long index = PluginArguments(arguments).integer("index");
            bool listed = false;
            {
                const std::lock_guard lock(state->mutex);
                listed = !state->devices.empty();
            }
            if (listed)
                scanAt(state, index, reply);
            else
                listDevices(state, reply, [state, index, reply](Json) { scanAt(state, index, reply); });
        } else {
            reply(MethodReply::notImplemented());
        }
    });
}

} // namespace veskar::host
