#pragma once

// Turns the frames SANE delivers for one page into an 8-bit grey or RGB image.

#include <QImage>

#include <cstdint>
#include <vector>

namespace veskar::scanner {

/// One frame as sane_get_parameters describes it, with the bytes read for it.
struct Frame
{
    enum class Kind { gray, rgb, red, green, blue };

    Kind kind = Kind::gray;
    int depth = 8;        ///< bits per sample: 1, 8 or 16
    int bytesPerLine = 0; ///< may hold padding past the last pixel
    int pixelsPerLine = 0;
    std::vector<std::uint8_t> bytes; ///< whole lines; the line count follows from the size
};

/// The page of one frame (grey or interleaved RGB) or of three single-colour frames (a three-pass
/// scanner). 16-bit samples are in the machine's byte order; 1-bit grey has 1 for black, 1-bit
/// colour 1 for full intensity. Throws std::invalid_argument on frames that do not make a page.
[[nodiscard]] QImage assemblePage(const std::vector<Frame>& frames);

} // namespace veskar::scanner
