#pragma once

#include "markgen/Synth.h"
#include "Random.h"

#include <opencv2/core.hpp>

#include <vector>

namespace markgen {

/// The variation of one page of a family; `Family::none` gives none. The stain, side-streak and
/// grey-copy variations draw from `extra`, the rest from `random`.
[[nodiscard]] PrintVariation sampleVariation(Family family, Random& random, Random& extra);

/// What the printer and a copier did to the blank form, in place, at the page's resolution
/// (`scale` is its dpi over 300; `boxes` are in the page's pixels). Returns the printer's
/// page-to-paper transform (2 x 3), which moves the boxes as well. `weights`, when given, receives
/// every box's printed outline weight.
cv::Mat printForm(cv::Mat& page, const PrintVariation& variation, const std::vector<cv::Rect2d>& boxes, double scale,
                  Random& random, std::vector<double>* weights = nullptr);

/// Smudges and toner streaks crossing the given boxes, coffee rings and streaks beside them, then the scan's paper and
/// ink levels; the page may be grey or colour.
void afterFilling(cv::Mat& page, const PrintVariation& variation, const std::vector<cv::Rect2d>& boxes, double scale,
                  Random& random, Random& extra);

} // namespace markgen
