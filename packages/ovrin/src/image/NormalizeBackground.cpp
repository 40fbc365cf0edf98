#include "image/NormalizeBackground.h"

#include <ovrin/Errors.h>

#include "image/SpanMorphology.h"
#include "plan/JsonRead.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

namespace ovrin {

namespace {

double numberOption(const nlohmann::ordered_json& options, const char* key, double fallback)
{
    const auto* value = options.is_object() ? plan::valueOf(options, key) : nullptr;
    if (!value)
        return fallback;
    if (!value->is_number())
        throw ArgumentError(std::string("NormalizeBackground option '") + key
                            + "' must be a number, got: " + value->dump());
    return value->get<double>();
}

} // namespace

NormalizeBackground::NormalizeBackground(const nlohmann::ordered_json& options)
    : m_kernelSize(plan::truncateToInt(numberOption(options, "kernelSize", 25)))
    , m_denoiseSize(plan::truncateToInt(numberOption(options, "denoiseSize", 3)))
    , m_targetLevel(plan::truncateToInt(numberOption(options, "targetLevel", 235)))
    , m_gaussianSigma(numberOption(options, "gaussianSigma", 10.0))
{
    // Both operands are 8-bit, so the float chain (convert both, divide with the target as scale,
    // convert back with rounding and saturation) has 65,536 possible results: take them from that
    // very chain once.
    cv::Mat page(256, 256, CV_8UC1), background(256, 256, CV_8UC1);
    for (int b = 0; b < 256; ++b)
        for (int p = 0; p < 256; ++p) {
            page.at<std::uint8_t>(b, p) = static_cast<std::uint8_t>(p);
            background.at<std::uint8_t>(b, p) = static_cast<std::uint8_t>(b);
        }
    cv::Mat pageFloat, backgroundFloat, quotient;
    page.convertTo(pageFloat, CV_32F, 1, 0);
    background.convertTo(backgroundFloat, CV_32F, 1, 0);
    cv::divide(pageFloat, backgroundFloat, quotient, static_cast<double>(m_targetLevel), -1);
    quotient.convertTo(m_quotients, CV_8U, 1, 0);
}

namespace {

// Most stripes a page is cut into; beyond this the widened margins cost more than they save.
constexpr int maxStripes = 16;
// Extra rows on top of the exact support, so a rounding in the kernel sizes can never bite.
constexpr int supportSlack = 8;

} // namespace

int NormalizeBackground::supportRadius() const noexcept
{
    // Median, closing (dilate then erode, each reaching half the element) and the Gaussian, whose
    // kernel OpenCV derives from sigma (3 sigma per side for 8-bit, 4 otherwise; take 4).
    const long long median = m_denoiseSize > 2 ? m_denoiseSize / 2 : 0;
    const long long closing = 2LL * (std::max(m_kernelSize, 1) / 2);
    const double gaussianSize = std::isfinite(m_gaussianSigma) ? std::abs(m_gaussianSigma) * 8 + 1 : 1e9;
    const long long gaussian = gaussianSize > 1e8 ? 100000000LL : (std::lround(gaussianSize) | 1) / 2;
    return static_cast<int>(std::min(median + closing + gaussian + supportSlack, 1000000000LL));
}

cv::Mat NormalizeBackground::apply(const cv::Mat& source) const
{
    // Only the plain 8-bit case with settings OpenCV accepts is split; anything unusual (and every
    // error it raises) goes through the whole-image chain exactly as before.
    const bool usual = source.type() == CV_8UC1 && !source.empty() && m_kernelSize >= 1 && m_kernelSize <= 1023
                       && (m_denoiseSize <= 2 || (m_denoiseSize % 2 == 1 && m_denoiseSize <= 255))
                       && std::isfinite(m_gaussianSigma) && m_gaussianSigma > 0 && m_gaussianSigma <= 1000;
    if (!usual)
        return applyWhole(source);
    // Each stripe should own at least twice its margin, or the duplicated rows eat the gain.
    const int byRows = source.rows / (2 * supportRadius());
    const int stripes = std::min({maxStripes, cv::getNumThreads(), byRows});
    return stripes >= 2 ? applyInStripes(source, stripes) : applyWhole(source);
}

cv::Mat NormalizeBackground::applyInStripes(const cv::Mat& source, int stripes) const
{
    const int rows = source.rows;
    stripes = std::clamp(stripes, 1, std::max(rows, 1));
    if (rows == 0 || stripes == 1)
        return applyWhole(source);
    const int margin = supportRadius();
    cv::Mat result(source.size(), CV_8UC1);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(stripes));
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            try {
                const int top = static_cast<int>(static_cast<long long>(rows) * stripe / stripes);
                const int bottom = static_cast<int>(static_cast<long long>(rows) * (stripe + 1) / stripes);
                // Widened by the support radius, but never past the image: there the stripe's edge is
                // the page's edge and the borders are handled as for the whole page.
                const int from = std::max(0, top - margin);
                const int to = static_cast<int>(std::min<long long>(rows, static_cast<long long>(bottom) + margin));
                const cv::Mat part = applyWhole(source.rowRange(from, to));
                part.rowRange(top - from, bottom - from).copyTo(result.rowRange(top, bottom));
            } catch (...) {
                failures[static_cast<std::size_t>(stripe)] = std::current_exception();
            }
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return result;
}

cv::Mat NormalizeBackground::divideInFloats(const cv::Mat& page, const cv::Mat& background) const
{
    // A block of rows at a time: the same values without three page-sized float images at once.
    cv::Mat result(page.size(), CV_MAKETYPE(CV_8U, page.channels()));
    constexpr int blockRows = 128;
    cv::Mat pageFloat, backgroundFloat, quotient;
    for (int top = 0; top < page.rows; top += blockRows) {
        const cv::Range rows(top, std::min(page.rows, top + blockRows));
        page.rowRange(rows).convertTo(pageFloat, CV_32F, 1, 0);
        background.rowRange(rows).convertTo(backgroundFloat, CV_32F, 1, 0);
        cv::divide(pageFloat, backgroundFloat, quotient, static_cast<double>(m_targetLevel), -1);
        cv::Mat target = result.rowRange(rows);
        quotient.convertTo(target, CV_8U, 1, 0);
    }
    return result;
}

cv::Mat NormalizeBackground::applyWhole(const cv::Mat& source) const
{
    // Every intermediate is a cv::Mat local: all are released when this returns or throws.
    cv::Mat denoised;
    if (m_denoiseSize > 2)
        cv::medianBlur(source, denoised, m_denoiseSize);
    const cv::Mat& page = m_denoiseSize > 2 ? denoised : source;

    const cv::Mat element =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(m_kernelSize, m_kernelSize), cv::Point(-1, -1));
    // A constant border with the morphology default value never wins the max or the min.
    cv::Mat closed;
    if (!closeWithCentredRuns(page, element, closed))
        cv::morphologyEx(page, closed, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
    cv::Mat blurred;
    cv::GaussianBlur(closed, blurred, cv::Size(0, 0), m_gaussianSigma, 0, cv::BORDER_DEFAULT);

    // Floor the background at 1 so the division below never divides by zero.
    cv::Mat background;
    cv::max(blurred, 1.0, background);
    blurred.release();
    closed.release();

    if (page.type() != CV_8UC1 || background.type() != CV_8UC1)
        return divideInFloats(page, background);
    // The division: each pixel's result looked up by its background and page values.
    cv::Mat result(page.size(), CV_8UC1);
    const std::uint8_t* quotients = m_quotients.ptr<std::uint8_t>();
    for (int r = 0; r < page.rows; ++r) {
        const std::uint8_t* pageRow = page.ptr<std::uint8_t>(r);
        const std::uint8_t* backgroundRow = background.ptr<std::uint8_t>(r);
        std::uint8_t* out = result.ptr<std::uint8_t>(r);
        for (int c = 0; c < page.cols; ++c)
            out[c] = quotients[backgroundRow[c] * 256 + pageRow[c]];
    }
    return result;
}

} // namespace ovrin
