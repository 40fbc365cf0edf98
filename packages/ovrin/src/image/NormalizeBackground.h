#pragma once

#include <nlohmann/json_fwd.hpp>
#include <opencv2/core.hpp>

namespace ovrin {

/// Flattens uneven paper brightness: estimates the background with a closing larger than thin
/// strokes, smooths it and divides the page by it, mapping paper to `targetLevel`.
class NormalizeBackground
{
public:
    /// Options "kernelSize" (25), "denoiseSize" (3), "targetLevel" (235), "gaussianSigma" (10);
    /// each a number or absent; integer settings are cut toward zero. Throws `ArgumentError`.
    explicit NormalizeBackground(const nlohmann::ordered_json& options);

    /// A new 8-bit image of the input's size; the input stays the caller's. Large pages are
    /// processed in horizontal stripes in parallel; the result equals `applyWhole` bit for bit.
    cv::Mat apply(const cv::Mat& source) const;

    /// The chain run once over the whole image.
    cv::Mat applyWhole(const cv::Mat& source) const;
    /// The chain run on `stripes` horizontal stripes in parallel, each widened by `supportRadius`
    /// rows on both sides so that its own rows see exactly the pixels the whole-image chain sees.
    cv::Mat applyInStripes(const cv::Mat& source, int stripes) const;
    /// How many rows away a pixel of the source can still change an output pixel, plus slack.
    int supportRadius() const noexcept;

    int kernelSize() const noexcept { return m_kernelSize; }
    int denoiseSize() const noexcept { return m_denoiseSize; }
    int targetLevel() const noexcept { return m_targetLevel; }
    double gaussianSigma() const noexcept { return m_gaussianSigma; }

private:
    int m_kernelSize = 25;
    int m_denoiseSize = 3;
    int m_targetLevel = 235;
    cv::Mat divideInFloats(const cv::Mat& page, const cv::Mat& background) const;

    double m_gaussianSigma = 10.0;
    // The division's 8-bit result for every (background, page) pair, row = background: the page
    // is divided by looking its pixels up instead of through three float images.
    cv::Mat m_quotients;
};

} // namespace ovrin
