#pragma once

// The update framework (Velopack on Windows) as the gateway calls it: default channel, no downgrade.
// Every call throws the framework's own failure; the gateway turns it into an UpdaterError.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace veskar::updater {

/// The framework's update information; only the target full release's version is used.
struct UpdateInfo
{
    QString targetFullReleaseVersion;
};

/// A running check-and-download: integer percentages, then the end or a failure. Emits from the event
/// loop only, never inside the call that made it.
class UpdateDownloadStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    /// Stops the download; nothing is emitted afterwards.
    virtual void cancel() = 0;

signals:
    void progressed(int percent);
    void completed();
    void failed(const QString& message);
};

class UpdateFramework
{
public:
    virtual ~UpdateFramework() = default;

    virtual QCoro::Task<bool> checkForUpdates() = 0;
    /// Nothing when the installed release is current.
    virtual QCoro::Task<std::optional<UpdateInfo>> getUpdateInfo() = 0;
    virtual std::unique_ptr<UpdateDownloadStream> checkAndDownloadUpdates() = 0;
    /// Applies the downloaded release and restarts; the process ends on success.
    virtual QCoro::Task<> applyUpdatesAndRestart() = 0;
};

/// The framework where it was never initialised (this platform has none): every call fails.
class UnavailableUpdateFramework : public UpdateFramework
{
public:
    QCoro::Task<bool> checkForUpdates() override;
    QCoro::Task<std::optional<UpdateInfo>> getUpdateInfo() override;
    std::unique_ptr<UpdateDownloadStream> checkAndDownloadUpdates() override;
    QCoro::Task<> applyUpdatesAndRestart() override;
};

} // namespace veskar::updater
