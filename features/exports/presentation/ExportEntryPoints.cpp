/*
 * Connects the results screens to the export dialog, the chart PNG and the crop images, reading
 * the notifiers it needs from the container. A chart export hands its notifier a function instead
 * of a finished picture: calling it waits, paints the widget and encodes the result, so the widget
 * has to stay visible until then. The response dialog gets a notifier of its own, while crops go
 * to the shared image notifier together with their categories and assignments.
 */
#include "features/exports/presentation/ExportEntryPoints.h"

#include "features/exports/ExportsWiring.h"

#include "shared/notices/NoticesWiring.h"
#include "shared/notices/presentation/NoticeOverlay.h"
#include "shared/theme/ThemeWiring.h"

#include <veskar/async/Sleep.h>
#include <veskar/di/Container.h>

#include <QBuffer>
#include <QPainter>
#include <QWindow>

namespace veskar::exports {

QImage renderWidgetTwice(QWidget* widget, const WidgetRenderer& render)
{
    if (!widget || !widget->isVisible() || widget->size().isEmpty())
        return {};
    // The native window handle is null until the top-level window has been created, so a widget
    // that was never shown ends here too.
    const QWindow* window = widget->window()->windowHandle();
    if (!window || !window->isExposed())
        return {};
    if (render)
        return render(*widget);
    // A 400 x 300 widget gets 800 x 600 pixels; the ratio of 2 keeps the painter in logical
    // coordinates, so the drawing fills the whole image. The fill is needed because a new QImage
    // holds uninitialised pixels.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return image;
}

namespace {

QCoro::Task<std::optional<QByteArray>> captureLater(QPointer<QWidget> widget, WidgetRenderer render)
{
    // Both arguments are taken by value and so live in the coroutine's frame during the sleep. The
    // widget may be destroyed meanwhile; the QPointer then reads null afterwards and the capture
    // ends with no picture.
    co_await async::sleep(std::chrono::milliseconds(kCaptureDelayMs));
    const QImage image = renderWidgetTwice(widget.data(), render);
    if (image.isNull())
        co_return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        co_return std::nullopt;
    co_return png;
}

} // namespace

ChartCapture captureWidgetPng(QPointer<QWidget> widget, WidgetRenderer render)
{
    // A plain lambda: the coroutine gets its own copy of the handle, whatever happens to this function object.
    return [widget, render] { return captureLater(widget, render); };
}

ResponseExportDialog* openResponseExportDialog(di::Container& container, QWidget* from, const QString& templateUid,
                                               const ExportPeriod& period,
                                               decltype(ResponseExportDialogServices::pickRange) pickRange)
{
    auto notifier = std::make_shared<ResponseExportNotifier>(container.read(prepareResponseExportProvider),
                                                             container.read(responseExportOperationsProvider),
                                                             container.read(notices::appNoticesProvider));
    ResponseExportDialogServices services;
    services.pickRange = std::move(pickRange);
    auto* dialog =
        new ResponseExportDialog(std::move(notifier), templateUid, period, services, from ? from->window() : nullptr);
    // The dialog deletes itself when closed, so a caller that keeps the returned pointer needs a
    // QPointer. open() returns at once, without waiting for the user.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is modal and covers the window's notices: "Dane zapisane: …" must show over it.
    notices::floatNoticeOverlay(dialog, container.read(notices::appNoticesProvider),
                                *container.read(theme::appThemeProvider));
    dialog->open();
    return dialog;
}

void exportChartPng(di::Container& container, const QString& chartDisplayName, const QString& questionTitle,
                    QWidget* chartView, WidgetRenderer render)
{
    auto notifier = container.read(chartExportProvider);
    notifier->exportChartAsPng(chartDisplayName, questionTitle, captureWidgetPng(chartView, std::move(render)));
}

void saveCropImage(di::Container& container, QList<ExportCrop> crops, QList<ExportCategory> categories,
                   QHash<QString, QSet<QString>> assignments, const QString& cropId)
{
    // The first crop with this id is saved, with the full list passed along; an unknown id saves
    // nothing.
    for (const ExportCrop& crop : crops) {
        if (crop.id == cropId) {
            container.read(imageExportProvider)->saveSingleImage(crops, categories, assignments, crop);
            return;
        }
    }
}

void saveAllCropImages(di::Container& container, QList<ExportCrop> crops, QList<ExportCategory> categories,
                       QHash<QString, QSet<QString>> assignments)
{
    container.read(imageExportProvider)->saveAllImages(categories, assignments, crops);
}

} // namespace veskar::exports
