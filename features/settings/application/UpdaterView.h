#pragma once

#include "shared/updater/domain/UpdateState.h"

#include <QObject>

#include <memory>

namespace veskar::updater {
class UpdateNotifier;
}

namespace veskar::settings {

/// The background updater as the updates tab drives it.
class UpdaterView : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual updater::UpdateState state() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void restartNow() = 0;

signals:
    void changed();
};

/// The application's background updater.
class UpdateNotifierView : public UpdaterView
{
    Q_OBJECT
public:
    explicit UpdateNotifierView(std::shared_ptr<updater::UpdateNotifier> notifier, QObject* parent = nullptr);

    updater::UpdateState state() const override;
    /// Started without waiting: the updater keeps its outcome in its state.
    void checkForUpdates() override;
    void restartNow() override;

private:
    std::shared_ptr<updater::UpdateNotifier> m_notifier;
};

} // namespace veskar::settings
