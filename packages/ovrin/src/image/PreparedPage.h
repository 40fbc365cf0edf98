#pragma once

#include <ovrin/ScanResult.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace ovrin {

/// The page as the reader sees it: aligned to the reference, exactly the template page size.
/// Owns the aligned image; the reference image belongs to the alignment.
class PreparedPage
{
public:
    /// Throws `StateError` "Wzorzec <w>x<h> nie pasuje do strony <w>x<h>." when a reference is given
    /// and its size differs from the aligned image's.
    static PreparedPage takeOwnership(cv::Mat aligned, std::optional<AlignmentReport> report,
                                      std::optional<cv::Mat> reference, int rotation);

    PreparedPage(PreparedPage&&) noexcept = default;
    PreparedPage& operator=(PreparedPage&&) noexcept = default;
    PreparedPage(const PreparedPage&) = delete;
    PreparedPage& operator=(const PreparedPage&) = delete;

    /// The aligned image, still owned by the page. Throws `StateError` after `dispose`.
    const cv::Mat& alignedPage() const;
    /// PNG bytes of the aligned image. Throws `StateError` after `dispose` or when encoding fails.
    std::vector<std::uint8_t> encodeAlignedPng() const;
    void dispose();

    int rotation() const noexcept { return m_rotation; }
    const std::optional<AlignmentReport>& report() const noexcept { return m_report; }
    const std::optional<cv::Mat>& referenceImage() const noexcept { return m_reference; }

private:
    PreparedPage() = default;

    cv::Mat m_aligned;
    int m_rotation = 0;
    std::optional<AlignmentReport> m_report;
    std::optional<cv::Mat> m_reference; // a header sharing the alignment's pixels, never written
    bool m_disposed = false;
};

} // namespace ovrin
