/*
 * Builds one 8-bit image from the raw frames of a page. assemblePage() picks the path by the
 * number and kind of frames, and each path has lineCount() check a frame's geometry before
 * sample() reads from it, since sample() checks neither index nor depth. Whatever the depth,
 * sample() yields 0..255.
 */
#include "PageImage.h"

#include <cstring>
#include <stdexcept>

namespace veskar::scanner {

namespace {

/// Sample `index` of one line, as 0..255.
std::uint8_t sample(const std::uint8_t* line, int index, int depth, bool oneIsBlack)
{
    if (depth == 1) {
        // Pixels are packed from the top bit down: index 10 is in byte 1, shifted right by 5.
        const bool set = (line[index / 8] >> (7 - index % 8)) & 1;
        return set == oneIsBlack ? 0 : 255;
    }
    if (depth == 16) {
        std::uint16_t value = 0;
        // memcpy because a line need not be aligned for 16-bit reads; the high byte is kept, so
        // 0xABCD becomes 0xAB.
        std::memcpy(&value, line + 2 * index, 2);
        return std::uint8_t(value >> 8);
    }
    return line[index];
}

int lineCount(const Frame& frame)
{
    if (frame.bytesPerLine <= 0 || frame.pixelsPerLine <= 0)
        throw std::invalid_argument("frame without lines");
    const int channels = frame.kind == Frame::Kind::rgb ? 3 : 1;
    if (frame.depth != 1 && frame.depth != 8 && frame.depth != 16)
        throw std::invalid_argument("unsupported sample depth " + std::to_string(frame.depth));
    // Rounded up to whole bytes: 10 one-bit pixels need 2. The wide type keeps the product from
    // overflowing int.
    if ((static_cast<long long>(frame.pixelsPerLine) * channels * frame.depth + 7) / 8 > frame.bytesPerLine)
        throw std::invalid_argument("line shorter than its pixels");
    // The division drops an incomplete last line: 250 bytes at 100 per line give 2 lines.
    return int(frame.bytes.size() / std::size_t(frame.bytesPerLine));
}

QImage grayPage(const Frame& frame)
{
    const int lines = lineCount(frame);
    QImage image(frame.pixelsPerLine, lines, QImage::Format_Grayscale8);
    for (int y = 0; y < lines; ++y) {
        // Stepping by bytesPerLine skips any padding.
        const std::uint8_t* line = frame.bytes.data() + std::size_t(y) * std::size_t(frame.bytesPerLine);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < frame.pixelsPerLine; ++x)
            out[x] = sample(line, x, frame.depth, true);
    }
    return image;
}

QImage rgbPage(const Frame& frame)
{
    const int lines = lineCount(frame);
    QImage image(frame.pixelsPerLine, lines, QImage::Format_RGB888);
    for (int y = 0; y < lines; ++y) {
        const std::uint8_t* line = frame.bytes.data() + std::size_t(y) * std::size_t(frame.bytesPerLine);
        uchar* out = image.scanLine(y);
        // Counts samples, not pixels, as the three channels lie interleaved in both source and
        // target.
        for (int x = 0; x < frame.pixelsPerLine * 3; ++x)
            out[x] = sample(line, x, frame.depth, false);
    }
    return image;
}

QImage threePassPage(const std::vector<Frame>& frames)
{
    const Frame* channel[3] = {nullptr, nullptr, nullptr};
    for (const Frame& frame : frames) {
        // Grey and RGB also land on index 2 but are refused next, as is a slot already filled.
        // Three accepted frames therefore fill all three slots, and no pointer below is null.
        const int index = frame.kind == Frame::Kind::red ? 0 : frame.kind == Frame::Kind::green ? 1 : 2;
        if (frame.kind == Frame::Kind::gray || frame.kind == Frame::Kind::rgb || channel[index])
            throw std::invalid_argument("three-pass frames must be one red, one green and one blue");
        channel[index] = &frame;
    }
    const int width = channel[0]->pixelsPerLine;
    int lines = lineCount(*channel[0]);
    for (const Frame* c : channel) {
        if (c->pixelsPerLine != width)
            throw std::invalid_argument("three-pass frames of different widths");
        // Passes may differ in length; the shortest decides, so no channel is read past its end.
        lines = std::min(lines, lineCount(*c));
    }
    QImage image(width, lines, QImage::Format_RGB888);
    for (int y = 0; y < lines; ++y) {
        uchar* out = image.scanLine(y);
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* line =
                channel[c]->bytes.data() + std::size_t(y) * std::size_t(channel[c]->bytesPerLine);
            for (int x = 0; x < width; ++x)
                out[3 * x + c] = sample(line, x, channel[c]->depth, false);
        }
    }
    return image;
}

} // namespace

QImage assemblePage(const std::vector<Frame>& frames)
{
    if (frames.size() == 1 && frames.front().kind == Frame::Kind::gray)
        return grayPage(frames.front());
    if (frames.size() == 1 && frames.front().kind == Frame::Kind::rgb)
        return rgbPage(frames.front());
    if (frames.size() == 3)
        return threePassPage(frames);
    throw std::invalid_argument("a page needs one grey or colour frame, or three single-colour frames");
}

} // namespace veskar::scanner
