/*
 * Builds the controls of the chart report editor: the chart type rows, the focus ring and arrow
 * keys for rows, the folding sections, the zoomable page preview and a combo box that shows
 * marked-up questions. The row helpers are event filters attached to an existing row, and they
 * meet in the focus reason: a key press moves focus with a tab reason, which the ring accepts as
 * keyboard focus. In the preview a single transformation holds both zoom and pan. Buttons, wheel
 * and pinch change it through the preview, which then refreshes the percentage and buttons, while
 * a drag only appends a translation and repaints. The combo box and its list draw through one
 * shared off-screen text view, so each drawing sets that view up afresh.
 */
#include "features/chart_report/presentation/ChartPdfEditorPanels.h"

#include "features/chart_report/presentation/ChartPdfThumbnail.h"

#include "features/survey_results/presentation/OverlayLayer.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"
#include "shared/theme/TextScale.h"

#include "plenko/Markup.h"
#include "plenko/MarkupText.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QPointer>
#include <QKeyEvent>
#include <QFrame>
#include <QGestureEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace veskar::chartreport {

// The order of the checks decides: 720 high with text 15 is roomy, 800 with text 16 is compact,
// 800 with text 20 is tight, and 519 is tight at any text size.
InspectorDensity inspectorDensity(std::optional<double> height, double scaledText)
{
    // Without a known height the text size is not considered either.
    if (!height)
        return InspectorDensity::compact;
    if (*height >= 720 && scaledText <= 15)
        return InspectorDensity::roomy;
    if (*height < 520 || scaledText > 18)
        return InspectorDensity::tight;
    return InspectorDensity::compact;
}

// The order in which types are offered, which is not the enum's order, so a position in this list
// must not be cast to a type.
QList<ReportChartType> typeChoiceOrder()
{
    return {ReportChartType::pie, ReportChartType::bar, ReportChartType::pieAndBar, ReportChartType::table};
}

QString typeChoiceTooltip(ReportChartType type)
{
    // There is no default case, so a compiler can warn when a new type has no tooltip; the empty
    // string after the switch covers values outside the enum.
    switch (type) {
    case ReportChartType::bar:
        return QStringLiteral("Porównaj liczbę zaznaczeń.");
    case ReportChartType::pie:
        return QStringLiteral("Pokaż udział odpowiedzi.");
    case ReportChartType::table:
        return QStringLiteral("Pokaż dokładne wartości.");
    case ReportChartType::pieAndBar:
        return QStringLiteral("Dwa wykresy na jednej stronie.");
    }
    return {};
}

namespace {

// The radio mark of a type row: a ring, with a dot when selected.
class RadioMark : public QWidget
{
public:
    explicit RadioMark(bool selected)
        : m_selected(selected)
    {
        setFixedSize(18, 18);
        // The mark is only painted, so a click on it has to reach the row underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
        QColor colour = m_selected ? colours.primary : colours.onSurfaceVariant;
        if (!isEnabled())
            colour.setAlphaF(0.38);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on the outline, so the ring fills the widget from 0 to 18. The
        // dot runs from 5 to 13, which leaves a gap of 3 px inside the ring.
        painter.drawEllipse(QRectF(1, 1, 16, 16));
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(5, 5, 8, 8));
        }
    }

private:
    bool m_selected;
};

} // namespace

// Couples a dialog with the layer behind it, so that ending either one ends the other. Without a
// widget to cover, the dialog opens the ordinary way and none of this applies.
void openDismissibleDialog(QDialog* dialog, QWidget* over)
{
    // Not modal: a modal dialog's window would never see the press outside it. The layer takes the
    // window's presses and keys instead, so nothing behind the dialog can be used meanwhile.
    if (over == nullptr) {
        dialog->open();
        return;
    }
    dialog->setWindowModality(Qt::NonModal);
    auto* catcher = new QWidget;
    catcher->setObjectName(QStringLiteral("pdf-dialog-barrier"));
    QPointer<results::OverlayLayer> layer =
        results::OverlayLayer::open(over, catcher, [](const QRect&, const QSize&) { return QRect(); });
    layer->setObjectName(QStringLiteral("pdf-dialog-layer"));
    QPointer<QDialog> guard(dialog);
    // A dialog that closes by itself is already hidden when it reports finished, so the visibility
    // check keeps the layer's dismissal from rejecting it a second time.
    QObject::connect(layer, &results::OverlayLayer::dismissed, dialog, [guard] {
        if (guard && guard->isVisible())
            guard->reject();
    });
    QObject::connect(dialog, &QDialog::finished, layer, [layer] {
        if (layer)
            layer->dismiss();
    });
    // A dialog deleted without being closed never reports finished; without this connection the
    // layer would stay and keep blocking the window.
    QObject::connect(dialog, &QObject::destroyed, layer, [layer] {
        if (layer)
            layer->dismiss();
    });
    // The dialog is shown only after the layer is open, then raised and activated so that it comes
    // to the front and takes the keyboard.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Lays out icon, label and radio mark inside a push button. The look follows the selection given
// here, not the button's checked state.
TypeChoiceRow::TypeChoiceRow(ReportChartType type, InspectorDensity density, bool selected, QWidget* parent)
    : QPushButton(parent)
    , m_selected(selected)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    // The name ends in the type's identity, as in "pdf-type-pieAndBar". The style sheet below
    // selects by it, so it must be set first and stay valid as a selector.
    setObjectName(QStringLiteral("pdf-type-") + chartTypeName(type));
    setToolTip(typeChoiceTooltip(type));
    setAccessibleName(chartTypeLabel(type));
    setAccessibleDescription(selected ? QStringLiteral("wybrany") : QString());
    setCheckable(true);
    setChecked(selected);
    setAutoExclusive(false);
    setMinimumHeight(density == InspectorDensity::roomy ? 52 : 48);
    QColor hover = colours.primary;
    hover.setAlphaF(0.08);
    // The colour is written with its alpha, since the plain #rrggbb form would turn the 8% tint
    // into a solid fill.
    setStyleSheet(QStringLiteral("QPushButton#%1 { background: transparent; border: none; border-radius: 10px; "
                                 "padding: 0; } QPushButton#%1:hover { background: %2; }")
                      .arg(objectName(), hover.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);
    m_icon = new icons::IconView(chartTypeIcon(type), 21, colours.onSurfaceVariant);
    // Icon, label and mark let the mouse through, so the whole row acts as one button.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon);
    m_label = new QLabel(chartTypeLabel(type));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_label, 1);
    m_radio = new RadioMark(selected);
    row->addWidget(m_radio);
    // Needs the icon, label and mark, so it comes after all three are created.
    paintLook();
}

// The event also arrives when a parent is disabled or enabled, so rows dim together with their
// panel.
void TypeChoiceRow::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        paintLook();
}

void TypeChoiceRow::paintLook()
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    QColor text = m_selected ? colours.primary : colours.onSurface;
    if (!isEnabled())
        text.setAlphaF(0.38);
    QColor icon = m_selected ? colours.primary : colours.onSurfaceVariant;
    if (!isEnabled())
        icon.setAlphaF(0.38);
    m_icon->setColor(icon);
    m_label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: %1; color: %2;")
                               .arg(m_selected ? 600 : 500)
                               .arg(text.name(QColor::HexArgb)));
    m_radio->update();
}

// Focus by mouse, by a popup closing or by a plain setFocus() call does not count, so those cases
// show no ring.
bool FocusOutline::isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// The outline becomes a child of the row and is deleted with it. It watches the row and the
// widgets already inside, so it should be attached after the row is filled: the focus of widgets
// added later is not noticed.
FocusOutline::FocusOutline(QWidget* row, QColor highlight)
    : QWidget(row)
    , m_row(row)
    , m_highlight(std::move(highlight))
{
    setObjectName(QStringLiteral("pdf-focus-outline"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    row->installEventFilter(this);
    for (QWidget* inside : row->findChildren<QWidget*>()) {
        // The outline is itself a child of the row by now, so the search finds it too.
        if (inside != this)
            inside->installEventFilter(this);
    }
    setGeometry(row->rect());
    raise();
    hide();
}

// Despite the name, the row keeps its parent and its place in the layout; the outline is only laid
// over it.
FocusOutline* FocusOutline::wrap(QWidget* row, QColor highlight)
{
    return new FocusOutline(row, std::move(highlight));
}

// Only observes: the events go on to the row and its widgets. Keyboard focus on a widget inside
// the row draws the ring around the whole row.
bool FocusOutline::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        setShown(isKeyboardReason(static_cast<QFocusEvent*>(event)->reason()));
        break;
    case QEvent::FocusOut:
        // A move inside the row sends its own focus-in right after this.
        setShown(false);
        break;
    case QEvent::Resize:
        if (watched == m_row)
            setGeometry(m_row->rect());
        break;
    // A new child is stacked on top of its siblings and would otherwise cover the ring.
    case QEvent::ChildAdded:
        if (watched == m_row)
            raise();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusOutline::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    setVisible(shown);
    if (shown)
        raise();
}

void FocusOutline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill lies over the row's content, so the highlight has to be translucent for the content
    // to stay readable.
    painter.setBrush(m_highlight);
    painter.setPen(QPen(theme::StudioAppTheme::colors().primary, 3));
    // Half the 3 px pen lies on each side of the path, so the inset of 1.5 keeps the whole stroke
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
}

// Takes the object names of all rows in display order and this row's position among them. The
// names are looked up at each key press, so rows may be created after this filter.
RowKeys::RowKeys(QWidget* row, QStringList rows, int index, std::function<void()> activate)
    : QObject(row)
    , m_row(row)
    , m_rows(std::move(rows))
    , m_index(index)
    , m_activate(std::move(activate))
{
    row->installEventFilter(this);
}

bool RowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_row || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys with Ctrl, Shift or Alt go on to the row. The keypad flag is let through because the
    // keypad's Enter carries it.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return QObject::eventFilter(watched, event);
    std::optional<int> target;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The key is consumed even when nothing is activated, so a row that is itself a button
        // does not also react to it.
        if (m_activate && m_row->isEnabled())
            m_activate();
        return true;
    case Qt::Key_Up:
        target = m_index - 1;
        break;
    case Qt::Key_Down:
        target = m_index + 1;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = int(m_rows.size()) - 1;
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    // There is no wrapping: Up on row 0 gives -1, and the key is consumed with the focus left in
    // place. With an empty list, End gives -1 as well.
    if (*target < 0 || *target >= m_rows.size() || m_row->parentWidget() == nullptr)
        return true;
    // The rows must share this row's parent as an ancestor. A missing or disabled target is not
    // skipped: from row 1, Down stays on row 1 when row 2 is disabled.
    QWidget* next = m_row->parentWidget()->findChild<QWidget*>(m_rows[*target]);
    if (next != nullptr && next->isEnabled()) {
        // Focus moved by a key shows the ring like a tab does.
        next->setFocus(Qt::TabFocusReason);
    }
    return true;
}

// The clickable title line, which toggles its section by mouse or by Space and Enter.
class ExpandableSection::Header : public QFrame
{
public:
    explicit Header(ExpandableSection* owner)
        : m_owner(owner)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Letting go outside the header cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
            m_owner->setExpanded(!m_owner->isExpanded());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_owner->setExpanded(!m_owner->isExpanded());
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    ExpandableSection* m_owner;
};

ExpandableSection::ExpandableSection(const QString& title, QWidget* content, bool expanded, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_header = new Header(this);
    m_header->setObjectName(QStringLiteral("pdf-section-header"));
    m_header->setAccessibleName(title);
    QColor focus = colours.primary;
    focus.setAlphaF(0.16);
    m_header->setStyleSheet(QStringLiteral("QFrame#pdf-section-header { border-radius: 10px; background: transparent; }"
                                           "QFrame#pdf-section-header:focus { background: %1; }")
                                .arg(focus.name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(m_header);
    line->setContentsMargins(12, 10, 12, 10);
    auto* label = theme::plainLabel(title, "titleMedium");
    label->setObjectName(QStringLiteral("title"));
    line->addWidget(label, 1);
    m_chevron = new icons::IconView(QStringLiteral("expand_more"), 24, colours.onSurfaceVariant);
    line->addWidget(m_chevron);
    column->addWidget(m_header);
    column->addWidget(m_content);
    // Starts from the opposite state so that setExpanded() does not return early and sets the
    // content, chevron and description once. For a section that starts closed this is true, then
    // setExpanded(false) hides the content.
    m_expanded = !expanded;
    setExpanded(expanded);
}

void ExpandableSection::setExpanded(bool expanded)
{
    // An unchanged state emits nothing, so a slot of toggled() may call back with the same value
    // without looping.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_content->setVisible(expanded);
    m_chevron->setGlyph(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    m_header->setAccessibleDescription(expanded ? QStringLiteral("rozwinięte") : QStringLiteral("zwinięte"));
    // Sent after the new description is set, so a screen reader that asks for it reads the new
    // text.
    QAccessibleEvent announce(m_header, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&announce);
    emit toggled(expanded);
}

// Paints the page replica into the viewport, fitted with a margin, under the view transformation;
// dragging pans.
class ChartPdfReportPreview::Viewer : public QWidget
{
public:
    Viewer(ChartPdfReportPreview* owner, QWidget* page)
        : m_owner(owner)
        , m_page(page)
    {
        setObjectName(QStringLiteral("pdf-preview-viewer"));
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, theme::StudioAppTheme::colors().surfaceContainerHighest);
        setPalette(palette);
        // The page stays outside the widget tree: it is only ever drawn into the image below.
        if (m_page != nullptr)
            m_page->setAttribute(Qt::WA_DontShowOnScreen);
        setCursor(Qt::OpenHandCursor);
        // Touch screens pinch through the gesture framework; touchpads send native zoom gestures.
        setAttribute(Qt::WA_AcceptTouchEvents);
        grabGesture(Qt::PinchGesture);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                m_pinchStart = m_owner->zoom();
                m_pinchTotal = 1;
                return true;
            case Qt::ZoomNativeGesture:
                // A zoom event may come without a begin event; the gesture then starts from the
                // present zoom.
                if (!m_pinchStart) {
                    m_pinchStart = m_owner->zoom();
                    m_pinchTotal = 1;
                }
                // The value is the change of scale since the previous event of the gesture.
                m_pinchTotal *= 1 + gesture->value();
                // The total is applied to the zoom at the start of the gesture, because pinchTo()
                // rounds to quarters: steps of 2% applied to the current zoom would each be
                // rounded away. From 1.5, two events of 0.1 give 1.5 × 1.21 = 1.815, shown as
                // 1.75.
                m_owner->pinchTo(*m_pinchStart * m_pinchTotal, gesture->position());
                return true;
            case Qt::EndNativeGesture:
                m_pinchStart.reset();
                return true;
            default:
                break;
            }
        } else if (event->type() == QEvent::Gesture) {
            auto* gestures = static_cast<QGestureEvent*>(event);
            if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
                // The total scale factor counts from the start of the pinch, so it needs the zoom
                // of that moment, not the current one.
                if (pinch->state() == Qt::GestureStarted || !m_touchStart)
                    m_touchStart = m_owner->zoom();
                m_owner->pinchTo(*m_touchStart * pinch->totalScaleFactor(), mapFromGlobal(pinch->centerPoint()));
                if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled)
                    m_touchStart.reset();
                gestures->accept(pinch);
                return true;
            }
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (m_page == nullptr)
            return;
        // A page without a valid size hint is laid out at 842 by 595.
        const QSize pageSize = m_page->sizeHint().isValid() ? m_page->sizeHint() : QSize(842, 595);
        // The image is renewed only when the page size changes; a change of content at the same
        // size does not redraw it.
        if (m_image.isNull() || m_imageSize != pageSize) {
            // Drawn once into an image (twice the resolution, for zooming), then only transformed.
            m_page->resize(pageSize);
            m_image = QImage(pageSize * 2, QImage::Format_ARGB32_Premultiplied);
            // With the ratio of 2 the page still draws in its own coordinates: 842 by 595 units
            // fill 1684 by 1190 pixels.
            m_image.setDevicePixelRatio(2);
            m_image.fill(Qt::white);
            // Only the children are drawn, without the page's window background, so the white fill
            // above serves as the paper.
            m_page->render(&m_image, QPoint(), QRegion(), QWidget::DrawChildren);
            m_imageSize = pageSize;
        }
        const QRectF room = QRectF(rect()).adjusted(22, 22, -22, -22);
        if (room.width() <= 0 || room.height() <= 0)
            return;
        // The smaller ratio wins, so the whole page is visible. A viewer of 465 by 639 leaves 421
        // by 595 of room; an 842 by 595 page gets scale 0.5, becomes 421 by 297.5 and is centred
        // in the height.
        const double fitScale = std::min(room.width() / pageSize.width(), room.height() / pageSize.height());
        const QSizeF fitted(pageSize.width() * fitScale, pageSize.height() * fitScale);
        const QPointF origin(room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The view transformation applies on top of the fitted position, which is why a zoom of
        // 100% means fitted to the panel.
        painter.setTransform(m_owner->m_transform, true);
        painter.drawImage(QRectF(origin, fitted), m_image);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_drag = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_drag)
            return;
        const QPointF delta = event->position() - *m_drag;
        m_drag = event->position();
        // Appended after the scale, so the page follows the pointer pixel for pixel at any zoom.
        // The scale stays the same, so a repaint is enough and the controls need no refresh.
        m_owner->m_transform = m_owner->m_transform * QTransform::fromTranslate(delta.x(), delta.y());
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_drag.reset();
        setCursor(Qt::OpenHandCursor);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (event->modifiers() & Qt::ControlModifier) {
            // One quarter step per wheel event, whatever its angle, around the viewer's centre and
            // not the pointer.
            m_owner->zoomBy(event->angleDelta().y() > 0 ? 0.25 : -0.25);
            event->accept();
            return;
        }
        QWidget::wheelEvent(event);
    }

private:
    ChartPdfReportPreview* m_owner;
    // Owned here, so the factory must hand over a page that nothing else deletes.
    std::unique_ptr<QWidget> m_page;
    QImage m_image;
    QSize m_imageSize;
    std::optional<QPointF> m_drag;
    // The zoom when the touchpad gesture began; empty between gestures.
    std::optional<double> m_pinchStart;
    double m_pinchTotal = 1;
    std::optional<double> m_touchStart;
};

ChartPdfReportPreview::ChartPdfReportPreview(const ReportSnapshot& document, int index, const PageViewFactory& pageView,
                                             QWidget* parent)
    : QWidget(parent)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QBoxLayout(QBoxLayout::LeftToRight);
    m_header->setContentsMargins(14, 10, 10, 10);
    auto* header = m_header;
    auto* controls = new QHBoxLayout;
    controls->setSpacing(4);
    m_title =
        theme::plainLabel(QStringLiteral("Podgląd PDF · Strona %1 z %2").arg(index + 1).arg(document.questions.size()),
                          "titleSmall");
    header->addWidget(m_title, 1);
    header->addLayout(controls);
    m_out = new QToolButton;
    m_out->setIcon(icons::icon(QStringLiteral("remove"), colours.onSurface));
    m_out->setToolTip(QStringLiteral("Pomniejsz podgląd"));
    m_out->setAccessibleName(m_out->toolTip());
    connect(m_out, &QToolButton::clicked, this, [this] { zoomBy(-0.25); });
    controls->addWidget(m_out);
    m_percent = theme::plainLabel(QString(), "labelLarge");
    m_percent->setToolTip(
        QStringLiteral("Powiększenie względem dopasowanej strony. 100% oznacza dopasowanie do panelu."));
    controls->addWidget(m_percent);
    m_fit = new QPushButton(QStringLiteral("Dopasuj stronę"));
    m_fit->setObjectName(QStringLiteral("pdf-fit"));
    m_fit->setProperty("variant", QStringLiteral("text"));
    connect(m_fit, &QPushButton::clicked, this, &ChartPdfReportPreview::fit);
    controls->addWidget(m_fit);
    m_in = new QToolButton;
    m_in->setIcon(icons::icon(QStringLiteral("add"), colours.onSurface));
    m_in->setToolTip(QStringLiteral("Powiększ podgląd"));
    m_in->setAccessibleName(m_in->toolTip());
    connect(m_in, &QToolButton::clicked, this, [this] { zoomBy(0.25); });
    controls->addWidget(m_in);
    column->addLayout(header);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addWidget(line);
    // An index outside the document or an empty factory gives no page, and the viewer then shows
    // just its background.
    QWidget* page = pageView && index >= 0 && index < document.questions.size() ? pageView(document, index) : nullptr;
    m_viewer = new Viewer(this, page);
    column->addWidget(m_viewer, 1);
    // Comes last because it uses the viewer, both zoom buttons and the percentage label, which has
    // no text until now.
    refreshControls();
}

void ChartPdfReportPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The zoom controls go under the title when the header is narrow or the text large.
    const bool oneRow = width() >= 600 && 14 * theme::textScale() <= 18;
    // At a width of 640, a text scale of 1.2 gives 16.8 and one row, while 1.3 gives 18.2 and two.
    m_header->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

bool ChartPdfReportPreview::controlsBesideTitle() const
{
    return m_header->direction() == QBoxLayout::LeftToRight;
}

// Reads the scale from the transformation, so no second value has to be kept in step. The
// translation does not count, so panning leaves the zoom unchanged.
double ChartPdfReportPreview::zoom() const
{
    return std::max(std::hypot(m_transform.m11(), m_transform.m12()), std::hypot(m_transform.m21(), m_transform.m22()));
}

void ChartPdfReportPreview::zoomBy(double step)
{
    const double next = std::clamp(zoom() + step, 1.0, 4.0);
    const QSizeF viewport = m_viewer->size();
    // Keeps the viewer's centre fixed and drops any earlier pan. At width 400 and zoom 2 the shift
    // is -200, so x = 200 maps to 2 × 200 - 200 = 200.
    m_transform = QTransform(next, 0, 0, next, (1 - next) * viewport.width() / 2, (1 - next) * viewport.height() / 2);
    refreshControls();
}

// Zooms around the point between the fingers, given in viewer coordinates. The target is rounded
// to quarters, then limited: 1.9 becomes 2.0, and 5.2 becomes 4.
void ChartPdfReportPreview::pinchTo(double target, QPointF focal)
{
    const double next = std::clamp(std::round(target * 4) / 4, 1.0, 4.0);
    // Within the same quarter nothing changes, so the page does not shift while the fingers barely
    // move.
    if (std::abs(next - zoom()) < 1e-9)
        return;
    bool invertible = false;
    // Finds the point of the unzoomed view that lies under the focal point; the new shift puts it
    // back there. Going from zoom 1 to 2 at x = 100 gives 100 - 2 × 100 = -100, and 2 × 100 - 100
    // is 100 again.
    const QPointF content = m_transform.inverted(&invertible).map(focal);
    if (!invertible)
        return;
    m_transform = QTransform(next, 0, 0, next, focal.x() - next * content.x(), focal.y() - next * content.y());
    refreshControls();
}

void ChartPdfReportPreview::fit()
{
    m_transform = QTransform();
    refreshControls();
}

// Must follow each change of zoom. The limits 1 and 4 match the clamps in zoomBy() and pinchTo(),
// and the small tolerance absorbs rounding in the computed zoom.
void ChartPdfReportPreview::refreshControls()
{
    const double z = zoom();
    m_out->setEnabled(z > 1 + 1e-9);
    m_in->setEnabled(z < 4 - 1e-9);
    m_percent->setText(QStringLiteral("%1%").arg(std::lround(z * 100)));
    m_viewer->update();
}

namespace {

// Keeps the original markup beside the item's plain text.
constexpr int kMarkupRole = Qt::UserRole + 1;

class MarkupItemDelegate : public QStyledItemDelegate
{
public:
    explicit MarkupItemDelegate(QuestionPicker* picker)
        : QStyledItemDelegate(picker)
        , m_picker(picker)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // Filling the option puts the plain text in, so it is cleared afterwards. The style then
        // draws only background and selection, and the markup goes on top.
        plain.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
        const QColor colour =
            option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        m_picker->paintMarkup(painter, option.rect.adjusted(8, 0, -8, 0), index.data(kMarkupRole).toString(), colour);
    }

private:
    QuestionPicker* m_picker;
};

} // namespace

// The text view has no parent and is never shown; it serves the closed box and every list row, and
// the destructor deletes it.
QuestionPicker::QuestionPicker(QWidget* parent)
    : QComboBox(parent)
    , m_view(new plenko::MarkupText)
{
    m_view->setMaxLines(1);
    m_view->setOverflow(plenko::MarkupText::Overflow::ellipsis);
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    setItemDelegate(new MarkupItemDelegate(this));
}

QuestionPicker::~QuestionPicker()
{
    delete m_view;
}

// The plain text remains the item's display text, which the combo box uses for its size and for
// keyboard search; the markup is only for drawing.
void QuestionPicker::addQuestion(const QString& markup)
{
    addItem(QString::fromStdString(plenko::stripMarkup(markup.toStdString())).simplified());
    setItemData(count() - 1, markup, kMarkupRole);
}

// Sets font, colour, text and size on each call, because the shared view still holds those of the
// item drawn before.
void QuestionPicker::paintMarkup(QPainter* painter, const QRect& box, const QString& markup, const QColor& colour) const
{
    m_view->setFont(font());
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_view->setPalette(palette);
    m_view->setText(QString(markup).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // A line taller than the box is cut to it; a lower one is centred, so a 20 px line in a 40 px
    // box starts 10 px down.
    const int lineHeight = std::min(box.height(), m_view->heightForWidth(box.width()));
    m_view->resize(box.width(), lineHeight);
    const QPoint at(box.left(), box.top() + (box.height() - lineHeight) / 2);
    m_view->render(painter, at, QRegion(), QWidget::DrawChildren);
}

void QuestionPicker::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Cleared so that the label drawn below brings no plain text under the markup.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // With no current question the markup is empty and just the frame and arrow remain.
    const QString shown = currentIndex() >= 0 ? itemData(currentIndex(), kMarkupRole).toString() : QString();
    paintMarkup(&painter, field.adjusted(2, 0, -2, 0), shown,
                palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
}

} // namespace veskar::chartreport
