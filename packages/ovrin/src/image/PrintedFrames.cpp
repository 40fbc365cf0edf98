/*
 * Checks that an aligned page is the expected form by looking for the template's printed bubble
 * outlines on it. The constructor reads the reference once and keeps, for each bubble with enough
 * ink, the offsets of its ink pixels; counting then looks for dark pixels at those offsets on a
 * page. One check turns the counts into errors for a wrong form or a lost strip, while the other
 * needs no pixels and maps the boxes onto the scan to see which fall outside it.
 */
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
    // Walks down from white until a tenth of the pixels is seen: in a region of 400 pixels it
    // stops at the level that brings the count to 40.
    for (int level = 255; level >= 0; --level) {
        seen += histogram[level];
        if (seen * 10 >= total)
            return level;
    }
    return 0;
}

} // namespace

// The reference must be 8-bit single-channel, since its pixels are read as bytes.
PrintedFrames::PrintedFrames(const cv::Mat& reference, const Template& pageTemplate)
    : m_size(reference.size())
{
    const cv::Rect page(0, 0, reference.cols, reference.rows);
    for (const FieldBlock& block : pageTemplate.fieldBlocks) {
        for (const auto& bubbles : block.bubbles) {
            // Numbered even when all boxes of the strip are dropped below, so a strip index stays
            // within the m_strips entries that countByStrip allocates.
            const int strip = m_strips++;
            for (const Bubble& bubble : bubbles) {
                const int width = bubble.width.value_or(block.bubbleDimensions[0]);
                const int height = bubble.height.value_or(block.bubbleDimensions[1]);
                // The margin is a sixth of the box but at least 4 pixels: a width of 30 gives 5, a
                // width of 18 gives 4. It brings in paper around the box for paperLevel to
                // measure.
                const int mx = std::max(kTolerance + 2, width / 6), my = std::max(kTolerance + 2, height / 6);
                const cv::Rect region = cv::Rect(bubble.x - mx, bubble.y - my, width + 2 * mx, height + 2 * my) & page;
                if (region.empty())
                    continue;
                // The region is clipped to the page, but the bubble rectangle is kept whole for
                // checkOnScan.
                Box box{region, {}, cv::Rect(bubble.x, bubble.y, width, height), strip};
                const cv::Mat cut = reference(region);
                // Offsets count row by row within the clipped region, so they are valid only with
                // this region's width. Other print inside the region counts as outline too.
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
    return countByStrip(aligned, nullptr);
}

PrintedFrames::Count PrintedFrames::countByStrip(const cv::Mat& aligned, std::vector<Count>* strips) const
{
    Count result;
    if (strips != nullptr)
        strips->assign(static_cast<std::size_t>(m_strips), Count{});
    // The stored offsets fit only a page of the reference's size, so any other size or type
    // returns zero boxes.
    if (aligned.size() != m_size || aligned.type() != CV_8UC1)
        return result;
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, {2 * kTolerance + 1, 2 * kTolerance + 1});
    cv::Mat darkest;
    for (const Box& box : m_boxes) {
        const cv::Mat region = aligned(box.region);
        // The darkest value near each pixel, so an outline a little off its place still counts.
        cv::erode(region, darkest, element);
        const int paper = paperLevel(region);
        // The limit follows the paper's brightness, with a gap of at least 20: paper at 250 gives
        // 220, paper at 150 gives 130.
        const int threshold = paper - std::max(20, paper * 12 / 100);
        int dark = 0;
        // Turns the offset back into row and column: in a region 40 wide, offset 85 is row 2,
        // column 5.
        for (const int offset : box.outline)
            if (darkest.at<std::uint8_t>(offset / box.region.width, offset % box.region.width) < threshold)
                ++dark;
        const bool found = dark >= kMinOutlineShare * static_cast<double>(box.outline.size());
        ++result.boxes;
        result.found += found ? 1 : 0;
        if (strips != nullptr) {
            ++(*strips)[static_cast<std::size_t>(box.strip)].boxes;
            (*strips)[static_cast<std::size_t>(box.strip)].found += found ? 1 : 0;
        }
    }
    return result;
}

void PrintedFrames::check(const cv::Mat& aligned) const
{
    std::vector<Count> strips;
    const Count c = countByStrip(aligned, &strips);
    // Zero boxes raises no error here. This test precedes the strip test, so a foreign sheet is
    // reported as the wrong form and not as an incomplete page.
    if (c.boxes > 0 && c.found < kMinFoundShare * c.boxes)
        throw AlignmentException(AlignmentFailure::notTheForm,
                                 "strona nie wygląda na ten formularz: po wyrównaniu znaleziono tylko "
                                     + std::to_string(c.found) + " z " + std::to_string(c.boxes)
                                     + " wydrukowanych ramek pól — inna kartka, ucięty, zgięty albo zbyt blady skan");
    // The page as a whole is the form; a row of boxes with not one outline left is a part of it that
    // is not on the scan. Its answers are unknown, not empty.
    const auto missing =
        std::count_if(strips.begin(), strips.end(), [](const Count& s) { return s.boxes >= 2 && s.found == 0; });
    // Only strips with at least two known boxes were counted, so a single unfound box cannot make
    // the page incomplete.
    if (missing > 0)
        throw AlignmentException(AlignmentFailure::pageIncomplete,
                                 "strona jest niekompletna: na skanie nie ma żadnej z ramek " + std::to_string(missing)
                                     + " pytań — kartka ucięta, rozdarta albo zagięta; zeskanuj całą stronę");
}

void PrintedFrames::checkOnScan(const cv::Mat& pageToScan, cv::Size scan) const
{
    if (m_boxes.empty())
        return;
    std::vector<cv::Point2f> corners;
    corners.reserve(m_boxes.size() * 4);
    for (const Box& box : m_boxes) {
        const cv::Rect& b = box.bubble;
        // Exactly four corners per box, in box order, so that mapped[i * 4 + k] below belongs to
        // box i.
        corners.insert(corners.end(),
                       {cv::Point2f(float(b.x), float(b.y)), cv::Point2f(float(b.x + b.width), float(b.y)),
                        cv::Point2f(float(b.x), float(b.y + b.height)),
                        cv::Point2f(float(b.x + b.width), float(b.y + b.height))});
    }
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(corners, mapped, pageToScan);
    constexpr float kSlack = 2; // pixels a box may touch the edge by
    int outside = 0;
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Point2f& p = mapped[i * 4 + k];
            if (p.x < -kSlack || p.y < -kSlack || p.x > float(scan.width) + kSlack
                || p.y > float(scan.height) + kSlack) {
                // One corner beyond the slack is enough, and leaving the loop counts the box once.
                // On a scan 1000 wide, x = 1002 still passes and 1003 does not.
                ++outside;
                break;
            }
        }
    }
    if (outside > 0)
        throw AlignmentException(AlignmentFailure::pageIncomplete,
                                 "strona jest niekompletna: " + std::to_string(outside) + " z "
                                     + std::to_string(m_boxes.size())
                                     + " pól odpowiedzi leży poza zeskanowaną kartką — kartka ucięta albo "
                                       "rozdarta; zeskanuj całą stronę");
}

} // namespace ovrin
