#pragma once

#include <opencv2/core.hpp>

namespace ovrin {

/// A new image of exactly width x height, bilinear.
cv::Mat resizeTo(const cv::Mat& image, int width, int height);

/// A new image stretched to the full 0..255 range (same depth).
cv::Mat minMaxNormalize(const cv::Mat& image);

} // namespace ovrin
