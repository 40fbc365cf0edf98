#pragma once

#include "markgen/Synth.h"
#include "Random.h"

#include <opencv2/core.hpp>

namespace markgen {

/// Draws one box's filling into an 8-bit grey page with simulated pen strokes. `box` is in the
/// page's pixels; `scale` is the page's dpi over 300. `bitonal` keeps pencil dark enough to survive
/// a black-and-white scan, so the label stays true.
void drawMark(cv::Mat& page, const cv::Rect2d& box, MarkKind kind, double scale, bool bitonal, Random& random);

} // namespace markgen
