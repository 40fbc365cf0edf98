/*
 * Holds an aligned page with its alignment report, reference and rotation, and hands the image out
 * as a matrix or as PNG bytes. A filled page starts in takeOwnership and can then only be moved.
 * Disposing drops both images, after which the two image readers throw while rotation and report
 * still answer.
 */
#include "image/PreparedPage.h"

#include <ovrin/Errors.h>

#include "image/PngStripes.h"

#include <opencv2/imgcodecs.hpp>

#include <stdexcept>
#include <string>

namespace ovrin {

PreparedPage PreparedPage::takeOwnership(cv::Mat aligned, std::optional<AlignmentReport> report,
                                         std::optional<cv::Mat> reference, int rotation)
{
    // Must come before the moves below, because the check and its message read the size of
    // aligned.
    if (reference && (reference->cols != aligned.cols || reference->rows != aligned.rows))
        throw StateError("Wzorzec " + std::to_string(reference->cols) + "x" + std::to_string(reference->rows)
                         + " nie pasuje do strony " + std::to_string(aligned.cols) + "x" + std::to_string(aligned.rows)
                         + ".");
    PreparedPage page;
    page.m_aligned = std::move(aligned);
    page.m_report = report;
    page.m_reference = std::move(reference);
    page.m_rotation = rotation;
    return page;
}

const cv::Mat& PreparedPage::alignedPage() const
{
    if (m_disposed)
        throw StateError("PreparedPage is already disposed.");
    return m_aligned;
}

std::vector<std::uint8_t> PreparedPage::encodeAlignedPng() const
{
    if (m_disposed)
        throw StateError("PreparedPage is already disposed.");
    std::vector<std::uint8_t> png;
    bool encoded = false;
    try {
        // The aligned page is always 8-bit grey: its stripes are compressed side by side.
        if (m_aligned.type() == CV_8UC1 && !m_aligned.empty()) {
            png = encodeGrayPng(m_aligned);
            encoded = true;
        } else {
            encoded = cv::imencode(".png", m_aligned, png);
        }
    } catch (const cv::Exception&) {
        // cv::Exception does not derive from std::runtime_error, so it needs its own handler for
        // both kinds of failure to end in the same StateError.
        encoded = false;
    } catch (const std::runtime_error&) {
        encoded = false;
    }
    if (!encoded)
        throw StateError("Failed to PNG-encode the aligned page image.");
    return png;
}

void PreparedPage::dispose()
{
    if (m_disposed)
        return;
    m_aligned.release();
    m_reference.reset();
    m_disposed = true;
}

} // namespace ovrin
