#include "image/PageWarp.h"

#include <opencv2/core/hal/intrin.hpp>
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

/// One pixel's map entry from its fixed-point source position.
void store(int sx, int sy, std::int16_t* xy, std::uint16_t* fraction)
{
    xy[0] = cv::saturate_cast<std::int16_t>(sx >> cv::INTER_BITS);
    xy[1] = cv::saturate_cast<std::int16_t>(sy >> cv::INTER_BITS);
    *fraction = static_cast<std::uint16_t>((sy & (cv::INTER_TAB_SIZE - 1)) * cv::INTER_TAB_SIZE
                                           + (sx & (cv::INTER_TAB_SIZE - 1)));
}

/// The inverse map of one result row, in OpenCV's fixed point: integer source pixel and the
/// 5-bit fractions of x and y packed into one table index. Two columns at a time with the very
/// operations (and operand order) of OpenCV's vector path, one at a time for the rest.
void mapRow(const double* m, int y, int width, int blockCols, std::int16_t* xy, std::uint16_t* fraction)
{
    for (int x = 0; x < width; x += blockCols) {
        const int cols = std::min(blockCols, width - x);
        const double rowX = m[0] * x + m[1] * y + m[2];
        const double rowY = m[3] * x + m[4] * y + m[5];
        const double rowW = m[6] * x + m[7] * y + m[8];
        int i = 0;
#if CV_SIMD128_64F
        const cv::v_float64x2 m0 = cv::v_setall_f64(m[0]), m3 = cv::v_setall_f64(m[3]), m6 = cv::v_setall_f64(m[6]);
        const cv::v_float64x2 startX = cv::v_setall_f64(rowX), startY = cv::v_setall_f64(rowY),
                              startW = cv::v_setall_f64(rowW);
        const cv::v_float64x2 tab = cv::v_setall_f64(cv::INTER_TAB_SIZE), zero = cv::v_setzero_f64();
        const cv::v_float64x2 highest = cv::v_setall_f64(double(INT_MAX)), lowest = cv::v_setall_f64(double(INT_MIN));
        const cv::v_float64x2 two = cv::v_setall_f64(2.0);
        cv::v_float64x2 column(0.0, 1.0);
        for (; i + 2 <= cols; i += 2) {
            cv::v_float64x2 w = m6 * column + startW;
            w = cv::v_select(w == zero, zero, tab / w);
            const cv::v_float64x2 fx = cv::v_max(lowest, cv::v_min(highest, (startX + m0 * column) * w));
            const cv::v_float64x2 fy = cv::v_max(lowest, cv::v_min(highest, (startY + m3 * column) * w));
            int sx[4], sy[4];
            cv::v_store(sx, cv::v_round(fx));
            cv::v_store(sy, cv::v_round(fy));
            store(sx[0], sy[0], xy + 2 * (x + i), fraction + x + i);
            store(sx[1], sy[1], xy + 2 * (x + i + 1), fraction + x + i + 1);
            column += two;
        }
#endif
        for (; i < cols; ++i) {
            double w = rowW + m[6] * i;
            w = w != 0 ? double(cv::INTER_TAB_SIZE) / w : 0;
            const double fx = std::max(double(INT_MIN), std::min(double(INT_MAX), (rowX + m[0] * i) * w));
            const double fy = std::max(double(INT_MIN), std::min(double(INT_MAX), (rowY + m[3] * i) * w));
            store(cv::saturate_cast<int>(fx), cv::saturate_cast<int>(fy), xy + 2 * (x + i), fraction + x + i);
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
    // Sixteen runs of bands per thread, so a thread that loses its core holds up little; each run
    // keeps its maps for all its bands.
    const double runs = std::max(1, std::min(bands, 16 * cv::getNumThreads()));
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
