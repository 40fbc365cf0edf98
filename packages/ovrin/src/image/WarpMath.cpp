/*
 * Small helpers that hold 3 x 3 transforms as arrays of doubles and convert them to and from
 * cv::Mat. The page fit builds on them: it scales a scan onto the page canvas, with a quarter turn
 * first when the orientations differ.
 */
#include "image/WarpMath.h"

namespace ovrin {

// Applied to a column vector, the product performs b first and then a, which is why fitScanToPage
// passes the turn as b.
Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 product{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                product[r][c] += a[r][k] * b[k][c];
    return product;
}

Mat3 identity3()
{
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

Mat3 scaling(double sx, double sy)
{
    // Maps pixel centres onto pixel centres: (x + 0.5) * s - 0.5.
    return {{{sx, 0, sx * 0.5 - 0.5}, {0, sy, sy * 0.5 - 0.5}, {0, 0, 1}}};
}

cv::Mat toCvMat(const Mat3& m)
{
    cv::Mat mat(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            mat.at<double>(r, c) = m[r][c];
    return mat;
}

Mat3 fromCvMat(const cv::Mat& m)
{
    cv::Mat values;
    m.convertTo(values, CV_64F);
    Mat3 result = identity3();
    for (int r = 0; r < values.rows && r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result[r][c] = values.at<double>(r, c);
    return result;
}

PageFit fitScanToPage(int cols, int rows, int pageWidth, int pageHeight)
{
    const bool scanLandscape = rows < cols;
    const bool pageLandscape = pageHeight < pageWidth;
    PageFit fit;
    fit.rotate = rows != cols && scanLandscape != pageLandscape;
    // After a turn the scan's rows run along the page's width. A scan of 200 x 100 on a 50 x 100
    // page is turned, giving sx = 50 / 100 and sy = 100 / 200.
    const double sx = static_cast<double>(pageWidth) / (fit.rotate ? rows : cols);
    const double sy = static_cast<double>(pageHeight) / (fit.rotate ? cols : rows);
    fit.transform = scaling(sx, sy);
    if (fit.rotate) {
        // A quarter turn clockwise: scan point (x, y) goes to (rows - 1 - y, x).
        const Mat3 turn = {{{0, -1, static_cast<double>(rows - 1)}, {1, 0, 0}, {0, 0, 1}}};
        fit.transform = multiply(fit.transform, turn);
    }
    return fit;
}

} // namespace ovrin
