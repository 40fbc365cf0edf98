#pragma once

#include <opencv2/core.hpp>

namespace ovrin {

/// `cv::morphologyEx(image, result, cv::MORPH_CLOSE, element, {-1, -1}, 1, cv::BORDER_CONSTANT,
/// cv::morphologyDefaultBorderValue())` for an 8-bit single-channel image that is not part of a
/// larger one, bit for bit, when every row of `element` is one run of set pixels centred on the
/// anchor column (an ellipse is); returns false and leaves `result` alone otherwise.
///
/// OpenCV visits every set pixel of a non-rectangular element for every image pixel (about 490
/// for the 25-pixel ellipse). Here each image row's maxima (then minima) over the runs' widths are
/// grown one column at a time, and each result row takes the largest of the element's rows: the
/// same maxima and minima, with pixels outside the image ignored as the default border value does.
bool closeWithCentredRuns(const cv::Mat& image, const cv::Mat& element, cv::Mat& result);

} // namespace ovrin
