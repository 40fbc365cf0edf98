/*
 * Decodes the logo and paints what surrounds the survey content on a page. decodeLogo turns PNG or
 * JPEG bytes into a cairo surface, which PageDecor only borrows; paintBackground draws the QR code
 * or its placeholder, the header and the logo, and paintFooter the title and page number. The
 * painters restore the cairo state they change, so nothing carries over to the next one.
 * paintFooter derives its row from footerHeight, the value that page layout reserves.
 */
#include "PageDecor.h"

#include "plenko/Errors.h"
#include "plenko/KaviraLayout.h"

#include <qrencode.h>

#include <algorithm>
#include <cstring>

namespace plenko::detail {
namespace {

using layout::mm;

struct ByteReader
{
    const std::vector<std::uint8_t>& bytes;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length)
{
    auto* reader = static_cast<ByteReader*>(closure);
    // offset never exceeds the size, so the subtraction cannot wrap; a short remainder is an
    // error, since cairo expects exactly length bytes.
    if (reader->bytes.size() - reader->offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

struct JpegSize
{
    int width = 0, height = 0;
};

// Walks the JPEG markers up to the frame header; the image itself is embedded as it is.
std::optional<JpegSize> jpegSize(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    std::size_t i = 2;
    while (i + 4 <= bytes.size()) {
        if (bytes[i] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = bytes[i + 1];
        // Extra FF bytes may pad a marker, so step one byte and look again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // Big-endian length that counts its own two bytes but not the marker: 00 10 is 16, so the
        // next marker lies 18 bytes on.
        const std::size_t length = (std::size_t(bytes[i + 2]) << 8) | bytes[i + 3];
        if (length < 2 || i + 2 + length > bytes.size())
            return std::nullopt;
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding).
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            // Length, precision, height, width and component count take 8 bytes, so bytes[i + 9]
            // below is in range.
            if (length < 8)
                return std::nullopt;
            // Height comes before width in the header: 01 E0 then 02 80 gives 640 wide and 480
            // high.
            const JpegSize size{(bytes[i + 7] << 8) | bytes[i + 8], (bytes[i + 5] << 8) | bytes[i + 6]};
            const int components = bytes[i + 9];
            if (size.width <= 0 || size.height <= 0 || (components != 1 && components != 3 && components != 4))
                return std::nullopt;
            return size;
        }
        i += 2 + length;
    }
    return std::nullopt;
}

} // namespace

CairoSurfacePtr decodeLogo(const std::vector<std::uint8_t>& bytes)
{
    static constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= sizeof pngSignature
        && std::equal(std::begin(pngSignature), std::end(pngSignature), bytes.begin())) {
        ByteReader reader{bytes};
        CairoSurfacePtr surface(cairo_image_surface_create_from_png_stream(readPng, &reader));
        // A failed decode still yields a non-null surface, in an error state, so the status has to
        // be asked.
        if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS
            && cairo_image_surface_get_width(surface.get()) > 0)
            return surface;
    } else if (const auto size = jpegSize(bytes)) {
        // cairo writes JPEG data attached to a surface straight into the PDF (DCTDecode).
        CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size->width, size->height));
        // The surface needs a copy of its own that can outlive bytes; once attached, it is cairo
        // that releases it through std::free.
        auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
        if (surface && copy) {
            std::memcpy(copy, bytes.data(), bytes.size());
            if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy)
                == CAIRO_STATUS_SUCCESS)
                return surface;
        }
        std::free(copy);
    }
    throw BuildError("Nie można odczytać obrazu logo.");
}

// m_title is declared before m_footerTitle, so it is already set when the footer block is built
// from it; strippedTitle has been moved from by then. Fonts, styles and logo are only referred to
// and must outlive this object.
PageDecor::PageDecor(const PrivateFonts& fonts, const FormStyles& styles, std::string strippedTitle, KvSurveyType type,
                     QrPayload payload, cairo_surface_t* logo)
    : m_fonts(fonts)
    , m_styles(styles)
    , m_title(std::move(strippedTitle))
    , m_type(type)
    , m_payload(std::move(payload))
    , m_logo(logo)
    , m_footerTitle(fonts, {{m_title, styles.footer}})
{
    m_footerTitle.setMaxLines(1);
}

double PageDecor::footerHeight() const
{
    const TextBlock sample(m_fonts, {{"Strona 1 / 1", m_styles.footer}});
    return mm(layout::footerGap) + std::max(sample.height(), m_footerTitle.height());
}

void PageDecor::paintBackground(cairo_t* cr, int pageNumber) const
{
    if (m_type == KvSurveyType::standard)
        paintQr(cr, pageNumber);
    else
        paintPlaceholder(cr);
    paintHeader(cr);
    if (m_logo)
        paintLogo(cr);
}

void PageDecor::paintQr(cairo_t* cr, int pageNumber) const
{
    const std::string text = m_payload.encode(pageNumber);
    // Version 0 lets the library pick the smallest symbol that fits; level H has the most
    // redundancy, and the text is encoded as case-sensitive bytes.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
    if (!code)
        throw BuildError("Nie można utworzyć kodu QR strony " + std::to_string(pageNumber) + ".");
    // Dark modules fill the square edge to edge; the white page around it is the quiet zone.
    const double module = mm(layout::qrSize) / code->width;
    const double left = mm(layout::qrLeft), top = mm(layout::qrTop);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Each run of dark modules in a row becomes one rectangle, which leaves no seams inside it:
    // dark columns 0 to 6 give start 0, column 7 and a width of 7 modules.
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width;) {
            if (!(code->data[row * code->width + column] & 1)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < code->width && (code->data[row * code->width + column] & 1))
                ++column;
            cairo_rectangle(cr, left + start * module, top + row * module, (column - start) * module, module);
        }
    }
    cairo_fill(cr);
    cairo_restore(cr);
    QRcode_free(code);
}

void PageDecor::paintPlaceholder(cairo_t* cr) const
{
    const double inset = mm(layout::placeholderInset);
    const double x = mm(layout::qrLeft) + inset, y = mm(layout::qrTop) + inset;
    const double size = mm(layout::qrSize) - 2 * inset;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xE0 / 255.0, 0xE0 / 255.0);
    cairo_rectangle(cr, x, y, size, size);
    cairo_fill(cr);

    const TextBlock mark(m_fonts, {{"QR", m_styles.placeholderMark}});
    const TextBlock caption(m_fonts, {{"Kod przy wydruku", m_styles.placeholderText}});
    const double width = std::max(mark.width(), caption.width());
    const double height = mark.height() + mm(1) + caption.height();
    // With size 60, width 80 and height 40 the scale is 0.75, so the text takes 60 by 30 and
    // starts 15 below the top of the square.
    const double scale = std::min({1.0, size / width, size / height}); // scaled down only
    cairo_translate(cr, x + (size - width * scale) / 2, y + (size - height * scale) / 2);
    cairo_scale(cr, scale, scale);
    mark.paint(cr, (width - mark.width()) / 2, 0);
    caption.paint(cr, (width - caption.width()) / 2, mark.height() + mm(1));
    cairo_restore(cr);
}

void PageDecor::paintHeader(cairo_t* cr) const
{
    TextStyle brandStyle = m_styles.header;
    brandStyle.face = Face::bold;
    const TextBlock brand(m_fonts, {{"Kavira", brandStyle}});
    TextBlock title(m_fonts, {{m_title, m_styles.header}});
    title.setMaxWidth(mm(m_logo ? layout::headerWidthWithLogo : layout::headerWidth));
    title.setMaxLines(2);
    const double x = mm(layout::headerLeft), y = mm(layout::headerTop);
    brand.paint(cr, x, y);
    title.paint(cr, x, y + brand.height() + mm(1));
}

void PageDecor::paintLogo(cairo_t* cr) const
{
    const double imageWidth = cairo_image_surface_get_width(m_logo);
    const double imageHeight = cairo_image_surface_get_height(m_logo);
    const double boxRight = mm(layout::pageWidthMm - layout::logoRightInset);
    // The smaller ratio keeps the proportions and fits both sides: 400 by 100 in a box of 100 by
    // 50 gives 0.25, so 100 by 25. Small images are enlarged.
    const double scale = std::min(mm(layout::logoWidth) / imageWidth, mm(layout::logoHeight) / imageHeight);
    cairo_save(cr);
    cairo_translate(cr, boxRight - imageWidth * scale, mm(layout::logoTop));
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, m_logo, 0, 0);
    cairo_rectangle(cr, 0, 0, imageWidth, imageHeight);
    cairo_fill(cr);
    cairo_restore(cr);
}

void PageDecor::paintFooter(cairo_t* cr, int pageNumber, int pageCount) const
{
    const TextBlock number(m_fonts, {{"Strona " + std::to_string(pageNumber) + " / " + std::to_string(pageCount),
                                      m_styles.footer}});
    // footerHeight includes the gap, so taking it off leaves the row alone, whose bottom edge sits
    // on the bottom margin.
    const double rowHeight = footerHeight() - mm(layout::footerGap);
    const double top = mm(layout::pageHeightMm - layout::marginBottom) - rowHeight;
    const double left = mm(layout::marginLeft), width = mm(layout::contentWidth);
    // The number keeps its full width and the title is clipped to the rest: 500 less 60 leaves
    // 440, which also puts the number's right edge at the content edge.
    const double titleWidth = std::max(0.0, width - number.width());
    m_footerTitle.paint(cr, left, top + (rowHeight - m_footerTitle.height()) / 2, titleWidth);
    number.paint(cr, left + titleWidth, top + (rowHeight - number.height()) / 2);
}

} // namespace plenko::detail
