#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace veskar::updater {

class UpdateDownloadStream;

/// Follows one download stream until it ends, fails or stays silent too long, and then emits
/// `ended` once. The silence limit runs from `follow` and starts again with every progress event.
class DownloadWatch : public QObject
{
    Q_OBJECT
public:
    DownloadWatch(std::chrono::milliseconds silenceLimit, std::function<void(int)> onProgress);

    void follow(UpdateDownloadStream* stream);
    bool timedOut() const noexcept { return m_timedOut; }
    const std::optional<QString>& failure() const noexcept { return m_failure; }

signals:
    void ended();

private:
    void finish();

    QTimer m_silence;
    std::function<void(int)> m_onProgress;
    QMetaObject::Connection m_progress, m_completed, m_failed;
    bool m_ended = false;
    bool m_timedOut = false;
    std::optional<QString> m_failure;
};

} // namespace veskar::updater
