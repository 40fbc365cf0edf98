#include "features/survey_results/presentation/QtSaveFileDialog.h"

#include <QCoroSignal>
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
    QPointer<QFileDialog> dialog = new QFileDialog(m_parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setDefaultSuffix(QString());
    dialog->setNameFilter(QStringLiteral("*.") + extension);
    if (initialFolder)
        dialog->setDirectory(*initialFolder);
    dialog->selectFile(suggestedName);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace veskar::results
