/*
 * Draws each shell icon with QPainter calls on a 24 x 24 grid. paintShellIcon() maps the grid onto
 * the target box, sets the pen and clears the brush, and paintOnGrid() then picks the drawing
 * helper. The helpers rely on that setup: they take the fill colour from the pen and expect no
 * brush. shellIcon() runs the same path into pixmaps to make a QIcon.
 */
#include "app/shell/ShellIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace veskar::app {

namespace {

// Every icon is drawn on a 24 x 24 grid and scaled into its box.
void document(QPainter& p, bool filled)
{
    // A page with its top right corner cut off, from (14, 3) to (19, 8).
    QPainterPath page;
    page.moveTo(6, 3);
    page.lineTo(14, 3);
    page.lineTo(19, 8);
    page.lineTo(19, 21);
    page.lineTo(6, 21);
    page.closeSubpath();
    if (filled)
        p.fillPath(page, p.pen().color());
    p.drawPath(page);
    // The text lines have the pen's colour and would vanish on the filled page, so only the
    // outline form gets them.
    if (!filled) {
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 16), QPointF(16, 16));
    }
}

void printer(QPainter& p, bool filled)
{
    p.drawRect(QRectF(7, 3, 10, 5));
    QRectF body(3, 8, 18, 9);
    if (filled)
        p.fillRect(body, p.pen().color());
    p.drawRoundedRect(body, 2, 2);
    // The sheet is painted after the body so that it covers the body's lower edge when filled. In
    // the outline form the transparent fill changes nothing and that edge stays visible.
    p.fillRect(QRectF(7, 14, 10, 7), filled ? Qt::white : Qt::transparent);
    p.drawRect(QRectF(7, 14, 10, 7));
}

void scanner(QPainter& p, bool filled)
{
    QRectF body(3, 11, 18, 8);
    if (filled)
        p.fillRect(body, p.pen().color());
    p.drawRoundedRect(body, 2, 2);
    p.drawLine(QPointF(5, 9), QPointF(19, 4));
    p.drawLine(QPointF(6, 15), QPointF(12, 15));
}

void dashboard(QPainter& p, bool filled)
{
    // Two columns with a gap of 2 units: on the left a tall cell above a short one, on the right
    // the reverse.
    for (const QRectF& cell : {QRectF(3, 3, 8, 10), QRectF(13, 3, 8, 6), QRectF(13, 11, 8, 10), QRectF(3, 15, 8, 6)}) {
        if (filled)
            p.fillRect(cell, p.pen().color());
        p.drawRect(cell);
    }
}

void settings(QPainter& p, bool filled)
{
    const QPointF c(12, 12);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        // Eight teeth, 45 degrees apart, run from radius 6 to 9.5. For i = 1 the line goes from
        // about (16.2, 16.2) to (18.7, 18.7). The inner ends lie inside the ring of radius 6.5
        // drawn next, so no gap shows.
        p.drawLine(c + QPointF(std::cos(a) * 6, std::sin(a) * 6), c + QPointF(std::cos(a) * 9.5, std::sin(a) * 9.5));
    }
    QPainterPath ring;
    ring.addEllipse(c, 6.5, 6.5);
    if (filled)
        p.fillPath(ring, p.pen().color());
    p.drawPath(ring);
    // The hub needs a brush of its own to stand out from the filled ring; the brush is cleared
    // again afterwards.
    p.setBrush(filled ? QColor(Qt::white) : Qt::transparent);
    p.drawEllipse(c, 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
}

void list(QPainter& p, bool filled)
{
    for (int row = 0; row < 3; ++row) {
        // Rows lie at y = 6, 12 and 18. The bullet is 3 units high and starts 1.5 above its row,
        // so the middle one spans 10.5 to 13.5.
        const double y = 6 + row * 6;
        if (filled)
            p.fillRect(QRectF(3, y - 1.5, 3, 3), p.pen().color());
        else
            p.drawRect(QRectF(3, y - 1.5, 3, 3));
        p.drawLine(QPointF(9, y), QPointF(21, y));
    }
}

void logout(QPainter& p)
{
    p.drawPolyline(QPolygonF({QPointF(12, 3), QPointF(4, 3), QPointF(4, 21), QPointF(12, 21)}));
    p.drawLine(QPointF(9, 12), QPointF(21, 12));
    p.drawPolyline(QPolygonF({QPointF(17, 8), QPointF(21, 12), QPointF(17, 16)}));
}

void arrow(QPainter& p, bool forward)
{
    // The two directions mirror each other about x = 12: tip 20 becomes 4, and the head's back 13
    // becomes 11.
    const double tip = forward ? 20 : 4;
    const double back = forward ? 13 : 11;
    p.drawLine(QPointF(4, 12), QPointF(20, 12));
    p.drawPolyline(QPolygonF({QPointF(back, 5), QPointF(tip, 12), QPointF(back, 19)}));
}

void shield(QPainter& p)
{
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.lineTo(20, 5.5);
    // The two curves mirror each other about x = 12 and meet at the bottom point (12, 21.5).
    path.cubicTo(20, 13, 17, 18.5, 12, 21.5);
    path.cubicTo(7, 18.5, 4, 13, 4, 5.5);
    path.closeSubpath();
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
}

void eye(QPainter& p, bool crossed)
{
    QPainterPath lid;
    lid.moveTo(2, 12);
    // A quadratic curve reaches only halfway to its control point, so the lids peak at y = 7 and y
    // = 17 and leave room for the pupil, which spans 9 to 15.
    lid.quadTo(12, 2, 22, 12);
    lid.quadTo(12, 22, 2, 12);
    p.drawPath(lid);
    p.drawEllipse(QPointF(12, 12), 3, 3);
    if (crossed)
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
}

void paintOnGrid(QPainter& p, ShellIcon icon)
{
    // Every enumerator has a case and there is no default, so a compiler can warn when a new icon
    // is left out.
    switch (icon) {
    case ShellIcon::Document: return document(p, false);
    case ShellIcon::DocumentFilled: return document(p, true);
    case ShellIcon::Printer: return printer(p, false);
    case ShellIcon::PrinterFilled: return printer(p, true);
    case ShellIcon::Scanner: return scanner(p, false);
    case ShellIcon::ScannerFilled: return scanner(p, true);
    case ShellIcon::Dashboard: return dashboard(p, false);
    case ShellIcon::DashboardFilled: return dashboard(p, true);
    case ShellIcon::Settings: return settings(p, false);
    case ShellIcon::SettingsFilled: return settings(p, true);
    case ShellIcon::List: return list(p, false);
    case ShellIcon::ListFilled: return list(p, true);
    case ShellIcon::Logout: return logout(p);
    case ShellIcon::ArrowBack: return arrow(p, false);
    case ShellIcon::ArrowForward: return arrow(p, true);
    case ShellIcon::ExploreOff:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolygon(QPolygonF({QPointF(15.5, 8.5), QPointF(13.5, 13.5), QPointF(8.5, 15.5), QPointF(10.5, 10.5)}));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        return;
    case ShellIcon::ErrorOutline:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        // With the round cap a point becomes a dot as wide as the pen.
        p.drawPoint(QPointF(12, 16.5));
        return;
    case ShellIcon::Refresh:
        // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock. The
        // arc starts at 60 degrees and spans 300, which leaves the upper right open for the
        // arrowhead.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(17.5, 5.5), QPointF(14.5, 8.5)}));
        return;
    case ShellIcon::Copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 1.5, 1.5);
        // Only the edges of the rear sheet that the front one does not cover.
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(4, 16), QPointF(4, 3), QPointF(15, 3), QPointF(15, 5)}));
        return;
    case ShellIcon::ExpandMore:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        return;
    case ShellIcon::ExpandLess:
        p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
        return;
    case ShellIcon::Shield: return shield(p);
    case ShellIcon::Eye: return eye(p, false);
    case ShellIcon::EyeOff: return eye(p, true);
    case ShellIcon::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        return;
    }
}

} // namespace

void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color)
{
    // The transform, pen, brush and render hint belong to the caller, so they are restored at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating before scaling keeps the box's offset unscaled. In a 48 x 48 box at (10, 10) the
    // grid point (12, 12) lands on (34, 34), and the 1.8 pen grows to 3.6. A box that is not
    // square stretches the icon.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    paintOnGrid(painter, icon);
    painter.restore();
}

QIcon shellIcon(ShellIcon icon, const QColor& color, int size)
{
    QIcon result;
    // One pixmap for normal screens and one for double density: size 24 gives 24 and 48 pixels a
    // side. The device pixel ratio keeps the painter's coordinates at 24 in both.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, so it must be cleared before the strokes are drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintShellIcon(painter, icon, QRectF(0, 0, size, size), color);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace veskar::app
