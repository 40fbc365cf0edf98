/*
 * Wraps two OpenCV calls so that each returns a new image and leaves its input unchanged.
 */
#include "image/ImageOps.h"

#include <opencv2/imgproc.hpp>

namespace ovrin {

cv::Mat resizeTo(const cv::Mat& image, int width, int height)
{
    cv::Mat resized;
    // The explicit size decides; the zero scale factors are ignored.
    cv::resize(image, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return resized;
}

cv::Mat minMaxNormalize(const cv::Mat& image)
{
    cv::Mat normalized;
    cv::normalize(image, normalized, 0, 255, cv::NORM_MINMAX, -1, cv::noArray());
    return normalized;
}

} // namespace ovrin
