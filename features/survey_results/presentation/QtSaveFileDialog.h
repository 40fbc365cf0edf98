#pragma once

#include "features/survey_results/application/ExportFiles.h"

#include <QPointer>
#include <QWidget>

namespace veskar::results {

/// The save dialog of the platform: filtered to one extension, asks before overwriting, adds no suffix.
/// Shown window-modal over `parent` without a nested event loop.
class QtSaveFileDialog final : public SaveFileDialog
{
public:
    explicit QtSaveFileDialog(QWidget* parent = nullptr);
    QCoro::Task<std::optional<QString>> getSaveFileName(QString title, QString suggestedName,
                                                        std::optional<QString> initialFolder,
                                                        QString extension) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace veskar::results
