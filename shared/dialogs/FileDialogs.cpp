/*
 * Lets coroutines await Qt dialogs and keeps the folder the next file dialog should open in.
 * chosenFiles awaits finished, reads the selection, schedules the dialog's deletion and hands the
 * first path to rememberChoice; startFolder reads that folder back. The folder is a function-local
 * static without a lock, so calls belong on the GUI thread.
 */
#include "shared/dialogs/FileDialogs.h"

#include <QCoroSignal>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <memory>

namespace veskar::dialogs {

namespace {

/// Passes the dialog's end on from an object the waiting coroutine owns.
class FinishRelay : public QObject
{
    Q_OBJECT
signals:
    void ended(int result);
};

QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QCoro::Task<int> finished(QDialog* dialog)
{
    if (dialog == nullptr)
        co_return QDialog::Rejected;
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto relay = std::make_unique<FinishRelay>();
    FinishRelay* raw = relay.get();
    QObject::connect(dialog, &QDialog::finished, raw, &FinishRelay::ended);
    // With raw as context this link ends with the relay, so deleting the dialog after the wait
    // emits nothing.
    QObject::connect(dialog, &QObject::destroyed, raw, [raw] { emit raw->ended(QDialog::Rejected); });
    auto waiting = qCoro(raw, &FinishRelay::ended);
    const int result = co_await std::move(waiting);
    co_return result;
}

QCoro::Task<QStringList> chosenFiles(QFileDialog* dialog)
{
    QPointer<QFileDialog> guarded = dialog;
    auto waiting = finished(dialog);
    const int result = co_await std::move(waiting);
    // guarded is null if the dialog was destroyed during the wait.
    const QStringList files = guarded && result == QDialog::Accepted ? guarded->selectedFiles() : QStringList();
    if (guarded)
        guarded->deleteLater();
    if (!files.isEmpty())
        rememberChoice(files.first());
    co_return files;
}

QString startFolder()
{
    // The remembered folder may have been removed since, so it is checked again.
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void rememberChoice(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A path that does not exist yet counts as a file: /a/b.pdf stores /a.
    lastFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace veskar::dialogs

#include "FileDialogs.moc"
