/*
 * Refuses scan and page images by their raw bytes, so a file that is too large, too small or cut
 * short is turned away before a decoder allocates anything. imageHeaderSize picks a parser by
 * signature and returns the declared width and height, or nothing. checkScanFile runs the strict
 * sequence: byte count, header, pixel count, shortest side, then a format-specific walk that
 * confirms the image data is all there. checkImageLimits applies the byte and pixel limits alone.
 * The helpers keep no state, and many rely on their caller having matched the signature or checked
 * the length first.
 */
#include "service/ScanLimits.h"

#include <ovrin/ServiceErrors.h>

#include <cstring>

namespace ovrin {
namespace {

// The byte readers do no bounds check, so callers must prove the range first. Assembling from
// single bytes works at any alignment and on any host byte order: 09 B0 is 2480 here and 45065 in
// le16.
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

// The length is passed explicitly because the TIFF signatures contain a zero byte, where a string
// length would stop early. Testing the size first keeps memcmp inside the data and makes empty
// input a plain mismatch.
bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

std::optional<ImageHeaderSize> png(const std::uint8_t* data, std::size_t size)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return std::nullopt;
    // The 8-byte signature, the chunk length and the chunk type take 16 bytes, so width sits at 16
    // and height at 20, which is why 24 bytes are required above.
    return ImageHeaderSize{be32(data + 16), be32(data + 20)};
}

// Walks the segments from just after the start-of-image marker until a frame header gives the
// size. Metadata segments are jumped by their length, so the frame header of a thumbnail embedded
// in one is not mistaken for the page's.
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
        // C4, C8 and CC lie inside the range of frame markers but do not start a frame, so reading
        // a size from them would return unrelated bytes.
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (at + 9 > size)
                return std::nullopt;
            // After the marker come two length bytes and one precision byte, then height before
            // width, hence offsets 5 and 7 in swapped order.
            return ImageHeaderSize{be16(data + at + 7), be16(data + at + 5)};
        }
        // The length counts its own two bytes but not the marker's two: a segment at 2 with length
        // 16 puts the next marker at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageHeaderSize> bmp(const std::uint8_t* data, std::size_t size)
{
    // The longer header variant ends its height field at byte 26.
    if (size < 26)
        return std::nullopt;
    if (le32(data + 14) == 12) // the old core header: 16-bit sizes
        return ImageHeaderSize{le16(data + 18), le16(data + 20)};
    const auto width = static_cast<std::int32_t>(le32(data + 18));
    const auto height = static_cast<std::int32_t>(le32(data + 22)); // negative: stored top-down
    // Widening to 64 bits before negating matters for the lowest 32-bit value, whose positive
    // counterpart does not fit in 32 bits. A stored height of -3508 is returned as 3508.
    return ImageHeaderSize{width < 0 ? -std::int64_t(width) : width, height < 0 ? -std::int64_t(height) : height};
}

// Finds the size in the first directory, which may lie anywhere in the file. The caller must have
// matched the 4-byte signature, since the first byte is read before the size check.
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
        // The directory is a 2-byte entry count followed by 12-byte entries. If the file ends
        // inside the table, the loop stops, and the size is still returned when both tags came
        // before the cut.
        const std::size_t entry = directory + 2 + i * 12;
        if (entry + 12 > size)
            break;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        if (tag != 256 && tag != 257)
            continue;
        // A 16-bit value fills only the first two bytes of its 4-byte field. In a big-endian file,
        // 2480 is stored as 09 B0 00 00, and reading all four bytes would give 162529280.
        const std::int64_t value = type == 3 ? std::int64_t(u16(entry + 8)) : std::int64_t(u32(entry + 8));
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height)
        return std::nullopt;
    return ImageHeaderSize{*width, *height};
}

// Reads the size from whichever of three chunk kinds comes first. The 30-byte minimum covers the
// furthest field read, so the branches need no checks of their own.
std::optional<ImageHeaderSize> webp(const std::uint8_t* data, std::size_t size)
{
    if (size < 30)
        return std::nullopt;
    // This chunk stores each side minus one in 24 bits: a stored 2479 means 2480.
    if (std::memcmp(data + 12, "VP8X", 4) == 0)
        return ImageHeaderSize{std::int64_t(le24(data + 24)) + 1, std::int64_t(le24(data + 27)) + 1};
    if (std::memcmp(data + 12, "VP8L", 4) == 0) {
        const std::uint32_t bits = le32(data + 21);
        // Both sides are packed minus one into 14 bits each, width in the low bits, so the largest
        // side is 16384.
        return ImageHeaderSize{std::int64_t(bits & 0x3FFF) + 1, std::int64_t((bits >> 14) & 0x3FFF) + 1};
    }
    // Here the sides are stored as they are, without the minus one; the mask drops the top two
    // bits of each field, which are not part of the size.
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
        // Repeats because a comment may be followed by more white space or another comment; it
        // ends at the first byte that is neither.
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

// ---- whether the file holds all of its image data

/// Every chunk fits in the file, and the chunks reach IEND after at least one IDAT.
bool pngWhole(const std::uint8_t* data, std::size_t size)
{
    // Starts after the signature. Each chunk costs 12 bytes besides its data: length, type and
    // checksum. The checksums are not verified.
    std::size_t at = 8;
    bool imageData = false;
    while (at + 12 <= size) {
        const std::size_t length = be32(data + at);
        // Subtracting from the size avoids adding an untrusted length to the position; the loop
        // condition guarantees that the subtraction does not wrap.
        if (length > size - at - 12)
            return false;
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            imageData = true;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return imageData;
        at += 12 + length;
    }
    return false;
}

/// The segments up to the first scan header fit, and the entropy-coded data after it (with any
/// further tables and scans of a progressive file) reaches the end-of-image marker.
bool jpegWhole(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 2;
    bool scanning = false; // inside entropy-coded data
    while (at + 1 < size) {
        // Covers stray bytes between segments as well as the compressed data, which has no length
        // and must be scanned byte by byte for the next marker.
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        // An end marker counts only after a scan header, so a file with tables but no picture data
        // is not whole. An embedded thumbnail's end marker is not seen here, because its segment
        // is skipped by length.
        if (marker == 0xD9)
            return scanning;
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2; // stuffed byte, restart marker or a marker without a length
            continue;
        }
        if (at + 4 > size)
            return false;
        const std::size_t length = be16(data + at + 2);
        if (length < 2 || at + 2 + length > size)
            return false;
        if (marker == 0xDA)
            scanning = true;
        at += 2 + length;
    }
    return false;
}

/// Uncompressed rows all fit after the pixel offset; a compressed file is at least as long as it says.
bool bmpWhole(const std::uint8_t* data, std::size_t size, const ImageHeaderSize& dimensions)
{
    if (size < 30)
        return false;
    const std::uint64_t pixelOffset = le32(data + 10);
    const std::uint32_t headerSize = le32(data + 14);
    // The old 12-byte header keeps its bit depth at 24 and has no compression field, so it is
    // treated as uncompressed.
    const std::uint32_t bitsPerPixel = headerSize == 12 ? le16(data + 24) : le16(data + 28);
    const std::uint32_t compression = headerSize == 12 || size < 34 ? 0 : le32(data + 30);
    if (compression == 0 || compression == 3 || compression == 6) {
        // Rows are padded to a multiple of 4 bytes: 2481 pixels at 24 bits are 7443 bytes of data
        // and 7444 in the file. The dimensions must already be positive, as bmp() and the checks
        // in checkScanFile make them.
        const std::uint64_t rowBytes = (std::uint64_t(bitsPerPixel) * std::uint64_t(dimensions.width) + 31) / 32 * 4;
        return pixelOffset + rowBytes * std::uint64_t(dimensions.height) <= size;
    }
    const std::uint64_t declared = le32(data + 2);
    return declared <= size && pixelOffset < size;
}

// The last two states are kept apart because checkScanFile gives the user different advice for
// each.
enum class TiffState { whole, cut, severalPages };

/// Every strip or tile of the first directory lies inside the file, and no second directory follows.
TiffState tiffWhole(const std::uint8_t* data, std::size_t size)
{
    const bool little = data[0] == 'I';
    const auto u16 = [&](std::size_t at) { return little ? le16(data + at) : be16(data + at); };
    const auto u32 = [&](std::size_t at) { return little ? le32(data + at) : be32(data + at); };
    if (u16(2) != 42)
        return TiffState::whole; // BigTIFF: left to the decoder
    const std::size_t directory = u32(4);
    if (directory + 2 > size)
        return TiffState::cut;
    const std::size_t entries = u16(directory);
    // The extra 4 bytes are the offset of the next directory, read further down.
    if (directory + 2 + entries * 12 + 4 > size)
        return TiffState::cut;
    struct Values
    {
        std::uint32_t type = 0;
        std::size_t count = 0;
        std::size_t at = 0; // where the values are
    };
    std::optional<Values> offsets, counts;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * 12;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        const std::size_t count = u32(entry + 4);
        if (type != 3 && type != 4)
            continue;
        const std::size_t width = type == 3 ? 2 : 4;
        // Checked before multiplying, so count times width stays within the file size. It applies
        // to every entry of these two types, not just the strip and tile tags.
        if (count > size / width)
            return TiffState::cut;
        // Values that fit in 4 bytes sit in the entry itself, larger arrays elsewhere: two 16-bit
        // values are inline, three take 6 bytes and are reached by offset.
        const std::size_t at = count * width <= 4 ? entry + 8 : std::size_t(u32(entry + 8));
        const Values values{type, count, at};
        if (tag == 273 || tag == 324)
            offsets = values;
        else if (tag == 279 || tag == 325)
            counts = values;
    }
    // A non-zero offset means another page. This is tested before the strips, so a file with
    // several pages is reported as such even if its data is also cut.
    if (u32(directory + 2 + entries * 12) != 0)
        return TiffState::severalPages;
    if (!offsets || !counts || offsets->count != counts->count)
        return TiffState::cut;
    const auto value = [&](const Values& v, std::size_t i) -> std::uint64_t {
        return v.type == 3 ? u16(v.at + i * 2) : u32(v.at + i * 4);
    };
    const std::size_t width = offsets->type == 3 ? 2 : 4, countWidth = counts->type == 3 ? 2 : 4;
    // Both arrays must lie inside the file before the loop below reads from them.
    if (offsets->at + offsets->count * width > size || counts->at + counts->count * countWidth > size)
        return TiffState::cut;
    for (std::size_t i = 0; i < offsets->count; ++i) {
        // The sum is taken in 64 bits, so two 32-bit values cannot wrap around to a small number
        // and pass.
        if (value(*offsets, i) + value(*counts, i) > size)
            return TiffState::cut;
    }
    return TiffState::whole;
}

/// The RIFF container is as long as its header says.
bool webpWhole(const std::uint8_t* data, std::size_t size)
{
    // The stored length leaves out the first 8 bytes, the RIFF tag and the length itself. Extra
    // bytes after the container are accepted.
    return size >= 12 && std::uint64_t(le32(data + 4)) + 8 <= size;
}

} // namespace

// Returns the size as declared, without judging it; callers apply the limits. Empty input gives no
// size, and so does a recognised format whose header is cut.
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

// The order matters: the byte limit bounds the later walks, and the whole-file checks rely on a
// header that was already read with positive sides.
void checkScanFile(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        throw ScanImageRejectedException("Plik skanu jest pusty");
    if (size > kMaxScanBytes) {
        throw ScanImageRejectedException("Plik skanu jest za duży (" + std::to_string(size) + " bajtów; najwięcej "
                                         + std::to_string(kMaxScanBytes >> 20) + " MiB)");
    }
    const auto header = imageHeaderSize(data, size);
    const char* const cut =
        "Plik skanu jest niekompletny (ucięty albo uszkodzony) — zeskanuj lub zapisz stronę ponownie";
    // Repeats the signatures of imageHeaderSize except PNM, to tell a cut file from bytes that are
    // no known image. A format added there needs adding here to get the message about an
    // incomplete file.
    const bool knownFormat =
        startsWith(data, size, "\x89PNG\r\n\x1a\n", 8) || startsWith(data, size, "\xFF\xD8", 2)
        || startsWith(data, size, "BM", 2) || startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4)
        || (startsWith(data, size, "RIFF", 4) && size >= 12 && std::memcmp(data + 8, "WEBP", 4) == 0);
    if (!header && knownFormat)
        throw ScanImageRejectedException(cut); // the header itself lies past the end (a TIFF keeps it last)
    if (!header) {
        // Not a format whose size can be read first (PNG, JPEG, TIFF, BMP, WebP, PNM), or its header
        // is cut: not decoded at all.
        throw ScanImageRejectedException("Bajty skanu nie dają się zdekodować jako obraz");
    }
    if (header->width <= 0 || header->height <= 0 || header->width * header->height > kMaxScanPixels) {
        throw ScanImageRejectedException("Obraz skanu jest za duży (" + std::to_string(header->width) + " × "
                                         + std::to_string(header->height) + " pikseli; najwięcej "
                                         + std::to_string(kMaxScanPixels / 1'000'000) + " megapikseli)");
    }
    // One short side is enough to refuse, so a long narrow strip fails too.
    if (header->width < kMinScanSide || header->height < kMinScanSide) {
        throw ScanImageRejectedException("Obraz skanu jest za mały (" + std::to_string(header->width) + " × "
                                         + std::to_string(header->height)
                                         + " pikseli) — to nie jest skan całej strony");
    }
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8) && !pngWhole(data, size))
        throw ScanImageRejectedException(cut);
    if (startsWith(data, size, "\xFF\xD8", 2) && !jpegWhole(data, size))
        throw ScanImageRejectedException(cut);
    if (startsWith(data, size, "BM", 2) && !bmpWhole(data, size, *header))
        throw ScanImageRejectedException(cut);
    // The RIFF tag alone is enough here: a RIFF file that is not WebP gave no header and was
    // refused above.
    if (startsWith(data, size, "RIFF", 4) && !webpWhole(data, size))
        throw ScanImageRejectedException(cut);
    // tiffWhole reads the first 8 bytes unchecked; the header found above proves they exist.
    if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4)) {
        const TiffState state = tiffWhole(data, size);
        if (state == TiffState::cut)
            throw ScanImageRejectedException(cut);
        if (state == TiffState::severalPages)
            throw ScanImageRejectedException(
                "Plik TIFF ma kilka stron — zapisz każdą stronę jako osobny plik albo zaimportuj je jako PDF");
    }
}

// Gives no dimensions, unlike the messages built from a header, because none were read in this
// case.
std::string imageTooLargeMessage(const std::string& what)
{
    return "Obraz " + what + " jest za duży (najwięcej " + std::to_string(kMaxScanPixels / 1'000'000) + " megapikseli)";
}

// Looser than checkScanFile: an image whose header yields no size passes here and is left to the
// decoder's own limit, and neither small sides nor missing data are looked at.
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
