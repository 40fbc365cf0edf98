#pragma once

#include "markgen/Synth.h"
#include "Random.h"

#include <opencv2/core.hpp>

#include <vector>

namespace markgen {

/// Draws one box's filling into an 8-bit grey page with simulated pen strokes. `box` is in the
/// page's pixels; `scale` is the page's dpi over 300. `bitonal` keeps pencil dark enough to survive
/// a black-and-white scan, so the label stays true.
/// `variation`, when given, sets the pen (pencil, felt-tip, a blue ballpoint on a colour page); the
/// page may then be a colour (BGR) one. `others`, when given, are the page's boxes (this one among
/// them may be): a neighbour's mark drawn for an empty box keeps off them.
void drawMark(cv::Mat& page, const cv::Rect2d& box, MarkKind kind, double scale, bool bitonal, Random& random,
              const PrintVariation* variation = nullptr, const std::vector<cv::Rect2d>* others = nullptr);

} // namespace markgen
