#pragma once

// What the results screens call to export: the response export dialog, the PNG of a chart as shown,
// and the crops of an open question.

#include "features/exports/application/PictureExportNotifiers.h"
#include "features/exports/presentation/ResponseExportDialog.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace veskar::di {
class Container;
}

namespace veskar::exports {

/// How long a capture waits for the chart to finish its frame.
constexpr int kCaptureDelayMs = 100;

/// Paints a widget into an image of twice its logical size at pixel ratio 2.
using WidgetRenderer = std::function<QImage(QWidget& widget)>;

/// The widget rendered by `render` (by default into an image twice its logical size at pixel ratio 2,
/// not grab(), which follows the screen); a null image when the widget is gone, hidden or its window is
/// not exposed.
QImage renderWidgetTwice(QWidget* widget, const WidgetRenderer& render = {});
/// After the capture delay, the PNG of renderWidgetTwice; none when it gives a null image.
ChartCapture captureWidgetPng(QPointer<QWidget> widget, WidgetRenderer render = {});

/// Opens the response export dialog over `from` (modal; a click outside does not close it).
ResponseExportDialog* openResponseExportDialog(di::Container& container, QWidget* from, const QString& templateUid,
                                               const ExportPeriod& period,
                                               decltype(ResponseExportDialogServices::pickRange) pickRange = {});
void exportChartPng(di::Container& container, const QString& chartDisplayName, const QString& questionTitle,
                    QWidget* chartView, WidgetRenderer render = {});
void saveCropImage(di::Container& container, QList<ExportCrop> crops, QList<ExportCategory> categories,
                   QHash<QString, QSet<QString>> assignments, const QString& cropId);
void saveAllCropImages(di::Container& container, QList<ExportCrop> crops, QList<ExportCategory> categories,
                       QHash<QString, QSet<QString>> assignments);

} // namespace veskar::exports
