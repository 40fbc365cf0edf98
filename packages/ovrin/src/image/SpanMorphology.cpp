/*
 * Computes a grey-scale closing, a dilation followed by an erosion, for elements whose rows are
 * single centred runs. The element is first reduced to one half width per row, and the same pass
 * then runs twice on that list, with maxima over the image and with minima over the dilated
 * result. Within a pass each source row is expanded into windows of growing width held in a ring
 * buffer, and an output row combines one window per usable element row. Unsuitable input is
 * refused before any pixel is computed.
 */
#include "image/SpanMorphology.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovrin {

namespace {

/// Each element row's half width around the anchor column, or -1 for an empty row; false when a
/// row is not one run centred on the anchor column.
bool centredRuns(const cv::Mat& element, std::vector<int>& halfWidths)
{
    if (element.type() != CV_8UC1 || element.empty())
        return false;
    // With 5 columns the anchor is column 2: a run over columns 1..3 gives half width 1, while
    // 1..4 is refused because 2 - 1 differs from 4 - 2.
    const int anchorColumn = element.cols / 2;
    halfWidths.assign(static_cast<std::size_t>(element.rows), -1);
    bool any = false;
    for (int r = 0; r < element.rows; ++r) {
        const std::uint8_t* row = element.ptr<std::uint8_t>(r);
        int first = -1, last = -1;
        for (int c = 0; c < element.cols; ++c)
            if (row[c]) {
                if (first < 0)
                    first = c;
                else if (last != c - 1)
                    return false; // a second run
                last = c;
            }
        if (first < 0)
            continue;
        if (anchorColumn - first != last - anchorColumn)
            return false;
        halfWidths[static_cast<std::size_t>(r)] = last - anchorColumn;
        any = true;
    }
    // An element without a set pixel is refused, so spanPass can count on a widest half width of
    // at least 0.
    return any;
}

template<bool Max>
std::uint8_t pick(std::uint8_t a, std::uint8_t b)
{
    return Max ? std::max(a, b) : std::min(a, b);
}

/// out[x] = max (or min) of a[x] and b[x]; `out` may be `a`.
template<bool Max>
void combine(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int n)
{
    int x = 0;
#if CV_SIMD
    // Whole vectors only; the scalar loop below finishes the remaining columns. Both operands are
    // loaded before the store, which is what lets `out` be `a`.
    for (; x + cv::v_uint8::nlanes <= n; x += cv::v_uint8::nlanes) {
        const cv::v_uint8 va = cv::vx_load(a + x), vb = cv::vx_load(b + x);
        cv::v_store(out + x, Max ? cv::v_max(va, vb) : cv::v_min(va, vb));
    }
#endif
    for (; x < n; ++x)
        out[x] = pick<Max>(a[x], b[x]);
}

/// Dilation (Max) or erosion by the element of centred runs, pixels outside the image ignored.
template<bool Max>
void spanPass(const cv::Mat& source, cv::Mat& target, const std::vector<int>& halfWidths)
{
    const int rows = source.rows, width = source.cols;
    const int kernelRows = static_cast<int>(halfWidths.size());
    const int anchorRow = kernelRows / 2;
    const int widest = *std::max_element(halfWidths.begin(), halfWidths.end());
    const std::size_t slotsPerRow = static_cast<std::size_t>(widest) + 1;
    // For the last kernelRows source rows: their maxima over [x - a, x + a] for every a up to the widest.
    std::vector<std::uint8_t> ring(static_cast<std::size_t>(kernelRows) * slotsPerRow * std::size_t(width));
    const auto slot = [&](int sourceRow, int half) {
        // Source rows share storage modulo kernelRows: with 5 element rows, row 7 replaces row 2.
        // One output row needs at most kernelRows consecutive source rows, so a row is replaced
        // only when no later output row reads it.
        return ring.data() + ((std::size_t(sourceRow % kernelRows) * slotsPerRow) + std::size_t(half)) * width;
    };
    int filled = 0;
    const auto fill = [&](int y) {
        const std::uint8_t* s = source.ptr<std::uint8_t>(y);
        std::memcpy(slot(y, 0), s, std::size_t(width));
        // The window of half width a is the one of a - 1 plus the two pixels at x - a and x + a,
        // so each step costs two comparisons per column at most.
        for (int a = 1; a <= widest; ++a) {
            const std::uint8_t* previous = slot(y, a - 1);
            std::uint8_t* current = slot(y, a);
            const int edge = std::min(a, width);
            for (int x = 0; x < edge; ++x) {
                std::uint8_t v = previous[x];
                if (x + a < width)
                    v = pick<Max>(v, s[x + a]);
                current[x] = v;
            }
            // Only columns a..width - a - 1 have both new pixels inside the row. For width 10 and
            // a = 3, columns 0..2 take the right pixel, 3..6 take both and 7..9 the left one.
            const int inner = width - 2 * a;
            if (inner > 0) {
                combine<Max>(previous + a, s, current + a, inner);
                combine<Max>(current + a, s + 2 * a, current + a, inner);
            }
            // Starting no earlier than edge keeps the two border loops apart when the window is
            // wider than the row.
            for (int x = std::max(edge, width - a); x < width; ++x) {
                std::uint8_t v = previous[x];
                if (x - a >= 0)
                    v = pick<Max>(v, s[x - a]);
                current[x] = v;
            }
        }
    };
    target.create(source.size(), CV_8UC1);
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = target.ptr<std::uint8_t>(y);
        bool first = true;
        for (int i = 0; i < kernelRows; ++i) {
            const int half = halfWidths[std::size_t(i)];
            const int from = y + i - anchorRow;
            if (half < 0 || from < 0 || from >= rows)
                continue;
            // Rows are expanded in order and once each, because `filled` only grows; later output
            // rows reuse what is in the ring.
            while (filled <= from)
                fill(filled++);
            const std::uint8_t* maxima = slot(from, half);
            if (first)
                std::memcpy(out, maxima, std::size_t(width));
            else
                combine<Max>(out, maxima, out, width);
            first = false;
        }
        if (first) // no element row reaches into the image: the border value alone
            std::memset(out, Max ? 0 : 255, std::size_t(width));
    }
}

} // namespace

bool closeWithCentredRuns(const cv::Mat& image, const cv::Mat& element, cv::Mat& result)
{
    std::vector<int> halfWidths;
    // OpenCV's filters read the parent's pixels around a submatrix instead of the border value, so
    // a submatrix would not give the same result here.
    if (image.type() != CV_8UC1 || image.empty() || image.isSubmatrix() || !centredRuns(element, halfWidths))
        return false;
    cv::Mat dilated;
    spanPass<true>(image, dilated, halfWidths);
    cv::Mat closed;
    spanPass<false>(dilated, closed, halfWidths);
    // Both passes wrote to their own matrices, so `result` may be the same object as `image`.
    result = closed;
    return true;
}

} // namespace ovrin
