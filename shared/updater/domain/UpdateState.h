#pragma once

#include "core/AppError.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace veskar::updater {

/// Screens switch on the order.
enum class UpdateStatus { idle, checking, downloading, restartPending, upToDate, failed };

/// "UpdateStatus.idle" and so on.
QString toString(UpdateStatus status);

/// The newest full release the feed offers.
struct AvailableUpdate
{
    QString version;
    bool operator==(const AvailableUpdate&) const = default;
};

/// The background updater's state. Copy it and change fields to make the next one.
struct UpdateState
{
    UpdateStatus status = UpdateStatus::idle;
    /// The release being downloaded or ready; kept through later checks.
    std::optional<QString> targetVersion;
    /// Percent, 0 to 100; 100 once the download is complete.
    int downloadProgress = 0;
    /// End of the last check, or the moment the updater was built.
    std::optional<QDateTime> lastCheckedAt;
    /// The failure of the last check or download while the status is failed.
    AppErrorPtr error;

    bool operator==(const UpdateState&) const = default;
    /// "UpdateState(status: …, targetVersion: …, downloadProgress: …, lastCheckedAt: …, error: …)".
    QString toString() const;
};

} // namespace veskar::updater
