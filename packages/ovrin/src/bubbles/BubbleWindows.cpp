/*
 * Turns a template's bubbles into page rectangles and cuts the pixels under one rectangle into the
 * float values a classifier takes. Strips are built from the template alone, so a window is first
 * compared with a page when it is padded or cropped. Cropping goes through padding, and both
 * refuse a window that leaves the page before any pixel is touched.
 */
#include "bubbles/BubbleWindows.h"

#include <ovrin/MarkClassifier.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ovrin {
namespace {

void requireInside(const BubbleWindow& window, int pageWidth, int pageHeight)
{
    if (!window.fitsIn(pageWidth, pageHeight)) {
        throw RangeError("Bubble window " + window.toString() + " is outside page " + std::to_string(pageWidth) + "x"
                         + std::to_string(pageHeight) + ".");
    }
}

} // namespace

std::string BubbleWindow::toString() const
{
    return "[" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(width) + ", "
           + std::to_string(height) + "]";
}

bool BubbleWindow::fitsIn(int pageWidth, int pageHeight) const noexcept
{
    return x >= 0 && y >= 0 && x + width <= pageWidth && y + height <= pageHeight;
}

std::vector<StripWindows> stripWindowsOf(const Template& pageTemplate)
{
    std::vector<StripWindows> strips;
    for (const FieldBlock& block : pageTemplate.fieldBlocks) {
        for (std::size_t label = 0; label < block.fieldLabels.size(); ++label) {
            // A label with no list of its own reads as an empty list, so both cases end in the
            // same StateError.
            const auto& bubbles = label < block.bubbles.size() ? block.bubbles[label] : std::vector<Bubble>{};
            if (bubbles.empty()) {
                throw StateError("Field block '" + block.name + "' has no bubbles for field '"
                                 + block.fieldLabels[label] + "'.");
            }
            StripWindows strip{bubbles.front().fieldLabel, block.emptyValue, {}};
            for (const Bubble& bubble : bubbles) {
                // A bubble's own size wins, and width and height fall back to the block's size
                // independently.
                strip.windows.push_back({bubble.x, bubble.y, bubble.width.value_or(block.bubbleDimensions[0]),
                                         bubble.height.value_or(block.bubbleDimensions[1]), bubble.fieldLabel,
                                         bubble.value});
            }
            strips.push_back(std::move(strip));
        }
    }
    return strips;
}

BubbleWindow paddedBubbleWindow(const BubbleWindow& window, int pageWidth, int pageHeight, double paddingRatio)
{
    requireInside(window, pageWidth, pageHeight);
    // std::round takes halves away from zero: a width of 4 gets round(0.5) = 1 on each side.
    const int mx = static_cast<int>(std::round(window.width * paddingRatio));
    const int my = static_cast<int>(std::round(window.height * paddingRatio));
    // Edges are clamped one by one and the window is not shifted: x = 2, width 40 and ratio 0.125
    // give a margin of 5, left 0 instead of -3, right 47 and so a width of 47, not 50.
    const int left = std::clamp(window.x - mx, 0, pageWidth);
    const int top = std::clamp(window.y - my, 0, pageHeight);
    const int right = std::clamp(window.x + window.width + mx, 0, pageWidth);
    const int bottom = std::clamp(window.y + window.height + my, 0, pageHeight);
    return {left, top, right - left, bottom - top, window.fieldLabel, window.value};
}

std::vector<float> prepareClassifierCrop(const cv::Mat& page, const BubbleWindow& window, double paddingRatio)
{
    requireInside(window, page.cols, page.rows);
    const BubbleWindow padded = paddedBubbleWindow(window, page.cols, page.rows, paddingRatio);
    // The region is a view into the page; the resized crop is freed when this returns.
    const cv::Mat region = page(cv::Rect(padded.x, padded.y, padded.width, padded.height));
    cv::Mat resized;
    // Both axes are scaled separately to the same side, so a window that is not square is
    // stretched rather than letterboxed.
    cv::resize(region, resized, cv::Size(kCropSide, kCropSide), 0, 0, cv::INTER_LINEAR);
    std::vector<float> values(kCropValues);
    for (int row = 0; row < kCropSide; ++row) {
        const auto* pixels = resized.ptr<std::uint8_t>(row);
        for (int column = 0; column < kCropSide; ++column)
            values[row * kCropSide + column] = pixels[column] / 255.0f;
    }
    return values;
}

} // namespace ovrin
