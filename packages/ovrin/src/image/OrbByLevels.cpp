/*
 * Finds ORB keypoints and descriptors by running one single-level ORB per pyramid level, so
 * OpenCV's threads can take the levels side by side. The pyramid is built first, in order, because
 * each level is resized from the previous one, and the feature total is then shared out among the
 * levels. Workers write only to the slots of their own level, and the slots are joined in level
 * order afterwards, so keypoint i keeps matching descriptor row i whatever the thread timing.
 */
#include "image/OrbByLevels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace ovrin {

namespace {

// ORB's own arithmetic, step for step, so the levels get the very sizes and shares it gives them.
float levelScale(int level, double scaleFactor)
{
    return static_cast<float>(std::pow(scaleFactor, static_cast<double>(level)));
}

std::vector<int> featuresPerLevel(const OrbSettings& s)
{
    std::vector<int> counts(static_cast<std::size_t>(s.levels));
    const float factor = static_cast<float>(1.0 / static_cast<double>(s.scaleFactor));
    // First term of a geometric series that sums to the feature total. With 500 features, factor
    // 1.2 and 8 levels it is about 108.6, and the shares come out as 109, 90, 75, 63, 52, 44, 36
    // and 31.
    float desired = s.features * (1 - factor) / (1 - static_cast<float>(std::pow(factor, s.levels)));
    int sum = 0;
    for (int level = 0; level < s.levels - 1; ++level) {
        counts[level] = cvRound(desired);
        sum += counts[level];
        desired *= factor;
    }
    // The last level takes what rounding left over, or nothing when the earlier shares already
    // used up the total.
    counts[s.levels - 1] = std::max(s.features - sum, 0);
    return counts;
}

} // namespace

cv::Ptr<cv::ORB> createOrb(const OrbSettings& s)
{
    return cv::ORB::create(s.features, s.scaleFactor, s.levels, s.edgeThreshold, 0, 2, cv::ORB::HARRIS_SCORE,
                           s.patchSize, s.fastThreshold);
}

void detectOrbByLevels(const cv::Mat& image, const OrbSettings& s, std::vector<cv::KeyPoint>& keypoints,
                       cv::Mat& descriptors)
{
    keypoints.clear();
    descriptors.release();
    if (image.empty() || image.type() != CV_8UC1 || s.levels < 2 || s.features <= 0) {
        createOrb(s)->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        return;
    }
    // The pyramid as ORB builds it: each level resized from the one above to the original size
    // over the level's scale.
    const double scaleFactor = s.scaleFactor;
    std::vector<cv::Mat> levels(static_cast<std::size_t>(s.levels));
    levels[0] = image;
    for (int level = 1; level < s.levels; ++level) {
        const float inverse = 1.f / levelScale(level, scaleFactor);
        const cv::Size size(cvRound(image.cols * inverse), cvRound(image.rows * inverse));
        cv::resize(levels[level - 1], levels[level], size, 0, 0, cv::INTER_LINEAR_EXACT);
    }
    const std::vector<int> counts = featuresPerLevel(s);

    std::vector<std::vector<cv::KeyPoint>> found(levels.size());
    std::vector<cv::Mat> described(levels.size());
    // Each level parks its exception here, and the lowest failing level is rethrown once the loop
    // has ended.
    std::vector<std::exception_ptr> failures(levels.size());
    cv::parallel_for_(
        cv::Range(0, s.levels),
        [&](const cv::Range& range) {
            for (int level = range.start; level < range.end; ++level) {
                try {
                    if (counts[level] <= 0)
                        continue;
                    OrbSettings one = s;
                    one.features = counts[level];
                    one.levels = 1;
                    createOrb(one)->detectAndCompute(levels[level], cv::noArray(), found[level], described[level]);
                    const float scale = levelScale(level, scaleFactor);
                    // The one-level run reports positions in its own shrunken image. At level 2
                    // with factor 1.2 the scale is 1.44, so (100, 50) becomes (144, 72) on the
                    // original.
                    for (cv::KeyPoint& point : found[level]) {
                        point.octave = level;
                        point.size = s.patchSize * scale;
                        point.pt *= scale;
                    }
                } catch (...) {
                    failures[level] = std::current_exception();
                }
            }
        },
        s.levels);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    std::vector<cv::Mat> parts;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        keypoints.insert(keypoints.end(), found[level].begin(), found[level].end());
        if (!described[level].empty())
            parts.push_back(described[level]);
    }
    if (!parts.empty())
        cv::vconcat(parts, descriptors);
}

} // namespace ovrin
