#pragma once

#include "core/AppError.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace veskar::settings {

/// What the updates tab shows of the background updater, field for field its state.
struct UpdaterSnapshot
{
    enum class Status { idle, checking, downloading, restartPending, upToDate, failed };

    Status status = Status::idle;
    std::optional<QString> targetVersion;
    int downloadProgress = 0;
    std::optional<QDateTime> lastCheckedAt;
    AppErrorPtr error;

    bool operator==(const UpdaterSnapshot&) const = default;
};

/// The background updater as the updates tab drives it.
class UpdaterView : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual UpdaterSnapshot snapshot() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void restartNow() = 0;

signals:
    void changed();
};

/// The updater of a build without self-update (Linux): idle for good, never checked, and the two
/// actions change nothing.
class InactiveUpdaterView : public UpdaterView
{
    Q_OBJECT
public:
    using UpdaterView::UpdaterView;

    UpdaterSnapshot snapshot() const override { return {}; }
    void checkForUpdates() override {}
    void restartNow() override {}
};

} // namespace veskar::settings
