#include "service/ScanLimits.h"

#include <ovrin/ServiceErrors.h>

#include <cstring>

namespace ovrin {
namespace {

std::uint32_t be16(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 8) | p[1];
}
std::uint32_t le16(const std::uint8_t* p)
{
    return (std::uint32_t(p[1]) << 8) | p[0];
}
std::uint32_t be32(const std::uint8_t* p)
{
    return (be16(p) << 16) | be16(p + 2);
}
std::uint32_t le32(const std::uint8_t* p)
{
    return (le16(p + 2) << 16) | le16(p);
}
std::uint32_t le24(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}

bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

std::optional<ImageHeaderSize> png(const std::uint8_t* data, std::size_t size)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return ImageHeaderSize{be32(data + 16), be32(data + 20)};
}

std::optional<ImageHeaderSize> jpeg(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            ++at; // garbage between segments: the decoder skips it too
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // segments without a length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image or start of scan before any frame header
            return std::nullopt;
        const std::uint32_t length = be16(data + at + 2);
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (at + 9 > size)
                return std::nullopt;
            return ImageHeaderSize{be16(data + at + 7), be16(data + at + 5)};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageHeaderSize> bmp(const std::uint8_t* data, std::size_t size)
{
    if (size < 26)
        return std::nullopt;
    if (le32(data + 14) == 12) // the old core header: 16-bit sizes
        return ImageHeaderSize{le16(data + 18), le16(data + 20)};
    const auto width = static_cast<std::int32_t>(le32(data + 18));
    const auto height = static_cast<std::int32_t>(le32(data + 22)); // negative: stored top-down
    return ImageHeaderSize{width < 0 ? -std::int64_t(width) : width, height < 0 ? -std::int64_t(height) : height};
}

std::optional<ImageHeaderSize> tiff(const std::uint8_t* data, std::size_t size)
{
    const bool little = data[0] == 'I';
    const auto u16 = [&](std::size_t at) { return little ? le16(data + at) : be16(data + at); };
    const auto u32 = [&](std::size_t at) { return little ? le32(data + at) : be32(data + at); };
    if (size < 8)
        return std::nullopt;
    const std::size_t directory = u32(4);
    if (directory + 2 > size)
        return std::nullopt;
    const std::size_t entries = u16(directory);
    std::optional<std::int64_t> width, height;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * 12;
        if (entry + 12 > size)
            break;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        if (tag != 256 && tag != 257)
            continue;
        const std::int64_t value = type == 3 ? std::int64_t(u16(entry + 8)) : std::int64_t(u32(entry + 8));
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height)
        return std::nullopt;
    return ImageHeaderSize{*width, *height};
}

std::optional<ImageHeaderSize> webp(const std::uint8_t* data, std::size_t size)
{
    if (size < 30)
        return std::nullopt;
    if (std::memcmp(data + 12, "VP8X", 4) == 0)
        return ImageHeaderSize{std::int64_t(le24(data + 24)) + 1, std::int64_t(le24(data + 27)) + 1};
    if (std::memcmp(data + 12, "VP8L", 4) == 0) {
        const std::uint32_t bits = le32(data + 21);
        return ImageHeaderSize{std::int64_t(bits & 0x3FFF) + 1, std::int64_t((bits >> 14) & 0x3FFF) + 1};
    }
    if (std::memcmp(data + 12, "VP8 ", 4) == 0)
        return ImageHeaderSize{le16(data + 26) & 0x3FFF, le16(data + 28) & 0x3FFF};
    return std::nullopt;
}

std::optional<ImageHeaderSize> pnm(const std::uint8_t* data, std::size_t size)
{
    // "P<n>", then width and height as decimal text, separated by white space and comments.
    std::size_t at = 2;
    std::int64_t numbers[2] = {0, 0};
    for (std::int64_t& number : numbers) {
        for (;;) {
            while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n'))
                ++at;
            if (at < size && data[at] == '#') {
                while (at < size && data[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        if (at >= size || data[at] < '0' || data[at] > '9')
            return std::nullopt;
        while (at < size && data[at] >= '0' && data[at] <= '9') {
            number = number * 10 + (data[at] - '0');
            if (number > (std::int64_t{1} << 40))
                break; // absurd already; no overflow
            ++at;
        }
    }
    return ImageHeaderSize{numbers[0], numbers[1]};
}

} // namespace

std::optional<ImageHeaderSize> imageHeaderSize(const std::uint8_t* data, std::size_t size)
{
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        return png(data, size);
    if (startsWith(data, size, "\xFF\xD8", 2))
        return jpeg(data, size);
    if (startsWith(data, size, "BM", 2))
        return bmp(data, size);
    if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4))
        return tiff(data, size);
    if (startsWith(data, size, "RIFF", 4) && size >= 12 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return webp(data, size);
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        return pnm(data, size);
    return std::nullopt;
}

std::string imageTooLargeMessage(const std::string& what)
{
    return "Obraz " + what + " jest za duży (najwięcej " + std::to_string(kMaxScanPixels / 1'000'000) + " megapikseli)";
}

void checkImageLimits(const std::vector<std::uint8_t>& bytes, const std::string& what)
{
    if (bytes.size() > kMaxScanBytes) {
        throw OmrServiceException("Plik " + what + " jest za duży (" + std::to_string(bytes.size())
                                  + " bajtów; najwięcej " + std::to_string(kMaxScanBytes >> 20) + " MiB)");
    }
    const auto header = imageHeaderSize(bytes.data(), bytes.size());
    if (header && header->width * header->height > kMaxScanPixels) {
        throw OmrServiceException("Obraz " + what + " jest za duży (" + std::to_string(header->width) + " × "
                                  + std::to_string(header->height) + " pikseli; najwięcej "
                                  + std::to_string(kMaxScanPixels / 1'000'000) + " megapikseli)");
    }
}

} // namespace ovrin
