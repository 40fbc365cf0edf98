#pragma once

// The preview of the printing screen: the selected template's pages one at a time, paging and zoom.

#include "features/printing/application/PdfPreview.h"
#include "features/printing/application/PrintingNotifier.h"
#include "shared/theme/BusyWidgets.h"

#include <veskar/di/Container.h>

#include <QImage>
#include <QTransform>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace veskar::printing {

using theme::FlowLayout;
using theme::Spinner;

inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 4.0;

/// The view transform for zoom `z` (clamped to 1 … 4): about the origin when z is 1 or the box has
/// no size yet, else about the box's centre, so the content under the centre stays there.
QTransform zoomedTransform(const QTransform& current, double z, std::optional<QSizeF> box);
/// The largest axis scale of a transform.
double transformScale(const QTransform& transform);
/// "123%".
QString zoomText(double zoom);

/// The page on a white A4 sheet, zoomed and panned through a shared view transform.
class PreviewSheetView : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewSheetView(QWidget* parent = nullptr);
    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    void setViewTransform(const QTransform& transform);
    const QTransform& viewTransform() const { return m_transform; }

signals:
    void transformChanged(const QTransform& transform);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// Scales by `factor` about `at` (a point of the widget), within 1 … 4.
    void zoomAbout(double factor, QPointF at);

    QImage m_image;
    QTransform m_transform;
    std::optional<QPointF> m_dragFrom;
};

class PreviewArea : public QWidget
{
    Q_OBJECT
public:
    PreviewArea(di::Container& container, std::shared_ptr<PrintingNotifier> notifier, QWidget* parent = nullptr);

    int pageIndex() const { return m_pageIndex; }
    int shownIndex() const;
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    double zoom() const { return m_zoom; }
    /// Zooms to `z` through the transform, as the footer's buttons do.
    void setZoom(double z);

private:
    void render();
    void watchPages();
    void setTransform(const QTransform& transform);
    void retry();

    di::Container& m_container;
    std::shared_ptr<PrintingNotifier> m_notifier;
    std::optional<QByteArray> m_pdf;
    di::Subscription<PdfPreviewPages> m_pagesSubscription;
    QMetaObject::Connection m_pagesConnection;
    QList<QByteArray> m_pageBytes;
    QList<QImage> m_pages;
    int m_pageIndex = 0;
    int m_lastShown = -1;
    double m_zoom = 1.0;

    QStackedWidget* m_content = nullptr;
    Spinner* m_spinner = nullptr;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorMessage = nullptr;
    QPushButton* m_retry = nullptr;
    PreviewSheetView* m_sheet = nullptr;
    QLabel* m_hint = nullptr;
    QToolButton* m_previous = nullptr;
    QLabel* m_counter = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_zoomOut = nullptr;
    QToolButton* m_zoomValue = nullptr;
    QToolButton* m_zoomIn = nullptr;
};

} // namespace veskar::printing
