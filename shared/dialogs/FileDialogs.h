#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QDialog;
class QFileDialog;

namespace veskar::dialogs {

/// Waits until `dialog` is finished and returns its result code, or QDialog::Rejected when the dialog
/// is destroyed unfinished. The wait resumes through an object of its own: QCoro's signal wait is a
/// queued connection tied to the sender, and a dialog deleted on close takes that pending resumption
/// with it, so the waiting coroutine would never resume. Delete-on-close is switched off so that the
/// dialog's answers can still be read after the wait; the caller deletes the dialog (deleteLater).
QCoro::Task<int> finished(QDialog* dialog);

/// Waits for an opened file dialog and returns what the user chose (empty when cancelled or closed),
/// remembering its folder for the next dialog; the dialog is deleted afterwards.
QCoro::Task<QStringList> chosenFiles(QFileDialog* dialog);

/// The folder a file dialog opens in: the last folder the user chose in a file dialog during this run,
/// else the user's documents folder, else the home folder. Never the program's working folder.
QString startFolder();

/// Remembers where the user chose `path` (a file: its folder; a folder: itself) for the next dialog.
void rememberChoice(const QString& path);

} // namespace veskar::dialogs
