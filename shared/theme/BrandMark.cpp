/*
 * Paints the brand mark from vector shapes in the shared theme colours, either into a caller's
 * painter or into a new transparent image. The painter's state is saved and restored around the
 * drawing.
 */
#include "shared/theme/BrandMark.h"

#include "shared/theme/AppTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <numbers>

namespace veskar::theme {

void paintBrandMark(QPainter& painter, const QRectF& box)
{
    // Drawn on a 48-unit grid: a 42-unit square turned by -0.07 radians fits with room to spare.
    constexpr double kGrid = 48;
    // The shorter side sets the scale, so in a box that is not square the mark stays undistorted
    // and centred.
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    painter.scale(side / kGrid, side / kGrid);
    painter.rotate(-0.07 * 180 / std::numbers::pi);
    // Transforms reach the shapes in reverse order: this shift puts the square's centre at the
    // origin, so the rotation turns it about its own middle before scaling and placement.
    painter.translate(-21, -21);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 42, 42), 13, 13);
    painter.fillPath(square, StudioAppTheme::colors().primary);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(9, 10, 16, 6), 3, 3);
    painter.fillPath(bar, StudioAppTheme::colors().onPrimary);
    painter.setPen(QPen(StudioAppTheme::colors().onPrimary, 2.5));
    painter.setBrush(StudioAppTheme::colors().inversePrimary);
    painter.drawEllipse(QPointF(29, 29), 5, 5);
    painter.restore();
}

QImage brandMarkImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintBrandMark(painter, QRectF(0, 0, side, side));
    return image;
}

} // namespace veskar::theme
