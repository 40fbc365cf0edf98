/*
 * Draws the faults of a simulated scan from a random source, then applies them to a page image and
 * encodes the result. The steps run in a fixed order: geometry, shadow, contrast, blur, noise,
 * threshold, quarter turns, encoding. Sampling and applying both take numbers from the Random they
 * are given, so adding, removing or reordering a draw changes what the same seed produces
 * afterwards. Steps whose setting is neutral are skipped and draw nothing.
 */
#include "Degrade.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace markgen {

// Skew up to half a degree and noise up to 2 still count as clean, which covers the 0.3 degrees
// and noise of 2 that sampleDegradation allows in clean mode. The other settings must be exactly
// neutral.
bool Degradation::clean() const
{
    return dpi == 300 && std::abs(rotationDeg) <= 0.5 && scale == 1 && perspective == 0 && quarterTurns == 0
           && shadow == 0 && contrast == 1 && brightness == 0 && blurSigma == 0 && noiseSigma <= 2
           && bitonalThreshold == 0 && jpegQuality == 0;
}

std::string Degradation::describe() const
{
    std::ostringstream out;
    out << "dpi=" << dpi << " rot=" << rotationDeg << " scale=" << scale << " persp=" << perspective
        << " turns=" << quarterTurns << " shadow=" << shadow << " contrast=" << contrast << " bright=" << brightness
        << " blur=" << blurSigma << " noise=" << noiseSigma << " bitonal=" << bitonalThreshold
        << " jpeg=" << jpegQuality;
    return out.str();
}

Degradation sampleDegradation(DegradeMode mode, Random& random)
{
    Degradation d;
    if (mode == DegradeMode::clean) {
        // A good flatbed scan at 300 dpi: a trace of skew and sensor noise, nothing else.
        d.rotationDeg = random.uniform(-0.3, 0.3);
        d.noiseSigma = random.uniform(0, 2);
        return d;
    }
    const int dpis[] = {300, 200, 600};
    // The weights match the array by position: 300 dpi half the time, 200 and 600 a quarter each.
    d.dpi = dpis[random.pick(std::initializer_list<double>{0.5, 0.25, 0.25})];
    d.rotationDeg = random.uniform(-3, 3);
    d.scale = random.uniform(0.97, 1.03);
    if (random.chance(0.3))
        d.perspective = random.uniform(0.002, 0.012);
    d.quarterTurns = random.pick(std::initializer_list<double>{0.7, 0.1, 0.15, 0.05});
    if (random.chance(0.35))
        d.shadow = random.uniform(0.1, 0.45);
    if (random.chance(0.5)) {
        d.contrast = random.uniform(0.7, 1.1);
        d.brightness = random.uniform(-30, 20);
    }
    if (random.chance(0.4))
        d.blurSigma = random.uniform(0.4, 1.4);
    if (random.chance(0.5))
        d.noiseSigma = random.uniform(2, 10);
    // Bitonal and JPEG exclude each other: 15 % of pages are bitonal, 45 % of the remaining 85 %
    // (about 38 %) become JPEG, and the rest stay PNG without a threshold.
    if (random.chance(0.15))
        d.bitonalThreshold = random.integer(120, 170);
    else if (random.chance(0.45))
        d.jpegQuality = random.integer(35, 90);
    // A bitonal scanner thresholds its sharp sensor image; a strong blur first would thin light
    // strokes below the threshold and leave marked boxes blank.
    if (d.bitonalThreshold > 0)
        d.blurSigma = std::min(d.blurSigma, 0.6);
    return d;
}

std::vector<std::uint8_t> degradeAndEncode(cv::Mat& page, const Degradation& d, Random& random)
{
    // Blur is given in pixels at 300 dpi, so a sigma of 1 becomes 2 at 600 dpi.
    const double k = d.dpi / 300.0;
    const cv::Size size = page.size();

    if (d.rotationDeg != 0 || d.scale != 1 || d.perspective != 0) {
        const cv::Point2f centre(size.width / 2.0f, size.height / 2.0f);
        cv::Mat affine = cv::getRotationMatrix2D(centre, d.rotationDeg, d.scale);
        cv::Mat homography = cv::Mat::eye(3, 3, CV_64F);
        // The 2x3 matrix fills the top rows of a 3x3 identity, so that it can be multiplied with
        // the perspective and shift matrices. Both are CV_64F; the copy writes through the
        // submatrix only while size and type match.
        affine.copyTo(homography(cv::Rect(0, 0, 3, 2)));
        if (d.perspective != 0) {
            const float w = float(size.width), h = float(size.height);
            std::vector<cv::Point2f> from{{0, 0}, {w, 0}, {w, h}, {0, h}};
            std::vector<cv::Point2f> to = from;
            for (auto& corner : to) {
                corner.x += float(random.uniform(-d.perspective, d.perspective) * w);
                corner.y += float(random.uniform(-d.perspective, d.perspective) * w);
            }
            // Multiplying from the left applies the perspective after rotation and scale.
            homography = cv::getPerspectiveTransform(from, to) * homography;
        }
        // The scanner sees the whole sheet, as a flatbed does: grow the canvas to the turned sheet
        // rather than cut its corners, where the QR code sits a few millimetres from the edge.
        std::vector<cv::Point2f> corners{{0, 0},
                                         {float(size.width), 0},
                                         {float(size.width), float(size.height)},
                                         {0, float(size.height)}};
        std::vector<cv::Point2f> moved;
        cv::perspectiveTransform(corners, moved, homography);
        const cv::Rect2f bounds = cv::boundingRect(moved);
        // Clamping to the original frame means the canvas can grow but not shrink; a page scaled
        // down keeps a white margin. With left at -40, the shift below moves everything 40 pixels
        // right.
        const float left = std::min(0.0f, bounds.x), top = std::min(0.0f, bounds.y);
        const float right = std::max(float(size.width), bounds.x + bounds.width);
        const float bottom = std::max(float(size.height), bounds.y + bounds.height);
        cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -left, 0, 1, -top, 0, 0, 1);
        homography = shift * homography;
        cv::Mat warped;
        cv::warpPerspective(page, warped, homography,
                            cv::Size(int(std::ceil(right - left)), int(std::ceil(bottom - top))), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar::all(255));
        page = warped;
    }

    // Taken after the warp, which may have enlarged the page; the light map and the noise must
    // match the current size.
    const cv::Size scanned = page.size();
    if (d.shadow > 0) {
        // Light falling off towards one edge, or the dark band of a sheet not lying flat.
        cv::Mat light(scanned, CV_32F);
        const int edge = random.integer(0, 3);
        const double reach = random.uniform(0.3, 0.8);
        const bool band = random.chance(0.3);
        for (int y = 0; y < scanned.height; ++y) {
            float* row = light.ptr<float>(y);
            for (int x = 0; x < scanned.width; ++x) {
                // Distance from the darkened edge as a share of the page, 0 at that edge: left,
                // right, top or bottom for 0 to 3.
                double t = 0;
                switch (edge) {
                case 0:
                    t = double(x) / scanned.width;
                    break;
                case 1:
                    t = 1 - double(x) / scanned.width;
                    break;
                case 2:
                    t = double(y) / scanned.height;
                    break;
                default:
                    t = 1 - double(y) / scanned.height;
                    break;
                }
                // With reach 0.5 and shadow 0.4, a pixel at t 0.25 has fall 0.5 and keeps 1 - 0.4
                // * 0.25 = 0.9 of its light. From t 0.5 on nothing is darkened.
                double fall = std::max(0.0, 1 - t / reach);
                if (band)
                    fall = std::exp(-std::pow(t / (reach * 0.15), 2));
                row[x] = float(1 - d.shadow * fall * fall);
            }
        }
        if (page.channels() == 3)
            cv::cvtColor(light, light, cv::COLOR_GRAY2BGR);
        cv::Mat grey;
        page.convertTo(grey, light.type());
        grey = grey.mul(light);
        grey.convertTo(page, page.type());
    }

    // Contrast pivots on mid-grey: at 0.7 the offset is 38.4, so 128 stays 128 and 255 drops to
    // about 217 before brightness is added.
    if (d.contrast != 1 || d.brightness != 0)
        page.convertTo(page, page.type(), d.contrast, 128 * (1 - d.contrast) + d.brightness);

    if (d.blurSigma > 0)
        cv::GaussianBlur(page, page, cv::Size(0, 0), d.blurSigma * k);

    if (d.noiseSigma > 0) {
        // Signed 16-bit values hold negative noise and sums beyond 255; converting back clamps
        // them to the page's range.
        cv::Mat noise(scanned, CV_MAKETYPE(CV_16S, page.channels()));
        // One draw seeds the whole noise field, so the page size does not affect how many numbers
        // are taken from `random`.
        cv::RNG rng(random.next());
        rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(d.noiseSigma));
        cv::Mat wide;
        page.convertTo(wide, noise.type());
        wide += noise;
        wide.convertTo(page, page.type());
    }

    // Thresholding follows blur and noise, since either would bring back intermediate greys. A
    // pixel equal to the threshold turns black.
    if (d.bitonalThreshold > 0)
        cv::threshold(page, page, d.bitonalThreshold, 255, cv::THRESH_BINARY);

    // Turning comes last, so the shadow's edge turns with the sheet.
    if (d.quarterTurns == 1)
        cv::rotate(page, page, cv::ROTATE_90_CLOCKWISE);
    else if (d.quarterTurns == 2)
        cv::rotate(page, page, cv::ROTATE_180);
    else if (d.quarterTurns == 3)
        cv::rotate(page, page, cv::ROTATE_90_COUNTERCLOCKWISE);

    std::vector<std::uint8_t> bytes;
    if (d.jpegQuality > 0)
        cv::imencode(".jpg", page, bytes, {cv::IMWRITE_JPEG_QUALITY, d.jpegQuality});
    else
        cv::imencode(".png", page, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1});
    return bytes;
}

} // namespace markgen
