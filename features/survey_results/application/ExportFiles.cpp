/*
 * Builds default names for exported files, settles the target path with the user and puts the
 * bytes in place in one step. The destination loop checks whether a path still needs its extension
 * and, if so, whether the completed name is taken. The writer uses POSIX calls on a temporary file
 * beside the target and reports the step that failed as a FileSystemException. The coroutine
 * version runs the same blocking code on a worker.
 */
#include "features/survey_results/application/ExportFiles.h"

#include <veskar/io/FileSystemException.h>
#include "core/Utils.h"

#include <plenko/Markup.h>

#include <veskar/async/Worker.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

namespace veskar::results {

namespace {

QString safeSegment(const QString& part)
{
    QString text = QString::fromStdString(plenko::stripMarkup(part.toStdString()));
    static const QString unsafe = QStringLiteral("<>:\"/\\|?*");
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!inSpace)
                out += QLatin1Char('_');
            inSpace = true;
            continue;
        }
        inSpace = false;
        out += unsafe.contains(c) ? QChar(QLatin1Char('_')) : c;
    }
    if (out.size() > 50) {
        qsizetype cut = 50;
        // Half a surrogate pair is no character: stop before it rather than write a broken name.
        if (out[cut - 1].isHighSurrogate())
            --cut;
        out.truncate(cut);
    }
    return out;
}

QString localTimeText(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    qint64 millis = micros / 1000;
    qint64 micro = micros % 1000;
    // Division rounds towards zero, so a time before the epoch leaves a negative rest: -1 µs gives
    // millis 0 and micro -1, corrected here to millis -1 and micro 999.
    if (micro < 0) {
        micro += 1000;
        --millis;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // Whole milliseconds keep three digits; otherwise three more follow directly, so 123 ms and 45
    // µs read "123045".
    if (micro != 0)
        text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    text.replace(QLatin1Char('.'), QLatin1Char('-'));
    return text;
}

// Takes the error number as an argument because later calls, such as close() and unlink(), may
// have overwritten errno by then.
[[noreturn]] void failWith(const char* what, const QString& path, int error)
{
    throw FileSystemException(
        QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error))), path);
}

} // namespace

QString exportFileName(const QString& extension, const QStringList& parts, std::chrono::system_clock::time_point now)
{
    QStringList segments;
    for (const QString& part : parts)
        segments << safeSegment(part);
    return segments.join(QLatin1Char('_')) + QLatin1Char('_') + localTimeText(now) + QLatin1Char('.') + extension;
}

QCoro::Task<std::optional<QString>> chooseExportDestination(SaveFileDialog& dialog, QString title, QString extension,
                                                            QString suggestedName)
{
    std::optional<QString> folder;
    const QString suffix = QLatin1Char('.') + extension;
    for (;;) {
        auto asking = dialog.getSaveFileName(title, suggestedName, folder, extension);
        const std::optional<QString> chosen = co_await std::move(asking);
        if (!chosen)
            co_return std::nullopt;
        // The dialog has already asked about overwriting exactly this path, so it is returned as
        // chosen, including the letter case of its extension.
        if (chosen->toLower().endsWith(suffix.toLower()))
            co_return chosen;
        const QString candidate = *chosen + suffix;
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to
        // count that name as taken.
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            co_return candidate;
        title = QStringLiteral("Plik ") + info.fileName()
                + QStringLiteral(" już istnieje — potwierdź zapis lub wybierz inną nazwę");
        // The name offered again already has its extension, so accepting it passes the suffix
        // check above after the dialog's own overwrite question.
        suggestedName = info.fileName();
        folder = info.absolutePath();
    }
}

void writeFileAtomicallyNow(const QString& targetPath, const QByteArray& bytes)
{
    // Staying in the target's directory keeps both names on one file system, which rename() needs.
    const QString temporary = targetPath + QLatin1Char('.') + generateUuid() + QStringLiteral(".tmp");
    const QByteArray tempName = QFile::encodeName(temporary);
    const QByteArray targetName = QFile::encodeName(targetPath);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        failWith("open", temporary, errno);
    int error = 0;
    const char* step = nullptr;
    qsizetype done = 0;
    // write() may take only part of the data, so the loop goes on from the bytes done; an
    // interrupted call is repeated, and a zero return counts as EIO rather than looping forever.
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            step = "write";
            break;
        }
        done += put;
    }
    // The data must reach the disk before the rename, or a crash could leave the target name on
    // incomplete contents.
    if (!step && ::fsync(fd) != 0) {
        error = errno;
        step = "fsync";
    }
    // Runs after a failed write too, to release the descriptor; its own error counts only when no
    // earlier step failed.
    if (::close(fd) != 0 && !step) {
        error = errno;
        step = "close";
    }
    if (!step && ::rename(tempName.constData(), targetName.constData()) != 0) {
        error = errno;
        step = "rename";
    }
    // The first failure is the one passed on; the clean-up's own failure would hide its cause.
    ::unlink(tempName.constData());
    if (step)
        failWith(step, step == std::string_view("rename") ? targetPath : temporary, error);
}

QCoro::Task<> writeFileAtomically(QString targetPath, QByteArray bytes)
{
    auto writing = async::runOnWorker([targetPath, bytes] { writeFileAtomicallyNow(targetPath, bytes); });
    co_await std::move(writing);
}

} // namespace veskar::results
