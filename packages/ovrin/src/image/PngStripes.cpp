#include "image/PngStripes.h"

#include <opencv2/core/utility.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace ovrin {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    put32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0)
        out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + size));
    put32(out, static_cast<std::uint32_t>(crc));
}

/// Filter type byte plus the filtered row: "sub" (left neighbour) or "up" (row above), whichever
/// leaves the smaller sum of magnitudes, as libpng's own choice does among its filters.
void filterRow(const std::uint8_t* row, const std::uint8_t* above, int width, std::uint8_t* out)
{
    long subCost = 0, upCost = 0;
    for (int x = 0; x < width; ++x) {
        const auto sub = static_cast<std::int8_t>(row[x] - (x > 0 ? row[x - 1] : 0));
        const auto up = static_cast<std::int8_t>(row[x] - (above ? above[x] : 0));
        subCost += std::abs(sub);
        upCost += std::abs(up);
    }
    const bool useUp = above && upCost < subCost;
    out[0] = useUp ? 2 : 1;
    for (int x = 0; x < width; ++x)
        out[1 + x] = static_cast<std::uint8_t>(row[x] - (useUp ? above[x] : (x > 0 ? row[x - 1] : 0)));
}

struct Stripe
{
    std::vector<std::uint8_t> deflated;
    uLong adler = 0;
    uLong length = 0;
};

Stripe deflateRows(const cv::Mat& image, int top, int bottom, bool last)
{
    const int width = image.cols;
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(bottom - top) * (width + 1));
    for (int y = top; y < bottom; ++y)
        filterRow(image.ptr<std::uint8_t>(y), y > 0 ? image.ptr<std::uint8_t>(y - 1) : nullptr, width,
                  filtered.data() + static_cast<std::size_t>(y - top) * (width + 1));

    Stripe stripe;
    stripe.length = static_cast<uLong>(filtered.size());
    stripe.adler = adler32(adler32(0L, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    z_stream z{};
    // Raw deflate: the zlib header and checksum are written once for the whole image.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    stripe.deflated.resize(deflateBound(&z, stripe.length) + 16);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = stripe.deflated.data();
    z.avail_out = static_cast<uInt>(stripe.deflated.size());
    // A sync flush ends a stripe on a byte boundary without a final block, so the next stripe's
    // stream (which refers to nothing before it) can follow directly.
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
    stripe.deflated.resize(stripe.deflated.size() - z.avail_out);
    deflateEnd(&z);
    if (!done)
        throw std::runtime_error("deflate did not finish a stripe");
    return stripe;
}

} // namespace

std::vector<std::uint8_t> encodeGrayPng(const cv::Mat& image, int stripes)
{
    CV_Assert(!image.empty() && image.type() == CV_8UC1);
    const int rows = image.rows;
    if (stripes <= 0)
        stripes = cv::getNumThreads();
    // Stripes of at least 64 rows: below that the flush markers cost more than the threads save.
    stripes = std::clamp(std::min(stripes, rows / 64), 1, 32);

    std::vector<Stripe> parts(static_cast<std::size_t>(stripes));
    std::vector<std::exception_ptr> failures(parts.size());
    cv::parallel_for_(
        cv::Range(0, stripes),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                try {
                    const int top = static_cast<int>(static_cast<long long>(rows) * i / stripes);
                    const int bottom = static_cast<int>(static_cast<long long>(rows) * (i + 1) / stripes);
                    parts[i] = deflateRows(image, top, bottom, i == stripes - 1);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            }
        },
        stripes);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    std::vector<std::uint8_t> idat{0x78, 0x01}; // deflate, 32 KiB window, fastest level
    uLong adler = adler32(0L, Z_NULL, 0);
    for (const Stripe& part : parts) {
        idat.insert(idat.end(), part.deflated.begin(), part.deflated.end());
        adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.length));
    }
    put32(idat, static_cast<std::uint32_t>(adler));

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.reserve(idat.size() + 64);
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(image.cols));
    put32(header, static_cast<std::uint32_t>(rows));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8 bits, greyscale, deflate, adaptive filters, no interlace
    putChunk(png, "IHDR", header.data(), header.size());
    putChunk(png, "IDAT", idat.data(), idat.size());
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace ovrin
