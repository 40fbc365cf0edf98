#pragma once

// Saving a chart report: the native save dialog, every chart rendered in turn on the UI thread, the
// PDF encoded on a worker, and the file replaced whole or not at all.

#include "features/chart_report/application/ChartPdfPorts.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace veskar::results {
class SaveFileDialog;
}

namespace veskar::chartreport {

/// Reads one font asset ("assets/fonts/Ubuntu-Bold.ttf"); throws when it is missing.
using FontAssetLoader = std::function<QByteArray(const QString& assetPath)>;

/// From the application's resources, else from the "fonts" folder beside the program's data.
QByteArray loadChartPdfFontAsset(const QString& assetPath);

class FilePickerChartPdfOperations : public ChartPdfOperations
{
public:
    FilePickerChartPdfOperations(std::shared_ptr<ChartPdfChartRenderer> renderer,
                                 std::shared_ptr<results::SaveFileDialog> dialog,
                                 FontAssetLoader loadFont = &loadChartPdfFontAsset);

    QCoro::Task<Result<std::optional<QString>>> chooseDestination(QString defaultFileName) override;
    QCoro::Task<Result<>> save(QString path, ChartPdfDocument document) override;

private:
    std::shared_ptr<ChartPdfChartRenderer> m_renderer;
    std::shared_ptr<results::SaveFileDialog> m_dialog;
    FontAssetLoader m_loadFont;
};

} // namespace veskar::chartreport
