#pragma once

#include <ovrin/Template.h>

#include <opencv2/core.hpp>

#include <vector>

namespace ovrin {

/// After the warp, the answer boxes' printed outlines must be where the plan puts them. A sheet
/// that aligned on something else (the QR code's corner alone, grid paper, another page) has no
/// outlines there. Built once per page engine from the reference page.
class PrintedFrames
{
public:
    /// A box counts as found when at least this share of its outline's pixels is dark on the page.
    static constexpr double kMinOutlineShare = 0.5;
    /// A page passes when at least this share of its boxes is found.
    static constexpr double kMinFoundShare = 0.6;

    struct Count
    {
        int found = 0;
        int boxes = 0; // boxes with a printed outline on the reference
    };

    PrintedFrames(const cv::Mat& reference, const Template& pageTemplate);

    /// Counts the boxes whose outline is found on an aligned page of the reference's size.
    [[nodiscard]] Count count(const cv::Mat& aligned) const;
    /// Throws `AlignmentException` (`notTheForm`) when too few outlines are found.
    void check(const cv::Mat& aligned) const;

private:
    struct Box
    {
        cv::Rect region;          // the box with a margin, inside the page
        std::vector<int> outline; // dark reference pixels, as offsets into the region
    };
    std::vector<Box> m_boxes;
    cv::Size m_size;
};

} // namespace ovrin
