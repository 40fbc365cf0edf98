#include "image/PrintedFrames.h"

#include <ovrin/Errors.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace ovrin {

namespace {

constexpr int kInkLevel = 160;       // darker than this on the reference is printed ink
constexpr int kMinOutlinePixels = 6; // fewer: the box has no printed outline to look for
constexpr int kTolerance = 2;        // pixels the outline may lie off its place on the page

/// The brightness below which the brightest tenth of the region lies: the paper's level even when
/// the box itself is filled in.
int paperLevel(const cv::Mat& region)
{
    std::array<int, 256> histogram{};
    for (int r = 0; r < region.rows; ++r) {
        const auto* row = region.ptr<std::uint8_t>(r);
        for (int c = 0; c < region.cols; ++c)
            ++histogram[row[c]];
    }
    const int total = region.rows * region.cols;
    int seen = 0;
    for (int level = 255; level >= 0; --level) {
        seen += histogram[level];
        if (seen * 10 >= total)
            return level;
    }
    return 0;
}

} // namespace

PrintedFrames::PrintedFrames(const cv::Mat& reference, const Template& pageTemplate)
    : m_size(reference.size())
{
    const cv::Rect page(0, 0, reference.cols, reference.rows);
    for (const FieldBlock& block : pageTemplate.fieldBlocks) {
        for (const auto& bubbles : block.bubbles) {
            for (const Bubble& bubble : bubbles) {
                const int width = bubble.width.value_or(block.bubbleDimensions[0]);
                const int height = bubble.height.value_or(block.bubbleDimensions[1]);
                const int mx = std::max(kTolerance + 2, width / 6), my = std::max(kTolerance + 2, height / 6);
                const cv::Rect region = cv::Rect(bubble.x - mx, bubble.y - my, width + 2 * mx, height + 2 * my) & page;
                if (region.empty())
                    continue;
                Box box{region, {}};
                const cv::Mat cut = reference(region);
                for (int r = 0; r < cut.rows; ++r)
                    for (int c = 0; c < cut.cols; ++c)
                        if (cut.at<std::uint8_t>(r, c) < kInkLevel)
                            box.outline.push_back(r * region.width + c);
                if (static_cast<int>(box.outline.size()) >= kMinOutlinePixels)
                    m_boxes.push_back(std::move(box));
            }
        }
    }
}

PrintedFrames::Count PrintedFrames::count(const cv::Mat& aligned) const
{
    Count result;
    if (aligned.size() != m_size || aligned.type() != CV_8UC1)
        return result;
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, {2 * kTolerance + 1, 2 * kTolerance + 1});
    cv::Mat darkest;
    for (const Box& box : m_boxes) {
        const cv::Mat region = aligned(box.region);
        // The darkest value near each pixel, so an outline a little off its place still counts.
        cv::erode(region, darkest, element);
        const int paper = paperLevel(region);
        const int threshold = paper - std::max(20, paper * 12 / 100);
        int dark = 0;
        for (const int offset : box.outline)
            if (darkest.at<std::uint8_t>(offset / box.region.width, offset % box.region.width) < threshold)
                ++dark;
        ++result.boxes;
        if (dark >= kMinOutlineShare * static_cast<double>(box.outline.size()))
            ++result.found;
    }
    return result;
}

void PrintedFrames::check(const cv::Mat& aligned) const
{
    const Count c = count(aligned);
    if (c.boxes > 0 && c.found < kMinFoundShare * c.boxes)
        throw AlignmentException(AlignmentFailure::notTheForm,
                                 "strona nie wygląda na ten formularz: po wyrównaniu znaleziono tylko "
                                     + std::to_string(c.found) + " z " + std::to_string(c.boxes)
                                     + " wydrukowanych ramek pól — inna kartka, ucięty, zgięty albo zbyt blady skan");
}

} // namespace ovrin
