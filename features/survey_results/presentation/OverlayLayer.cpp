/*
 * Event filters on the window and on the anchor's chain of parents feed one queued reposition,
 * which fits the layer to the window and asks the placement callback for the content's geometry.
 * An outside press, Escape and the anchor's destruction all end in dismiss, which takes effect
 * once and leaves deletion to the event loop.
 */
#include "features/survey_results/presentation/OverlayLayer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace veskar::results {

OverlayLayer* OverlayLayer::open(QWidget* anchor, QWidget* content, Placement placement)
{
    QWidget* window = anchor->window();
    auto* layer = new OverlayLayer(window, anchor, content, std::move(placement));
    layer->show();
    layer->raise();
    // Escape arrives as a key event, so the layer needs the keyboard focus to see it.
    layer->setFocus(Qt::PopupFocusReason);
    return layer;
}

OverlayLayer::OverlayLayer(QWidget* window, QWidget* anchor, QWidget* content, Placement placement)
    : QWidget(window)
    , m_anchor(anchor)
    , m_content(content)
    , m_placement(std::move(placement))
{
    setObjectName(QStringLiteral("overlayLayer"));
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    m_content->setParent(this);
    m_content->show();
    // The window is watched from here because watchAncestors stops short of it, so rebuilding the
    // ancestor list leaves this filter in place.
    window->installEventFilter(this);
    watchAncestors();
    connect(anchor, &QObject::destroyed, this, &OverlayLayer::dismiss);
    reposition();
}

void OverlayLayer::watchAncestors()
{
    // A reparented anchor has other ancestors, so the old filters come off first. Entries whose
    // widget has been destroyed read as null.
    for (const auto& widget : std::as_const(m_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    m_watched.clear();
    for (QWidget* widget = m_anchor; widget != nullptr && widget != parentWidget(); widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.append(widget);
    }
}

void OverlayLayer::reposition()
{
    // Cleared before the early returns, or no later event could queue a reposition again.
    m_repositionPending = false;
    if (m_dismissed)
        return;
    QWidget* window = parentWidget();
    if (window != nullptr && geometry() != window->rect())
        setGeometry(window->rect());
    // An anchor that is not on this window (hidden, or taken out while its screen is rebuilt) shows no
    // floating widget until it is back.
    const bool anchored = m_anchor != nullptr && m_anchor->isVisible() && m_anchor->window() == window;
    m_content->setVisible(anchored);
    if (!anchored)
        return;
    const QRect anchor(m_anchor->mapTo(window, QPoint(0, 0)), m_anchor->size());
    m_content->setGeometry(m_placement(anchor, size()));
    m_content->raise();
}

void OverlayLayer::scheduleReposition()
{
    if (m_repositionPending)
        return;
    m_repositionPending = true;
    // The zero timer fires back in the event loop, so a burst of move, resize and layout events
    // costs one placement.
    QTimer::singleShot(0, this, &OverlayLayer::reposition);
}

void OverlayLayer::dismiss()
{
    if (m_dismissed)
        return;
    // Set before the signal goes out, so a slot that calls dismiss again returns at once.
    m_dismissed = true;
    hide();
    emit dismissed();
    deleteLater();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        if (watched != parentWidget())
            watchAncestors();
        scheduleReposition();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        scheduleReposition();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayLayer::mousePressEvent(QMouseEvent* event)
{
    // A press outside the floating widget closes the layer and ends here; one that a child of the
    // floating widget left unhandled only ends here.
    event->accept();
    if (!(m_content->isVisible() && m_content->geometry().contains(event->position().toPoint())))
        dismiss();
}

void OverlayLayer::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void OverlayLayer::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void OverlayLayer::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void OverlayLayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

QRect keptInside(QRect rect, const QSize& bounds, int margin)
{
    // A rect 100 wide at x 250, in bounds 300 wide with margin 12, moves to min(250, 188) = 188.
    // If it is too wide to fit, the outer max returns the margin.
    const int left = std::max(margin, std::min(rect.x(), bounds.width() - rect.width() - margin));
    const int top = std::max(margin, std::min(rect.y(), bounds.height() - rect.height() - margin));
    rect.moveTo(left, top);
    return rect;
}

} // namespace veskar::results
