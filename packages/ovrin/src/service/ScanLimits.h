#pragma once

// Limits on the images that cross the worker boundary. A few kilobytes of PNG can declare a page of
// gigapixels, so the size is read from the file's header and refused before anything is decoded.

#include <ovrin/ScanFiles.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovrin {

/// Throws `OmrServiceException` with a Polish message when the bytes are over the file limit or their
/// header declares more pixels than allowed. `what` names the image in the message ("skanu").
void checkImageLimits(const std::vector<std::uint8_t>& bytes, const std::string& what = "skanu");

/// The message for an image that the decoder itself refused as too large (a format whose header is
/// not read above).
std::string imageTooLargeMessage(const std::string& what = "skanu");

} // namespace ovrin
