#pragma once

#include "shared/updater/application/UpdateGateway.h"

#include <QCoroSignal>
#include <QObject>

#include <vector>

namespace veskar::updater::testing {

/// Holds a fake call until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

/// Answers with the results the test set; a held call waits for its gate. Results are returned as
/// copies: QCoro 0.8's co_return moves out of any non-const lvalue, members included.
class FakeUpdateGateway : public UpdateGateway
{
public:
    QCoro::Task<Result<bool>> isUpdateAvailable() override { co_return Result<bool>(false); }

    QCoro::Task<Result<std::optional<AvailableUpdate>>> getLatestUpdateInfo() override
    {
        ++checks;
        if (onCheck)
            onCheck();
        if (holdCheck) {
            auto waiting = qCoro(&checkGate, &Gate::opened);
            co_await waiting;
        }
        co_return Result<std::optional<AvailableUpdate>>(latest);
    }

    QCoro::Task<Result<void>> downloadUpdates(std::function<void(int)> onProgress) override
    {
        ++downloads;
        for (int percent : progress)
            onProgress(percent);
        if (holdDownload) {
            auto waiting = qCoro(&downloadGate, &Gate::opened);
            co_await waiting;
        }
        co_return Result<void>(downloadResult);
    }

    QCoro::Task<Result<void>> updateAndRestart() override
    {
        ++restarts;
        co_return Result<void>(restartResult);
    }

    Result<std::optional<AvailableUpdate>> latest = std::optional<AvailableUpdate>();
    std::vector<int> progress;
    Result<void> downloadResult;
    Result<void> restartResult;
    bool holdCheck = false;
    bool holdDownload = false;
    Gate checkGate;
    Gate downloadGate;
    std::function<void()> onCheck;
    int checks = 0;
    int downloads = 0;
    int restarts = 0;
};

} // namespace veskar::updater::testing
