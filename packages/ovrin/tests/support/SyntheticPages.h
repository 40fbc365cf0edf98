#pragma once

// Test and benchmark pages drawn at run time, so nothing large is committed.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ovrin::testing {

/// A white form page with random words, answer boxes and shapes: enough texture for ORB.
/// Different seeds give unrelated pages.
cv::Mat referencePage(int width, int height, std::uint64_t seed = 7);

/// The page as a scanner would return it: warped by `homography` (page -> scan) onto `scanSize`,
/// the scanner bed white.
cv::Mat scanOf(const cv::Mat& page, const cv::Mat& homography, cv::Size scanSize);

/// A brightness falling from 1 at the left to `darkest` at the right, multiplied in.
cv::Mat withGradient(const cv::Mat& image, double darkest);
/// Gaussian noise of the given sigma, then a Gaussian blur of the given sigma.
cv::Mat withNoiseAndBlur(const cv::Mat& image, double noiseSigma, double blurSigma, std::uint64_t seed = 3);

/// A QR code of `text` with a four-module quiet zone, `moduleSize` pixels per module.
cv::Mat qrCode(const std::string& text, int moduleSize);
/// Copies `patch` into `page` with its top-left corner at (x, y).
void place(cv::Mat& page, const cv::Mat& patch, int x, int y);

std::vector<std::uint8_t> pngOf(const cv::Mat& image);

/// 3 x 3 page -> scan transform: rotation (degrees) about the page centre, scale, shear, shift.
cv::Mat similarity(cv::Size page, double degrees, double scale, double shear = 0, cv::Point2d shift = {});

/// Mean absolute difference of two same-size images inside a margin of `margin` of each side.
double meanDifference(const cv::Mat& a, const cv::Mat& b, double margin = 0.05);

/// Normalised correlation of two same-size images inside the margin: near 1 when their content
/// lies in the same place, whatever the brightness.
double correlation(const cv::Mat& a, const cv::Mat& b, double margin = 0.05);

} // namespace ovrin::testing
