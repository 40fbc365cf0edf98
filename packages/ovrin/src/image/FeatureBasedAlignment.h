#pragma once

#include <ovrin/ScanResult.h>

#include "image/OrbByLevels.h"

#include <nlohmann/json_fwd.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ovrin {

/// One accepted estimate. The matrix maps scan pixels to reference pixels: 3 x 3 for a homography,
/// 2 x 3 in affine mode; it is a fresh matrix owned by the receiver.
struct TransformEstimate
{
    cv::Mat matrix;
    bool isAffine = false;
    AlignmentReport report;
};

/// Aligns scans to the template's reference page with ORB features, Hamming brute-force matching
/// and a RANSAC fit. The reference's features are computed once and reused for every scan.
class FeatureBasedAlignment
{
public:
    static constexpr int kMinInliers = 40;
    /// The inliers' convex hull must cover this share of the hull of the reference's own features.
    /// Only a fit on one spot falls below it: a real page holding just its code, header and one row of
    /// boxes reaches only 3 %, less than a sheet carrying the code's corner alone (about 5 %), so such
    /// sheets are told apart by the printed frames after the warp, not by this share.
    static constexpr double kMinInlierSpread = 0.01;
    /// Inliers spanning less than this share of the reference features' width or height get the
    /// fit widened to the matches it roughly agrees with.
    static constexpr double kWideShare = 0.5;

    /// Options "maxFeatures" (number, default 500), "goodMatchPercent" (number, default 0.15) and
    /// "2d" (boolean, default false). Throws `ArgumentError` for undecodable reference bytes or an
    /// option of the wrong type.
    FeatureBasedAlignment(const nlohmann::ordered_json& options, std::span<const std::uint8_t> referenceBytes,
                          int width, int height);

    /// Estimates the transform of an 8-bit single-channel scan (min-max normalised first).
    TransformEstimate estimateTransform(const cv::Mat& scan);
    /// Estimates and warps the normalised scan onto the reference size; outside areas are black.
    cv::Mat apply(const cv::Mat& scan);

    /// The reference page, W x H; still owned by the alignment.
    const cv::Mat& referenceImage() const;
    const std::optional<AlignmentReport>& lastReport() const noexcept { return m_lastReport; }
    void dispose();

    int maxFeatures() const noexcept { return m_maxFeatures; }
    double goodMatchFraction() const noexcept { return m_goodMatchFraction; }
    bool affine() const noexcept { return m_affine; }

private:
    TransformEstimate estimateNormalized(const cv::Mat& normalized);
    /// When the inliers span too little of the page, refits to every match the fit roughly agrees
    /// with, so the warp holds across the page; `destination` and `mask` follow the fit.
    void widenNarrowFit(const std::vector<cv::KeyPoint>& keypoints, const std::vector<cv::DMatch>& matches,
                        std::vector<cv::Point2f>& destination, cv::Mat& fitted, cv::Mat& mask) const;

    int m_maxFeatures = 500;
    double m_goodMatchFraction = 0.15;
    bool m_affine = false;
    std::optional<OrbSettings> m_orb; // the detector; none once disposed
    cv::Mat m_referenceImage;
    std::vector<cv::KeyPoint> m_referenceKeypoints;
    cv::Mat m_referenceDescriptors;
    double m_referenceHullArea = 0;
    cv::Rect m_referenceBounds; // of the reference's features
    std::optional<AlignmentReport> m_lastReport;
    bool m_disposed = false;
};

/// The quarter turn (0, 90, 180 or 270) nearest to the rotation part of a transform.
int transformRotationDeg(const cv::Mat& matrix);
/// The same from the angle in degrees; halves round away from zero (45 gives 90).
int quarterTurnOf(double degrees);

/// How many of `matches` the good-match fraction keeps: the product cut toward zero, at most all.
int keptMatchCount(int matches, double fraction);

/// Match indices by ascending distance; equal distances keep the lower index first.
std::vector<int> matchOrder(const std::vector<cv::DMatch>& matches);

/// The quality gates, with their Polish messages; each throws `AlignmentException`.
void checkFeatureCount(int keypoints);
void checkGoodMatches(int goodMatches, int matches);
void checkInliers(int inliers, int minimum);

/// Area of the convex hull of the points (0 for fewer than three).
double hullArea(const std::vector<cv::Point2f>& points);
/// Rejects, as `notTheForm`, inliers gathered in one spot: `spread` is the share of the reference
/// features' hull that the inliers' hull covers.
void checkInlierSpread(double spread, double minimum);
/// Rejects, as `notTheForm`, a scan-to-reference transform that no printed and scanned sheet of a
/// width x height page gives: a scale far from 1, strong shear or stretch, a mirror, strong
/// perspective, or reference corners that land far outside the scan or not as a convex outline.
void checkPlausibleTransform(const cv::Mat& matrix, int width, int height);

} // namespace ovrin
