#pragma once

#include <QImage>

class QPainter;
class QRectF;

namespace veskar::theme {

/// The brand mark: a rounded square in the primary colour, turned slightly, holding a white bar at
/// the upper left and a light-blue dot with a white rim at the lower right. Drawn to fill `box`
/// (a square; the turned corners stay inside it).
void paintBrandMark(QPainter& painter, const QRectF& box);

/// The mark alone on a transparent square of `side` pixels: the images of the program's icon.
QImage brandMarkImage(int side);

/// The sizes of the program's icon images.
inline constexpr int kBrandIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

} // namespace veskar::theme
