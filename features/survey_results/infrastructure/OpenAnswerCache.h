#pragma once

// The local cache of stored page images and open-answer crops, valid for 12 hours after a file was
// written. One private folder per signed-in user (0700, files 0600); only canonical lower-case UUIDs
// become file names; no symbolic link is followed; files are written to a temporary name and renamed,
// so a reader never sees half a file. Expired files are swept at the first use in a run.
// Every operation is safe to call from worker threads; none of them fails (a fault is a miss).

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace veskar::results {

class OpenAnswerCache
{
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::chrono::hours kLifetime{12};

    /// `root` is the "open_answer_cache" folder; a user's files go to root/<user id>/.
    OpenAnswerCache(QString root, Clock clock = {});

    /// The folder under the system's cache location.
    static QString defaultRoot();

    /// Bytes of a valid file; an expired one is deleted. None for a key that is not "<prefix><uuid>".
    std::optional<QByteArray> read(const QString& userId, const QString& key) const;
    void write(const QString& userId, const QString& key, const QByteArray& bytes) const;
    void remove(const QString& userId, const QString& key) const;

    /// "crop_" or "scan_page_" followed by a canonical lower-case UUID; a user id is a bare UUID.
    static bool isCacheableKey(const QString& key);
    static bool isCanonicalUuid(const QString& text);

    /// Where a key's file lies (for tests).
    QString filePath(const QString& userId, const QString& key) const;

private:
    std::optional<QString> userFolder(const QString& userId, bool create) const;
    void sweepOnce(const QString& folder) const;
    std::chrono::system_clock::time_point now() const;

    QString m_root;
    Clock m_clock;
};

} // namespace veskar::results
