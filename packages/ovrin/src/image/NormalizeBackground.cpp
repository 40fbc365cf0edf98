#include "image/NormalizeBackground.h"

#include <ovrin/Errors.h>

#include "plan/JsonRead.h"

#include <opencv2/imgproc.hpp>

namespace ovrin {

namespace {

double numberOption(const nlohmann::ordered_json& options, const char* key, double fallback)
{
    const auto* value = options.is_object() ? plan::valueOf(options, key) : nullptr;
    if (!value)
        return fallback;
    if (!value->is_number())
        throw ArgumentError(std::string("NormalizeBackground option '") + key + "' must be a number, got: " + value->dump());
    return value->get<double>();
}

} // namespace

NormalizeBackground::NormalizeBackground(const nlohmann::ordered_json& options)
    : m_kernelSize(plan::truncateToInt(numberOption(options, "kernelSize", 25)))
    , m_denoiseSize(plan::truncateToInt(numberOption(options, "denoiseSize", 3)))
    , m_targetLevel(plan::truncateToInt(numberOption(options, "targetLevel", 235)))
    , m_gaussianSigma(numberOption(options, "gaussianSigma", 10.0))
{
}

cv::Mat NormalizeBackground::apply(const cv::Mat& source) const
{
    // Every intermediate is a cv::Mat local: all are released when this returns or throws.
    cv::Mat denoised;
    if (m_denoiseSize > 2)
        cv::medianBlur(source, denoised, m_denoiseSize);
    const cv::Mat& page = m_denoiseSize > 2 ? denoised : source;

    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(m_kernelSize, m_kernelSize),
                                                      cv::Point(-1, -1));
    // A constant border with the morphology default value never wins the max or the min.
    cv::Mat closed;
    cv::morphologyEx(page, closed, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    cv::Mat blurred;
    cv::GaussianBlur(closed, blurred, cv::Size(0, 0), m_gaussianSigma, 0, cv::BORDER_DEFAULT);

    // Floor the background at 1 so the division below never divides by zero.
    const cv::Mat ones(blurred.size(), CV_8UC1, cv::Scalar(1));
    cv::Mat background;
    cv::max(blurred, ones, background);

    cv::Mat pageFloat, backgroundFloat;
    page.convertTo(pageFloat, CV_32F, 1, 0);
    background.convertTo(backgroundFloat, CV_32F, 1, 0);
    cv::Mat quotient;
    cv::divide(pageFloat, backgroundFloat, quotient, static_cast<double>(m_targetLevel), -1);

    cv::Mat result;
    quotient.convertTo(result, CV_8U, 1, 0);
    return result;
}

} // namespace ovrin
