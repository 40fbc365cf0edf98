#include "image/PageWarp.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <vector>

namespace ovrin {

namespace {

// OpenCV's warp works on blocks of at most 32 x 32 pixels' worth of coordinates: 16 rows of 64
// columns on a page. Each block row's start is computed from the block's first column, and the
// columns after it by adding multiples of the step, so the block width shapes the rounding.
constexpr int kBlockSide = 32;
// Rows resampled by one remap call. A band's maps (120 KB on a 300 dpi page) and remap's own
// buffers stay below glibc's mmap threshold, so they come from the arena's free lists.
constexpr int kBandRows = 8;

struct BlockShape
{
    int rows;
    int cols;
};

BlockShape blockShapeOf(cv::Size size)
{
    BlockShape shape{};
    shape.rows = std::min(kBlockSide / 2, size.height);
    shape.cols = std::min(kBlockSide * kBlockSide / shape.rows, size.width);
    return shape;
}

/// The inverse map of one result row, in OpenCV's fixed point: integer source pixel and the
/// 5-bit fractions of x and y packed into one table index.
void mapRow(const double* m, int y, int width, int blockCols, std::int16_t* xy, std::uint16_t* fraction)
{
    for (int x = 0; x < width; x += blockCols) {
        const int cols = std::min(blockCols, width - x);
        const double rowX = m[0] * x + m[1] * y + m[2];
        const double rowY = m[3] * x + m[4] * y + m[5];
        const double rowW = m[6] * x + m[7] * y + m[8];
        for (int i = 0; i < cols; ++i) {
            double w = rowW + m[6] * i;
            w = w != 0 ? double(cv::INTER_TAB_SIZE) / w : 0;
            const double fx = std::max(double(INT_MIN), std::min(double(INT_MAX), (rowX + m[0] * i) * w));
            const double fy = std::max(double(INT_MIN), std::min(double(INT_MAX), (rowY + m[3] * i) * w));
            const int sx = cv::saturate_cast<int>(fx);
            const int sy = cv::saturate_cast<int>(fy);
            xy[2 * (x + i)] = cv::saturate_cast<std::int16_t>(sx >> cv::INTER_BITS);
            xy[2 * (x + i) + 1] = cv::saturate_cast<std::int16_t>(sy >> cv::INTER_BITS);
            fraction[x + i] = static_cast<std::uint16_t>((sy & (cv::INTER_TAB_SIZE - 1)) * cv::INTER_TAB_SIZE
                                                         + (sx & (cv::INTER_TAB_SIZE - 1)));
        }
    }
}

} // namespace

cv::Mat warpPerspectiveLinear(const cv::Mat& source, const cv::Mat& transform, cv::Size size, int border)
{
    const bool usual = source.type() == CV_8UC1 && !source.empty() && size.width > 0 && size.height > 0
                       && transform.rows == 3 && transform.cols == 3
                       && (transform.type() == CV_64FC1 || transform.type() == CV_32FC1) && size.width <= SHRT_MAX
                       && size.height <= SHRT_MAX;
    if (!usual) {
        cv::Mat warped;
        cv::warpPerspective(source, warped, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(border));
        return warped;
    }
    // The inverse exactly as the warp takes it: converted to doubles, inverted in place.
    double m[9];
    cv::Mat inverse(3, 3, CV_64F, m);
    transform.convertTo(inverse, CV_64F);
    cv::invert(inverse, inverse);

    const BlockShape block = blockShapeOf(size);
    cv::Mat result(size, CV_8UC1);
    const int bands = (size.height + kBandRows - 1) / kBandRows;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(bands));
    // A few runs of bands per thread; each run keeps its maps for all its bands.
    const double runs = std::max(1, std::min(bands, 4 * cv::getNumThreads()));
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            cv::Mat xy, fraction;
            for (int band = range.start; band < range.end; ++band) {
                try {
                    const int top = band * kBandRows;
                    const int rows = std::min(kBandRows, size.height - top);
                    xy.create(rows, size.width, CV_16SC2);
                    fraction.create(rows, size.width, CV_16UC1);
                    for (int r = 0; r < rows; ++r)
                        mapRow(m, top + r, size.width, block.cols, xy.ptr<std::int16_t>(r),
                               fraction.ptr<std::uint16_t>(r));
                    // Nested inside this loop, remap runs on this thread alone.
                    cv::Mat target = result.rowRange(top, top + rows);
                    cv::remap(source, target, xy, fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(border));
                } catch (...) {
                    failures[static_cast<std::size_t>(band)] = std::current_exception();
                }
            }
        },
        runs);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return result;
}

} // namespace ovrin
