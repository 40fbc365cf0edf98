#pragma once

// A layer over the whole window holding one floating widget (a menu, a panel) anchored to another
// widget. Unlike a Qt::Popup it is an ordinary child of the top-level window, so it works the same on
// every platform plugin, offscreen included: a press outside the floating widget closes the layer and
// goes no further, Escape closes it, and the floating widget follows its anchor as the window or any
// of the anchor's ancestors moves or resizes. The layer ends itself when its anchor goes.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace veskar::results {

class OverlayLayer : public QWidget
{
    Q_OBJECT
public:
    /// Where the floating widget goes: given the anchor's rectangle and the layer's size (both in the
    /// layer's coordinates), the floating widget's geometry.
    using Placement = std::function<QRect(const QRect& anchor, const QSize& layer)>;

    /// Opens a layer over `anchor`'s window holding `content` (the layer takes it over).
    static OverlayLayer* open(QWidget* anchor, QWidget* content, Placement placement);

    QWidget* content() const { return m_content; }
    QWidget* anchor() const { return m_anchor; }
    /// Places the floating widget again (also done on every move or resize the layer sees).
    void reposition();
    /// Closes the layer: reports `dismissed` once and deletes it after the current event.
    void dismiss();

signals:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    OverlayLayer(QWidget* window, QWidget* anchor, QWidget* content, Placement placement);
    void watchAncestors();
    void scheduleReposition();

    QPointer<QWidget> m_anchor;
    QWidget* m_content = nullptr;
    Placement m_placement;
    QList<QPointer<QWidget>> m_watched;
    bool m_dismissed = false;
    bool m_repositionPending = false;
};

/// Keeps `rect` inside `bounds` less `margin` on each side where it fits (left and top win otherwise).
QRect keptInside(QRect rect, const QSize& bounds, int margin);

} // namespace veskar::results
