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
    /// Throws `AlignmentException` (`notTheForm`) when too few outlines are found, and
    /// (`pageIncomplete`) when every outlined box of one field row is missing: a region of the form
    /// torn off or cut away, which would otherwise read as questions left unanswered.
    void check(const cv::Mat& aligned) const;

    /// Throws `AlignmentException` (`pageIncomplete`) when a box lies outside the scanned image:
    /// `pageToScan` maps page pixels to the scan's pixels, `scan` is the scan's size.
    void checkOnScan(const cv::Mat& pageToScan, cv::Size scan) const;

private:
    struct Box
    {
        cv::Rect region;          // the box with a margin, inside the page
        std::vector<int> outline; // dark reference pixels, as offsets into the region
        cv::Rect bubble;          // the box itself
        int strip = 0;            // the field row it belongs to, numbered over the page
    };
    Count countByStrip(const cv::Mat& aligned, std::vector<Count>* strips) const;

    std::vector<Box> m_boxes;
    int m_strips = 0;
    cv::Size m_size;
};

} // namespace ovrin
