#pragma once

#include <ovrin/Template.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace ovrin {

/// One bubble's rectangle in page pixels, with the field and value it stands for.
struct BubbleWindow
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string fieldLabel;
    std::string value;

    /// "[x, y, width, height]".
    [[nodiscard]] std::string toString() const;
    [[nodiscard]] bool fitsIn(int pageWidth, int pageHeight) const noexcept;
    bool operator==(const BubbleWindow&) const = default;
};

/// The bubbles of one field label of one block, in bubble-value order.
struct StripWindows
{
    std::string label;
    std::string emptyValue;
    std::vector<BubbleWindow> windows;

    bool operator==(const StripWindows&) const = default;
};

/// One strip per field label of every block, blocks in template order. Throws `StateError` for a
/// field label without bubbles.
std::vector<StripWindows> stripWindowsOf(const Template& pageTemplate);

/// The window grown by `paddingRatio` of its size on each side (halves rounded away from zero),
/// clamped to the page. Throws `RangeError` for a window outside the page.
BubbleWindow paddedBubbleWindow(const BubbleWindow& window, int pageWidth, int pageHeight, double paddingRatio = 0.125);

/// The padded window cut from an 8-bit single-channel page and resized bilinearly to 224 x 224,
/// as 50176 values in 0..1 row by row. Throws `RangeError` for a window outside the page.
std::vector<float> prepareClassifierCrop(const cv::Mat& page, const BubbleWindow& window, double paddingRatio = 0.125);

} // namespace ovrin
