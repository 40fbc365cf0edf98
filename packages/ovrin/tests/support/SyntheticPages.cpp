/*
 * Draws a busy reference page from a seeded generator, turns it into imitation scans and measures
 * how closely two images agree. similarity() builds the matrix that scanOf() applies to a page;
 * withGradient() and withNoiseAndBlur() then imitate uneven light and a poor sensor. Each of these
 * returns a new image and leaves its input alone, so they can be chained in any order, whereas
 * place() writes into the page it is given.
 */
#include "support/SyntheticPages.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <qrencode.h>

#include <memory>
#include <stdexcept>

namespace ovrin::testing {

namespace {

// The upper bound of uniform() is excluded, so words have 3 to 9 characters and the index stays
// within `letters`.
std::string randomWord(cv::RNG& rng)
{
    static const std::string letters = "ABCDEFGHIJKLMNOPRSTUWYZabcdefghijklmnoprstuwyz0123456789";
    std::string word;
    const int length = rng.uniform(3, 10);
    for (int i = 0; i < length; ++i)
        word += letters[rng.uniform(0, static_cast<int>(letters.size()))];
    return word;
}

} // namespace

// Every choice comes from one generator in drawing order, so adding or removing a draw changes all
// that is drawn after it.
cv::Mat referencePage(int width, int height, std::uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
    const double unit = width / 1240.0; // drawn at 150 dpi and scaled with the page
    // Without the lower bound a narrow page would get thickness 0: at a width of 400, 2 × 0.32
    // truncates to nothing.
    const int thickness = std::max(1, static_cast<int>(2 * unit));

    // Lines of random words.
    for (double y = 60 * unit; y < height - 40 * unit; y += rng.uniform(28.0, 60.0) * unit) {
        double x = rng.uniform(40.0, 120.0) * unit;
        const double scale = rng.uniform(0.5, 1.1) * unit;
        while (x < width - 200 * unit) {
            const std::string word = randomWord(rng);
            cv::putText(page, word, cv::Point(static_cast<int>(x), static_cast<int>(y)), cv::FONT_HERSHEY_SIMPLEX,
                        scale, cv::Scalar(rng.uniform(0, 90)), thickness, cv::LINE_AA);
            // Six letters at scale 0.8 with a gap of 30 advance x by (120 + 30) × 0.8 = 120
            // pixels.
            x += (word.size() * 20 + rng.uniform(15, 60)) * scale;
        }
    }
    // Answer boxes in a few blocks, some of them filled.
    for (int block = 0; block < 6; ++block) {
        // The margin is larger than a block: at a width of 1240, ox stays below 840 and the block
        // spans 4 × 60 + 28 = 268 pixels. Rounding the unit up keeps this true for widths in
        // between.
        const int ox = rng.uniform(60, width - 400 * static_cast<int>(std::ceil(unit)));
        const int oy = rng.uniform(80, height - 300 * static_cast<int>(std::ceil(unit)));
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 5; ++col) {
                const cv::Rect box(ox + static_cast<int>(col * 60 * unit), oy + static_cast<int>(row * 45 * unit),
                                   static_cast<int>(28 * unit), static_cast<int>(28 * unit));
                cv::rectangle(page, box, cv::Scalar(0), thickness);
                // One box in four is filled on average.
                if (rng.uniform(0, 4) == 0)
                    cv::rectangle(page, box, cv::Scalar(40), cv::FILLED);
            }
    }
    // Shapes of varied grey.
    for (int i = 0; i < 40; ++i) {
        // Only the centre or corner has to lie on the page; OpenCV clips whatever runs over the
        // edge.
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        const int radius = static_cast<int>(rng.uniform(8.0, 40.0) * unit);
        if (i % 2)
            cv::circle(page, centre, radius, cv::Scalar(rng.uniform(0, 160)),
                       rng.uniform(0, 2) ? thickness : cv::FILLED);
        else
            cv::rectangle(page, cv::Rect(centre, cv::Size(radius * 2, radius)), cv::Scalar(rng.uniform(0, 160)),
                          thickness);
    }
    cv::rectangle(page,
                  cv::Rect(static_cast<int>(20 * unit), static_cast<int>(20 * unit),
                           width - static_cast<int>(40 * unit), height - static_cast<int>(40 * unit)),
                  cv::Scalar(0), thickness);
    return page;
}

// The matrix maps page coordinates to scan coordinates; warpPerspective inverts it itself to look
// up each pixel. Scan areas that the page does not reach become white.
cv::Mat scanOf(const cv::Mat& page, const cv::Mat& homography, cv::Size scanSize)
{
    cv::Mat scan;
    cv::warpPerspective(page, scan, homography, scanSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    return scan;
}

// Darkens the image evenly from left to right, from factor 1 in the first column to `darkest` in
// the last. It needs a single-channel image, as the factors have one channel.
cv::Mat withGradient(const cv::Mat& image, double darkest)
{
    cv::Mat ramp(1, image.cols, CV_32F);
    // With `darkest` 0.5 and 101 columns, column 50 gets 1 − 0.5 × 50 / 100 = 0.75, which turns
    // white into 191. The lower bound of 1 avoids dividing by zero for a single column.
    for (int x = 0; x < image.cols; ++x)
        ramp.at<float>(0, x) = static_cast<float>(1.0 - (1.0 - darkest) * x / std::max(1, image.cols - 1));
    cv::Mat factor, source, result;
    cv::repeat(ramp, image.rows, 1, factor);
    image.convertTo(source, CV_32F);
    cv::multiply(source, factor, source);
    source.convertTo(result, CV_8U);
    return result;
}

cv::Mat withNoiseAndBlur(const cv::Mat& image, double noiseSigma, double blurSigma, std::uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat noise(image.size(), CV_32F), source, result;
    rng.fill(noise, cv::RNG::NORMAL, 0, noiseSigma);
    image.convertTo(source, CV_32F);
    // The sum is kept in floating point, so values below 0 or above 255 still count in the blur
    // and are clipped only by the final conversion. Blurring after the noise softens the noise
    // too.
    source += noise;
    if (blurSigma > 0)
        cv::GaussianBlur(source, source, cv::Size(0, 0), blurSigma);
    source.convertTo(result, CV_8U);
    return result;
}

cv::Mat qrCode(const std::string& text, int moduleSize)
{
    // The pointer frees the code on every way out, including an exception while the image is being
    // made.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        throw std::runtime_error("qrencode failed");
    const int quiet = 4;
    // The quiet zone is part of the returned image: a code of 21 modules gives 29, or 174 pixels
    // at 6 per module.
    const int modules = code->width + 2 * quiet;
    cv::Mat image(modules * moduleSize, modules * moduleSize, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                image(cv::Rect((x + quiet) * moduleSize, (y + quiet) * moduleSize, moduleSize, moduleSize)).setTo(0);
    return image;
}

void place(cv::Mat& page, const cv::Mat& patch, int x, int y)
{
    // The selected rectangle shares the page's pixels, so the copy lands in the page. It has to
    // lie wholly inside, or OpenCV throws.
    patch.copyTo(page(cv::Rect(x, y, patch.cols, patch.rows)));
}

std::vector<std::uint8_t> pngOf(const cv::Mat& image)
{
    std::vector<std::uint8_t> png;
    cv::imencode(".png", image, png);
    return png;
}

// Rotates and scales about the page's centre first, then shears and shifts. The 2 × 3 rotation is
// set into a 3 × 3 identity so that the two steps can be multiplied.
cv::Mat similarity(cv::Size page, double degrees, double scale, double shear, cv::Point2d shift)
{
    const cv::Point2d centre(page.width / 2.0, page.height / 2.0);
    cv::Mat rotation = cv::getRotationMatrix2D(centre, degrees, scale);
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    rotation.copyTo(h(cv::Rect(0, 0, 3, 2)));
    // The term −shear × centre.y cancels the shear at mid-height, so the page's centre moves by
    // exactly `shift`. With shear 0.01 and a height of 1754, the top row's extra offset is −8.77
    // pixels.
    cv::Mat s = (cv::Mat_<double>(3, 3) << 1, shear, -shear * centre.y + shift.x, 0, 1, shift.y, 0, 0, 1);
    return s * h;
}

// `margin` is the share cut from each side, which keeps borders left by a warp out of the mean:
// 0.1 of 1240 columns leaves about 992. The rectangle comes from `a`, so `b` must be at least as
// large.
double meanDifference(const cv::Mat& a, const cv::Mat& b, double margin)
{
    const cv::Rect inner(static_cast<int>(a.cols * margin), static_cast<int>(a.rows * margin),
                         static_cast<int>(a.cols * (1 - 2 * margin)), static_cast<int>(a.rows * (1 - 2 * margin)));
    cv::Mat difference;
    cv::absdiff(a(inner), b(inner), difference);
    return cv::mean(difference)[0];
}

double correlation(const cv::Mat& a, const cv::Mat& b, double margin)
{
    const cv::Rect inner(static_cast<int>(a.cols * margin), static_cast<int>(a.rows * margin),
                         static_cast<int>(a.cols * (1 - 2 * margin)), static_cast<int>(a.rows * (1 - 2 * margin)));
    cv::Mat score;
    // Both inputs have the same size, so there is a single position to score and the result is one
    // value. Subtracting the means and normalising makes it insensitive to an even change of
    // brightness or contrast.
    cv::matchTemplate(a(inner), b(inner), score, cv::TM_CCOEFF_NORMED);
    return score.at<float>(0, 0);
}

} // namespace ovrin::testing
