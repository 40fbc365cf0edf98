/*
 * Decodes logo bytes and shows them in two places: a preview of fixed height that reports left
 * clicks, and a modal dialog around a view that pans and zooms. Both decode with QImage::fromData
 * and show a text when the result is null. In the zoom view the wheel changes m_zoom through
 * setZoom(), and applyTransform() multiplies it by a fit factor that is worked out again on each
 * resize. A tap in that view closes the dialog through accept().
 */
#include "features/settings/presentation/LogoViews.h"

#include "shared/icons/MaterialIcons.h"

#include <QGraphicsPixmapItem>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace veskar::settings {

namespace {

QLabel* lightLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

LogoPreview::LogoPreview(QWidget* parent)
    : QWidget(parent)
    , m_empty(new QLabel(QStringLiteral("Brak logo"), this))
    , m_hint(new QLabel(QStringLiteral("Kliknij, aby powiększyć"), this))
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    m_hint->setProperty("textStyle", QStringLiteral("labelSmall"));
    auto* grid = new QGridLayout(this);
    // Both labels share cell 0,0, so they lie over the painted logo and the hint takes no height
    // from it.
    grid->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    grid->addWidget(m_hint, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    m_empty->hide();
}

void LogoPreview::setLogo(const QByteArray& bytes)
{
    // The null check lets a first call with empty bytes through: they equal the initial m_bytes,
    // yet the placeholder still has to be shown. Equal bytes that did decode are not decoded
    // again.
    if (bytes == m_bytes && !m_image.isNull())
        return;
    m_bytes = bytes;
    m_image = QImage::fromData(bytes);
    m_empty->setVisible(m_image.isNull());
    update();
}

void LogoPreview::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // scaled() also enlarges, so a small logo fills the box in one direction. In a widget of 600 ×
    // 190 a 1500 × 300 logo becomes 600 × 120 and is drawn 35 pixels from the top.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_image);
}

void LogoPreview::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the box drops the click, so a press can be abandoned by moving away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

LogoZoomView::LogoZoomView(const QImage& image, QWidget* parent)
    : QGraphicsView(parent)
{
    auto* scene = new QGraphicsScene(this);
    scene->addPixmap(QPixmap::fromImage(image))->setTransformationMode(Qt::SmoothTransformation);
    setScene(scene);
    m_imageSize = image.size();
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Hand dragging still scrolls with the bars hidden. Bars that came and went with the zoom
    // would resize the viewport and so change the fit factor.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setFrameShape(QFrame::NoFrame);
    // The brush and the viewport both stay unfilled so that the dialog's backdrop shows around the
    // logo.
    setBackgroundBrush(Qt::transparent);
    viewport()->setAutoFillBackground(false);
}

void LogoZoomView::setZoom(double zoom)
{
    // At a limit, further wheel steps give the same clamped value and return without touching the
    // transform.
    const double clamped = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (clamped == m_zoom)
        return;
    m_zoom = clamped;
    applyTransform();
}

void LogoZoomView::applyTransform()
{
    // Zoom 1 is the logo fitted into the view, never enlarged beyond its own size.
    const QSizeF area = viewport()->size();
    double fit = 1.0;
    // The size checks prevent a division by zero. A 1500 × 300 logo in a 750 × 600 viewport gives
    // min(0.5, 2, 1) = 0.5, so zoom 2 shows it at its own size.
    if (!m_imageSize.isEmpty() && !area.isEmpty())
        fit = std::min({area.width() / m_imageSize.width(), area.height() / m_imageSize.height(), 1.0});
    setTransform(QTransform::fromScale(fit * m_zoom, fit * m_zoom));
}

void LogoZoomView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // m_zoom is kept, so the logo holds its size relative to the new fit.
    applyTransform();
}

void LogoZoomView::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch is 120 units and multiplies the zoom by 1.2; finer devices give
    // fractional steps. Powers make one notch back undo one notch forward, except where the clamp
    // cut in.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(m_zoom * std::pow(1.2, steps));
    event->accept();
}

void LogoZoomView::mousePressEvent(QMouseEvent* event)
{
    m_pressPos = event->position().toPoint();
    QGraphicsView::mousePressEvent(event);
}

void LogoZoomView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class has to see the release as well, or its hand drag would not end.
    QGraphicsView::mouseReleaseEvent(event);
    // A drag pans; only a click that stayed in place closes the view.
    if (event->button() == Qt::LeftButton && (event->position().toPoint() - m_pressPos).manhattanLength() < 4)
        emit tapped();
}

FullScreenLogoDialog::FullScreenLogoDialog(const QByteArray& logo, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    // Needed for the partly transparent fill in paintEvent() to let the window underneath show
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);

    auto* close = new QToolButton(this);
    // White on the dark backdrop.
    close->setIcon(icons::icon(u"close", Qt::white));
    close->setIconSize(QSize(24, 24));
    close->setToolTip(QStringLiteral("Zamknij"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);

    const QImage image = QImage::fromData(logo);
    // Bytes that cannot be decoded leave m_view null; the dialog then shows the message and is
    // closed with the button or Escape.
    if (image.isNull()) {
        auto* failed = lightLabel(QStringLiteral("Nie udało się załadować logo"), this);
        layout->addWidget(failed, 1, Qt::AlignCenter);
    } else {
        m_view = new LogoZoomView(image, this);
        connect(m_view, &LogoZoomView::tapped, this, &QDialog::accept);
        layout->addWidget(m_view, 1);
    }
    auto* hint = lightLabel(QStringLiteral("Powiększ/Pomniejsz - Kliknij, aby zamknąć"), this);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
}

void FullScreenLogoDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 230)); // 90 % opaque backdrop
}

void FullScreenLogoDialog::showEvent(QShowEvent* event)
{
    // Taken at show time, so the dialog matches the window's current place and size; without a
    // parent it keeps its own geometry.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr)
        setGeometry(window->geometry());
    QDialog::showEvent(event);
}

} // namespace veskar::settings
