/*
 * Shows a QFileDialog in save mode and hands the picked path back through a coroutine. open()
 * returns at once, so the coroutine waits at the co_await while the event loop keeps running. An
 * empty file list becomes nullopt, and otherwise the first entry is the result.
 */
#include "features/survey_results/presentation/QtSaveFileDialog.h"

#include "shared/dialogs/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace veskar::results {

QtSaveFileDialog::QtSaveFileDialog(QWidget* parent)
    : m_parent(parent)
{
}

QCoro::Task<std::optional<QString>> QtSaveFileDialog::getSaveFileName(QString title, QString suggestedName,
                                                                      std::optional<QString> initialFolder,
                                                                      QString extension)
{
    // The QPointer reads as null once the given parent is destroyed, and the dialog then attaches
    // to the active window.
    QWidget* parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setDefaultSuffix(QString());
    dialog->setNameFilter(QStringLiteral("*.") + extension);
    dialog->setDirectory(initialFolder.value_or(dialogs::startFolder()));
    dialog->selectFile(suggestedName);
    dialog->open();
    auto choosing = dialogs::chosenFiles(dialog);
    const QStringList files = co_await std::move(choosing);
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace veskar::results
