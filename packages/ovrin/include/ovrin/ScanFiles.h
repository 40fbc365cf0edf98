#pragma once

// What a scan file must be before any of it is decoded, on both sides of the worker boundary: the
// program refuses it before converting it, the worker before decoding it. A decoder handed a file
// cut short fills the missing rows with grey and reports success, so a file is read only when it is
// whole, of a known format and within the size limits.

#include <ovrin/ServiceErrors.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovrin {

/// A scan file larger than this is refused: a 600-dpi A3 page as PNG stays well below it.
constexpr std::size_t kMaxScanBytes = std::size_t{64} << 20;
/// An image with more pixels than this is refused (a 600-dpi A3 page has about 70 million).
constexpr std::int64_t kMaxScanPixels = 120'000'000;
/// A side shorter than this cannot hold a form page (an A4 page at 72 dpi is 595 x 842).
constexpr std::int64_t kMinScanSide = 200;

/// A scan file refused before decoding, or one its decoder did not read whole. The message is a
/// Polish sentence for the user.
class ScanImageRejectedException : public OmrServiceException
{
public:
    using OmrServiceException::OmrServiceException;
    [[nodiscard]] std::string_view kindName() const noexcept override { return "ScanImageRejectedException"; }
};

struct ImageHeaderSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;
};

/// Width and height declared by the header of a PNG, JPEG, BMP, TIFF, WebP or PNM file; none for
/// another format or a header too short to read.
std::optional<ImageHeaderSize> imageHeaderSize(const std::uint8_t* data, std::size_t size);

/// Throws `ScanImageRejectedException` when the file is empty, over the byte limit, of no known
/// format, declares too many or too few pixels, holds several pages, or ends before its image data
/// does.
void checkScanFile(const std::uint8_t* data, std::size_t size);

} // namespace ovrin
