#pragma once

#include <opencv2/core.hpp>

namespace ovrin {

/// The pixels of `cv::warpPerspective(source, result, transform, size, cv::INTER_LINEAR,
/// cv::BORDER_CONSTANT, cv::Scalar(border))` for an 8-bit single-channel source, bit for bit.
/// `transform` (3 x 3, 32- or 64-bit float) maps source pixels to result pixels.
///
/// OpenCV's warp resamples a 16 x 64 block at a time and allocates two small buffers for every
/// block: about 17,000 allocations for a 300 dpi page, which queue on the lock of the worker's
/// single malloc arena and make the warp several times slower on all cores. Here every band of
/// rows gets its coordinate maps computed with OpenCV's arithmetic (block by block, so the
/// rounding is the same) and is resampled by one `cv::remap` call.
cv::Mat warpPerspectiveLinear(const cv::Mat& source, const cv::Mat& transform, cv::Size size, int border = 0);

} // namespace ovrin
