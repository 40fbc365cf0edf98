#pragma once

#include <opencv2/core.hpp>

#include <array>

namespace ovrin {

/// A 3 x 3 transform as rows of doubles; it becomes a cv::Mat only for a warp.
using Mat3 = std::array<std::array<double, 3>, 3>;

Mat3 multiply(const Mat3& a, const Mat3& b);
Mat3 identity3();
/// Pixel-centre scaling by (sx, sy).
Mat3 scaling(double sx, double sy);
cv::Mat toCvMat(const Mat3& m);
/// Reads a 3 x 3 or 2 x 3 (affine, gets [0, 0, 1] appended) matrix.
Mat3 fromCvMat(const cv::Mat& m);

/// How a scan of cols x rows reaches the W x H page canvas.
struct PageFit
{
    bool rotate = false; // turned a quarter clockwise because its orientation differs from the page's
    Mat3 transform{};    // scan pixels -> page pixels
};

/// Square scans are never turned; otherwise a scan whose orientation differs from the page's is.
PageFit fitScanToPage(int cols, int rows, int pageWidth, int pageHeight);

} // namespace ovrin
