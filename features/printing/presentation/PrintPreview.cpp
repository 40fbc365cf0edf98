/*
 * Shows a PDF as page images that can be zoomed, dragged and leafed through. The sheet view paints
 * one page and turns wheel, pinch and drag input into a proposed transform, which it emits instead
 * of applying. PreviewArea receives it in setTransform, the one place that hands a transform to
 * the sheet and updates the zoom controls. Its render reads the notifier's PDF, subscribes to the
 * page images made from those bytes, and picks the spinner, error, sheet or hint. Identity of byte
 * buffers decides whether anything has to be reloaded or decoded again.
 */
#include "features/printing/presentation/PrintPreview.h"

#include "features/printing/presentation/PrintWidgets.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QGestureEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace veskar::printing {

namespace {

// Height divided by width of a portrait A4 sheet, 297 / 210.
constexpr double kA4Ratio = 1.4142;
constexpr int kImageMargin = 16;
// Also leaves room for the shadow, which reaches at most 8 units below the sheet.
constexpr int kSheetPadding = 12;

// Compares addresses, not contents. Copies of a QByteArray share one buffer, so an unchanged PDF
// is recognised without reading it; equal bytes in another buffer count as different. The side
// that is kept holds a reference to its buffer, so that address cannot be reused for a new PDF
// meanwhile.
bool sameBuffer(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->constData() == b->constData();
}

// The error must not be null, since rethrowing a null exception_ptr is undefined; render calls
// this only when pagesError is set.
QString displayMessageOf(const std::exception_ptr& error, const QString& otherwise)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& appError) {
        return appError.displayMessage();
    } catch (...) {
        return otherwise;
    }
}

} // namespace

// Scales to z, clamped to the limits, while the content at the centre of the box stays in place.
// At the minimum, or without a usable box, the result is a plain scale from the origin and any pan
// is dropped.
QTransform zoomedTransform(const QTransform& current, double z, std::optional<QSizeF> box)
{
    z = std::clamp(z, kMinZoom, kMaxZoom);
    if (z == kMinZoom || !box || box->isEmpty())
        return QTransform::fromScale(z, z);
    const double w = box->width();
    const double h = box->height();
    const double s = transformScale(current);
    // Takes the offset relative to the centre and stretches it by z / s. For w = 400, scale 1, dx
    // = 0 and z = 2 this gives 200 - 200 * 2 = -200, and the content point 200 still lands on 200
    // * 2 - 200 = 200.
    const double tx = w / 2 + (current.dx() - w / 2) * z / s;
    const double ty = h / 2 + (current.dy() - h / 2) * z / s;
    return QTransform(z, 0, 0, z, tx, ty);
}

// Length of the longer of the two mapped unit vectors; translation plays no part. For a uniform
// scale of 2 both lengths are 2.
double transformScale(const QTransform& t)
{
    return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

QString zoomText(double zoom)
{
    return QString::number(std::lround(zoom * 100)) + QLatin1Char('%');
}

// ---- Spinner

// ---- PreviewSheetView

PreviewSheetView::PreviewSheetView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("previewSheet"));
    setMinimumSize(120, 160);
    // Touch events and the pinch grab are both requested here so that touch screen pinches arrive
    // in event() as gesture events.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
}

void PreviewSheetView::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

// Does not emit transformChanged, so PreviewArea::setTransform can call it from that signal
// without a loop.
void PreviewSheetView::setViewTransform(const QTransform& transform)
{
    m_transform = transform;
    update();
}

void PreviewSheetView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Set on the painter before anything is drawn, so sheet, shadow and image zoom and move
    // together; the geometry below is in untransformed widget coordinates.
    painter.setTransform(m_transform);

    const QRectF box = QRectF(rect()).adjusted(kSheetPadding, kSheetPadding, -kSheetPadding, -kSheetPadding);
    double width = box.width();
    double height = width * kA4Ratio;
    // The sheet takes the full width unless that makes it too tall. A box of 400 by 300 would need
    // a height of about 566, so the height becomes 300 and the width about 212.
    if (height > box.height()) {
        height = box.height();
        width = height / kA4Ratio;
    }
    const QRectF sheet(box.center().x() - width / 2, box.center().y() - height / 2, width, height);

    // Six faint layers, each one unit larger than the last and all shifted down by 2, overlap most
    // near the sheet, so the shadow fades outwards.
    for (int i = 1; i <= 6; ++i) {
        QColor shadow(0, 0, 0, 10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(sheet.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
    }
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(sheet, 8, 8);

    // Without an image the blank white sheet remains.
    if (m_image.isNull())
        return;
    const QRectF inner = sheet.adjusted(kImageMargin, kImageMargin, -kImageMargin, -kImageMargin);
    // Scaled to fit inside the margins with its own proportions, then centred, so a page that is
    // not A4 is not distorted.
    QSizeF fitted = QSizeF(m_image.size()).scaled(inner.size(), Qt::KeepAspectRatio);
    const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    painter.drawImage(target, m_image);
}

// Proposes a zoom that keeps the point under the cursor or fingers in place. The clamped target
// divided by the current scale gives the factor really used, so at the upper limit zooming in
// further yields 1 and nothing moves.
void PreviewSheetView::zoomAbout(double factor, QPointF at)
{
    const double current = transformScale(m_transform);
    const double wanted = std::clamp(current * factor, kMinZoom, kMaxZoom);
    QTransform about;
    about.translate(at.x(), at.y());
    about.scale(wanted / current, wanted / current);
    about.translate(-at.x(), -at.y());
    // QTransform products apply the left operand first, so the zoom acts on the already
    // transformed sheet and at is in widget coordinates. Arriving at the minimum emits the
    // identity, which also drops the pan.
    emit transformChanged(wanted == kMinZoom ? QTransform() : m_transform * about);
}

void PreviewSheetView::wheelEvent(QWheelEvent* event)
{
    // The power makes steps reversible: a usual wheel notch of 120 gives a factor of about 1.2,
    // and -120 gives its inverse.
    zoomAbout(std::pow(1.0015, event->angleDelta().y()), event->position());
    event->accept();
}

bool PreviewSheetView::event(QEvent* event)
{
    // Touchpads send native zoom gestures, each with the change of scale since the previous one;
    // touch screens pinch through the gesture framework.
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The value is an increment, so 0.1 means a factor of 1.1.
            zoomAbout(1 + gesture->value(), gesture->position());
            return true;
        }
        if (gesture->gestureType() == Qt::BeginNativeGesture || gesture->gestureType() == Qt::EndNativeGesture)
            return true;
    } else if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomAbout(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            // Accepted even when the scale did not change, so the pinch keeps being delivered to
            // this widget.
            gestures->accept(pinch);
            return true;
        }
    }
    // The rest must go on to the base class, which dispatches paint, wheel and mouse events to
    // their handlers.
    return QWidget::event(event);
}

void PreviewSheetView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragFrom = event->position();
}

void PreviewSheetView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragFrom)
        return;
    // The start point advances with each move, so delta is the step since the last event. The
    // translation is applied after the zoom: 10 pixels of mouse travel move the sheet 10 pixels at
    // any scale.
    const QPointF delta = event->position() - *m_dragFrom;
    m_dragFrom = event->position();
    emit transformChanged(m_transform * QTransform::fromTranslate(delta.x(), delta.y()));
}

void PreviewSheetView::mouseReleaseEvent(QMouseEvent*)
{
    m_dragFrom.reset();
}

// ---- PreviewArea

PreviewArea::PreviewArea(di::Container& container, std::shared_ptr<PrintingNotifier> notifier, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_notifier(std::move(notifier))
{
    const auto& colors = theme::StudioAppTheme::colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("previewBox"));
    frame->setStyleSheet(
        QStringLiteral("#previewBox { background: %1; border-radius: 12px; }").arg(colors.surfaceContainerLow.name()));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(frame);
    frameLayout->addWidget(m_content);
    column->addWidget(frame, 1);

    auto* spinnerPage = new QWidget(m_content);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    m_spinner = new Spinner(32, spinnerPage);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // Has to be the first page added, because render selects the spinner by index 0.
    m_content->addWidget(spinnerPage);

    m_errorBox = new QWidget(m_content);
    auto* errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->addStretch();
    auto* errorTitle =
        plainLabel(QStringLiteral("Nie udało się wczytać podglądu"), theme::TextRole::titleSmall, m_errorBox);
    errorTitle->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorTitle);
    m_errorMessage = plainLabel({}, theme::TextRole::bodySmall, m_errorBox);
    m_errorMessage->setObjectName(QStringLiteral("previewErrorMessage"));
    m_errorMessage->setAlignment(Qt::AlignCenter);
    m_errorMessage->setWordWrap(true);
    errorLayout->addWidget(m_errorMessage);
    m_retry = new QPushButton(QStringLiteral("Spróbuj ponownie"), m_errorBox);
    m_retry->setObjectName(QStringLiteral("previewRetry"));
    m_retry->setProperty("variant", QStringLiteral("outlined"));
    errorLayout->addWidget(m_retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    m_content->addWidget(m_errorBox);

    m_sheet = new PreviewSheetView(m_content);
    m_content->addWidget(m_sheet);

    m_hint = plainLabel({}, theme::TextRole::bodyMedium, m_content);
    m_hint->setObjectName(QStringLiteral("previewHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_content->addWidget(m_hint);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch();
    m_previous = footerButton(QStringLiteral("Poprzednia"), QStringLiteral("chevron_left"), this);
    m_previous->setObjectName(QStringLiteral("previousPage"));
    m_counter = plainLabel({}, theme::TextRole::labelLarge, this);
    m_counter->setObjectName(QStringLiteral("pageCounter"));
    m_next = footerButton(QStringLiteral("Następna"), QStringLiteral("chevron_right"), this);
    m_next->setObjectName(QStringLiteral("nextPage"));
    m_next->setLayoutDirection(Qt::RightToLeft); // the chevron after the text
    m_zoomOut = footerButton({}, QStringLiteral("remove"), this);
    m_zoomOut->setObjectName(QStringLiteral("zoomOut"));
    m_zoomOut->setToolTip(QStringLiteral("Pomniejsz"));
    m_zoomValue = footerButton(QStringLiteral("100%"), {}, this);
    m_zoomValue->setObjectName(QStringLiteral("zoomValue"));
    m_zoomValue->setToolTip(QStringLiteral("Przywróć rozmiar"));
    m_zoomIn = footerButton({}, QStringLiteral("add"), this);
    m_zoomIn->setObjectName(QStringLiteral("zoomIn"));
    m_zoomIn->setToolTip(QStringLiteral("Powiększ"));
    for (QWidget* w :
         {static_cast<QWidget*>(m_previous), static_cast<QWidget*>(m_counter), static_cast<QWidget*>(m_next),
          static_cast<QWidget*>(m_zoomOut), static_cast<QWidget*>(m_zoomValue), static_cast<QWidget*>(m_zoomIn)})
        footer->addWidget(w);
    footer->addStretch();
    column->addLayout(footer);

    // Steps from the clamped index, not the stored one: with 7 stored and only 3 pages, page index
    // 2 is shown and this leads to 1.
    connect(m_previous, &QToolButton::clicked, this, [this] {
        m_pageIndex = shownIndex() - 1;
        render();
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        m_pageIndex = shownIndex() + 1;
        render();
    });
    // The steps need no bounds of their own, as zoomedTransform clamps the result.
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { setZoom(m_zoom - 0.25); });
    connect(m_zoomValue, &QToolButton::clicked, this, [this] { setZoom(1.0); });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { setZoom(m_zoom + 0.25); });
    // Closes the loop of user input: the sheet proposes a transform, and setTransform gives it
    // back to the sheet and updates the controls.
    connect(m_sheet, &PreviewSheetView::transformChanged, this, &PreviewArea::setTransform);
    connect(m_retry, &QPushButton::clicked, this, &PreviewArea::retry);
    connect(m_notifier.get(), &PrintingNotifier::changed, this, &PreviewArea::render);
    render();
}

// Clamped on reading, so a stored index may lie outside the pages for a while. No pages is a
// separate case because std::clamp needs a lower bound that does not exceed the upper one.
int PreviewArea::shownIndex() const
{
    return m_pages.isEmpty() ? 0 : std::clamp(m_pageIndex, 0, pageCount() - 1);
}

void PreviewArea::setZoom(double z)
{
    // A hidden or empty sheet offers no centre to zoom about, so no box is passed and
    // zoomedTransform falls back to a plain scale.
    const std::optional<QSizeF> box = m_sheet->isVisible() && !m_sheet->size().isEmpty()
                                          ? std::optional<QSizeF>(QSizeF(m_sheet->size()))
                                          : std::nullopt;
    setTransform(zoomedTransform(m_sheet->viewTransform(), z, box));
}

void PreviewArea::setTransform(const QTransform& transform)
{
    m_sheet->setViewTransform(transform);
    m_zoom = transformScale(transform);
    const bool hasPages = !m_pages.isEmpty();
    m_zoomValue->setText(zoomText(m_zoom));
    // The limits 1.01 and 3.99 leave a margin for rounding in the computed scale; at exactly 1
    // zooming out is disabled.
    setEnabledFaded(m_zoomOut, hasPages && m_zoom > 1.01);
    setEnabledFaded(m_zoomValue, hasPages);
    setEnabledFaded(m_zoomIn, hasPages && m_zoom < 3.99);
}

// Drops everything that belongs to the previous PDF before looking at the new one, so a removed
// PDF leaves no old pages behind. The new subscription is keyed by the bytes themselves.
void PreviewArea::watchPages()
{
    disconnect(m_pagesConnection);
    m_pagesSubscription.reset();
    m_pageBytes.clear();
    m_pages.clear();
    if (!m_pdf)
        return;
    // Follows the holder the subscription currently returns. A failing get() is ignored here
    // because render calls it again and turns the exception into the error box.
    const auto connectPages = [this] {
        disconnect(m_pagesConnection);
        try {
            const auto pages = m_pagesSubscription.get();
            m_pagesConnection = connect(pages.get(), &di::AsyncStateHolder::changed, this, &PreviewArea::render);
        } catch (...) {
        }
    };
    m_pagesSubscription = m_container.watch(pdfPreviewProvider(PdfBytesKey{*m_pdf}), this, [this, connectPages] {
        connectPages();
        render();
    });
    // Only possible after the assignment above, since the lambda reads m_pagesSubscription.
    connectPages();
}

// A failed PDF load is retried first, as the pages are made from its bytes. Only when the PDF
// itself is fine are the pages built anew; with neither an error nor a PDF nothing happens.
void PreviewArea::retry()
{
    if (m_notifier->state().pdfError) {
        (void)m_notifier->reloadPdf();
        return;
    }
    if (m_pdf)
        m_container.invalidate(pdfPreviewProvider(PdfBytesKey{*m_pdf}));
}

void PreviewArea::render()
{
    const PrintingState& state = m_notifier->state();
    const bool pdfChanged = !sameBuffer(state.pdfData, m_pdf);
    if (pdfChanged) {
        m_pdf = state.pdfData;
        m_pageIndex = 0;
        // Must run before the subscription is read below, or the old PDF's pages would be shown
        // for the new one.
        watchPages();
    }

    bool pagesLoading = false;
    std::exception_ptr pagesError;
    if (m_pagesSubscription) {
        try {
            const auto pages = m_pagesSubscription.get();
            const auto& value = pages->state();
            pagesLoading = value.isLoading();
            pagesError = value.error();
            const QList<QByteArray> bytes = value.value() ? *value.value() : QList<QByteArray>();
            // The sizes are compared first because this form of std::equal reads as many elements
            // from the second range as the first one has. Matching buffers spare decoding the PNGs
            // on each state change.
            const bool same =
                bytes.size() == m_pageBytes.size()
                && std::equal(bytes.cbegin(), bytes.cend(), m_pageBytes.cbegin(),
                              [](const QByteArray& a, const QByteArray& b) { return a.constData() == b.constData(); });
            if (!same) {
                m_pageBytes = bytes;
                m_pages.clear();
                for (const QByteArray& png : bytes)
                    m_pages.append(QImage::fromData(png, "PNG"));
            }
        } catch (...) {
            // Old pages are cleared along with recording the error, so the counter and buttons
            // fall back to their empty state.
            pagesError = std::current_exception();
            m_pageBytes.clear();
            m_pages.clear();
        }
    }

    const bool loading = state.isLoadingPdf || pagesLoading;
    const int shown = shownIndex();
    // A new PDF or another page starts at the original size; other changes, such as the number of
    // copies, keep the user's zoom and pan.
    if (pdfChanged || shown != m_lastShown) {
        m_lastShown = shown;
        m_sheet->setImage(m_pages.isEmpty() ? QImage() : m_pages.at(shown));
        setTransform(QTransform());
    } else {
        m_sheet->setImage(m_pages.isEmpty() ? QImage() : m_pages.at(shown));
        // Needed although the transform stays the same: the zoom buttons depend on m_pages, which
        // may have just arrived or been cleared.
        setTransform(m_sheet->viewTransform());
    }

    // The order sets the priority: loading hides an error, an error hides pages, and the hint
    // appears only when none of these applies. Of two errors, the one from loading the PDF is
    // shown.
    if (loading) {
        m_content->setCurrentIndex(0);
    } else if (state.pdfError || pagesError) {
        m_errorMessage->setText(state.pdfError ? state.pdfError->displayMessage()
                                               : displayMessageOf(pagesError, QStringLiteral("Spróbuj ponownie.")));
        m_content->setCurrentWidget(m_errorBox);
    } else if (!m_pages.isEmpty()) {
        m_content->setCurrentWidget(m_sheet);
    } else {
        m_hint->setText(state.templateShortUid ? QStringLiteral("podgląd A4")
                                               : QStringLiteral("Wybierz ankietę, aby zobaczyć podgląd"));
        m_content->setCurrentWidget(m_hint);
    }

    const int count = pageCount();
    // The index counts from 0 and the label from 1. Without pages it reads 1 of 1, and with a
    // count of 0 or 1 both page buttons are disabled.
    m_counter->setText(QStringLiteral("Strona %1 z %2").arg(shown + 1).arg(count > 0 ? count : 1));
    setEnabledFaded(m_previous, count > 0 && shown > 0);
    setEnabledFaded(m_next, count > 0 && shown < count - 1);
}

} // namespace veskar::printing
