#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <vector>

namespace ovrin {

/// The ORB settings the alignment uses (Harris score, WTA_K 2, first level 0).
struct OrbSettings
{
    int features = 500;
    float scaleFactor = 1.2f;
    int levels = 8;
    int edgeThreshold = 31;
    int patchSize = 31;
    int fastThreshold = 20;
};

/// ORB keypoints and descriptors of an 8-bit image, the same ones, in the same order, that one
/// `cv::ORB::detectAndCompute` call with these settings gives. OpenCV runs the pyramid's levels one
/// after another on one thread; each level is independent of the others (its own share of the
/// features, its own FAST, Harris and descriptor pass), so here every level is its own one-level
/// ORB on the level's image, all levels at once.
void detectOrbByLevels(const cv::Mat& image, const OrbSettings& settings, std::vector<cv::KeyPoint>& keypoints,
                       cv::Mat& descriptors);

/// The ORB detector of these settings, for comparison and for images the level split cannot take.
cv::Ptr<cv::ORB> createOrb(const OrbSettings& settings);

} // namespace ovrin
