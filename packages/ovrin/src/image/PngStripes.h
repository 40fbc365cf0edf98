#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace ovrin {

/// A lossless 8-bit greyscale PNG of `image`, made by stripes of rows side by side. Every stripe's
/// rows are filtered (each row with the cheaper of the "sub" and "up" filters) and deflated on its
/// own, with OpenCV's PNG settings (level 1, run-length strategy); the stripes' deflate streams are
/// joined at byte boundaries and their checksums combined, so the result is one ordinary PNG that
/// any decoder reads back pixel for pixel. `stripes` 0 takes OpenCV's thread count.
/// Throws `cv::Exception` for an image that is not 8-bit single-channel or empty.
std::vector<std::uint8_t> encodeGrayPng(const cv::Mat& image, int stripes = 0);

} // namespace ovrin
