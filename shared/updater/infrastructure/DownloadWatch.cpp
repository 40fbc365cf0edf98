/*
 * Reduces a stream's signals and a silence timer to a single end signal. Whichever of completion,
 * failure or timeout comes first records its outcome, then finish shuts off the others.
 */
#include "shared/updater/infrastructure/DownloadWatch.h"

#include "shared/updater/infrastructure/UpdateFramework.h"

namespace veskar::updater {

DownloadWatch::DownloadWatch(std::chrono::milliseconds silenceLimit, std::function<void(int)> onProgress)
    : m_onProgress(std::move(onProgress))
{
    m_silence.setSingleShot(true);
    m_silence.setInterval(silenceLimit);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        // Set before finish, because ended is emitted from there and its listener reads the
        // outcome.
        m_timedOut = true;
        finish();
    });
}

void DownloadWatch::follow(UpdateDownloadStream* stream)
{
    m_progress = connect(stream, &UpdateDownloadStream::progressed, this, [this](int percent) {
        // Starting a running timer restarts its full interval.
        m_silence.start();
        if (m_onProgress)
            m_onProgress(percent);
    });
    m_completed = connect(stream, &UpdateDownloadStream::completed, this, &DownloadWatch::finish);
    m_failed = connect(stream, &UpdateDownloadStream::failed, this, [this](const QString& message) {
        m_failure = message;
        finish();
    });
    m_silence.start();
}

void DownloadWatch::finish()
{
    // Later calls return here, so ended cannot be emitted twice.
    if (m_ended)
        return;
    m_ended = true;
    m_silence.stop();
    disconnect(m_progress);
    disconnect(m_completed);
    disconnect(m_failed);
    emit ended();
}

} // namespace veskar::updater
