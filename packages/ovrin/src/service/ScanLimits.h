#pragma once

// Limits on the images that cross the worker boundary. A few kilobytes of PNG can declare a page of
// gigapixels, so the size is read from the file's header and refused before anything is decoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrin {

/// A scan file larger than this is refused: a 600-dpi A3 page as PNG stays well below it.
constexpr std::size_t kMaxScanBytes = std::size_t{64} << 20;
/// An image with more pixels than this is refused (a 600-dpi A3 page has about 70 million).
constexpr std::int64_t kMaxScanPixels = 120'000'000;

struct ImageHeaderSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;
};

/// Width and height declared by the header of a PNG, JPEG, BMP, TIFF, WebP or PNM file; none for
/// another format or a header too short to read.
std::optional<ImageHeaderSize> imageHeaderSize(const std::uint8_t* data, std::size_t size);

/// Throws `OmrServiceException` with a Polish message when the bytes are over the file limit or their
/// header declares more pixels than allowed. `what` names the image in the message ("skanu").
void checkImageLimits(const std::vector<std::uint8_t>& bytes, const std::string& what = "skanu");

/// The message for an image that the decoder itself refused as too large (a format whose header is
/// not read above).
std::string imageTooLargeMessage(const std::string& what = "skanu");

} // namespace ovrin
