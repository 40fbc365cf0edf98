/*
 * Turns a chart report document and its rendered PNG slices into the bytes of a PDF with one page
 * per question. encodeChartPdf validates the input, takes the text lock, loads the fonts and opens
 * a cairo surface that streams into a byte array. For each question it decodes the slices and
 * hands them to PageWriter, which measures all parts first, sets the page height from them and
 * only then paints. Failures surface as exceptions: invalid_argument for unusable input,
 * runtime_error for cairo errors and empty images.
 */
#include "features/chart_report/infrastructure/ChartPdfEncoder.h"

#include <plenko/Markup.h>
#include <plenko/PdfText.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace veskar::chartreport {

using namespace chartpdf;

namespace {

// These deleters let unique_ptr release the C objects on every path, including when check() throws
// halfway through a page.
struct CairoDeleter
{
    void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
struct SurfaceDeleter
{
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct GObjectDeleter
{
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct FontDescriptionDeleter
{
    void operator()(PangoFontDescription* description) const noexcept { pango_font_description_free(description); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

struct Rgb
{
    double r, g, b;
};
// Splits 0xRRGGBB into the 0 to 1 channels cairo expects: 0x63D7BA gives 99, 215 and 186, so about
// 0.39, 0.84 and 0.73.
constexpr Rgb rgb(unsigned value)
{
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}
constexpr Rgb kSidebar = rgb(0x142E3E);
constexpr Rgb kAccent = rgb(0x63D7BA);
constexpr Rgb kMuted = rgb(0x60727A);
constexpr Rgb kLight = rgb(0xE0E0E0);
constexpr Rgb kWhite = rgb(0xFFFFFF);

// Cairo stores an error in the object and ignores later drawing calls on it, so one check after a
// series of calls is enough to catch a failure in any of them.
void check(cairo_status_t status)
{
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("PDF: ") + cairo_status_to_string(status));
}

std::string stripped(const QString& text)
{
    return plenko::stripMarkup(text.toStdString());
}

/// One plain text (never markup: these are user data) in one face and size.
class Text
{
public:
    Text(const plenko::PdfFonts& fonts, const std::string& text, double size, bool bold, const Rgb& colour,
         std::optional<double> width)
        : m_layout(pango_layout_new(fonts.context()))
        , m_colour(colour)
    {
        // Works on a copy because the size is set on it next; the fonts object's own description
        // serves every other text.
        FontDescriptionPtr font(pango_font_description_copy(bold ? fonts.bold() : fonts.regular()));
        // Pango sizes are whole units of 1/PANGO_SCALE, so the 0.5 rounds to the nearest: size 10
        // gives 10240.
        pango_font_description_set_size(font.get(), int(size * PANGO_SCALE + 0.5));
        pango_layout_set_font_description(m_layout.get(), font.get());
        pango_layout_set_text(m_layout.get(), text.c_str(), int(text.size()));
        // Without a width the layout never wraps and is as wide as its text, which suits the short
        // footer texts.
        if (width) {
            pango_layout_set_width(m_layout.get(), int(*width * PANGO_SCALE));
            // Breaks between words where possible and inside a word that is longer than the line,
            // so a long unbroken name stays within its column.
            pango_layout_set_wrap(m_layout.get(), PANGO_WRAP_WORD_CHAR);
        }
    }
    double height() const
    {
        PangoRectangle logical;
        // Uses the logical rectangle rather than the inked one, so the height covers full line
        // heights and does not depend on which letters occur.
        pango_layout_get_extents(m_layout.get(), nullptr, &logical);
        return double(logical.height) / PANGO_SCALE;
    }
    double width() const
    {
        PangoRectangle logical;
        pango_layout_get_extents(m_layout.get(), nullptr, &logical);
        return double(logical.width) / PANGO_SCALE;
    }
    void paint(cairo_t* cr, double x, double y) const
    {
        cairo_set_source_rgb(cr, m_colour.r, m_colour.g, m_colour.b);
        // For a layout the current point is its top left corner, not the baseline, so callers can
        // stack texts by adding heights.
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, m_layout.get());
    }

private:
    LayoutPtr m_layout;
    Rgb m_colour;
};

struct Slices
{
    std::vector<SurfacePtr> images;
    double height = 0; ///< drawn at the content width
};

struct ReadCursor
{
    // Borrowed: the byte array must outlive the read.
    const QByteArray* bytes;
    qsizetype at = 0;
};

// Cairo's read callback must deliver exactly the requested length or fail. With 100 bytes and the
// cursor at 96, a request for 8 is an error and the cursor stays put, so a truncated PNG ends as a
// failed surface.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->at + qsizetype(length) > cursor->bytes->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes->constData() + cursor->at, length);
    cursor->at += length;
    return CAIRO_STATUS_SUCCESS;
}

Slices decode(const RenderedChartPdf& chart)
{
    Slices slices;
    for (const QByteArray& png : chart.pngSlices) {
        ReadCursor cursor{&png};
        // The PNG is read completely within this call, so the cursor can live on the stack. Cairo
        // returns an error surface rather than null, which the status check turns into an
        // exception.
        SurfacePtr image(cairo_image_surface_create_from_png_stream(readBytes, &cursor));
        check(cairo_surface_status(image.get()));
        const int w = cairo_image_surface_get_width(image.get());
        const int h = cairo_image_surface_get_height(image.get());
        if (w <= 0 || h <= 0)
            throw std::runtime_error("PDF: empty chart image");
        // Adds the height the slice will have when fitted to the content width: one twice as wide
        // as the content counts for half its pixel height. The size check above also keeps the
        // division away from zero.
        slices.height += h * kContentWidth / w;
        slices.images.push_back(std::move(image));
    }
    return slices;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data), qsizetype(length));
    return CAIRO_STATUS_SUCCESS;
}

void fillRect(cairo_t* cr, double x, double y, double w, double h, const Rgb& colour)
{
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

class PageWriter
{
public:
    PageWriter(const plenko::PdfFonts& fonts, cairo_surface_t* surface, cairo_t* cr, const ChartPdfDocument& document)
        : m_fonts(fonts)
        , m_surface(surface)
        , m_cr(cr)
        , m_document(document)
    {
    }

    // Measures everything before painting, because the page height depends on the texts and slices
    // and cairo needs the size before anything is drawn on the page.
    void write(int index, const RenderedChartPdf& chart, const Slices& slices)
    {
        const ChartPdfQuestion& question = m_document.questions()[index];
        const int pageCount = int(m_document.questions().size());
        const std::string meta = (m_document.shortUid() + QStringLiteral(" | ") + question.filter.periodLabel()
                                  + QStringLiteral(" | ") + question.unitsLabel())
                                     .toStdString();
        const Text title = text(stripped(m_document.title()), 10, false, kMuted);
        const Text typeTitle = text(chartPdfTypeTitle(question.chartType).toStdString(), 22, true, kSidebar);
        const Text metaLine = text(meta, 9, false, kMuted);
        // The gaps 8, 8 and 20 are repeated in the painting steps below. Change both together, or
        // the chart runs into the footer or leaves a gap.
        const double headerHeight = title.height() + 8 + typeTitle.height() + 8 + metaLine.height() + 20;

        const Text note = Text(m_fonts, "Udział w zaznaczeniach, nie w respondentach", 8, false, kMuted, std::nullopt);
        // Counts pages by position in the document, whereas the sidebar shows the question's own
        // number.
        const Text pageNumber = Text(m_fonts, std::to_string(index + 1) + " / " + std::to_string(pageCount), 9, false,
                                     kSidebar, std::nullopt);
        const double rowHeight = std::max(note.height(), pageNumber.height());
        const double footerHeight = kFooterDividerSpace + rowHeight;

        std::optional<Text> above;
        double aboveHeight = 0;
        if (chart.titleAboveChart) {
            above.emplace(m_fonts, stripped(question.content), 15, true, kSidebar, kContentWidth);
            aboveHeight = above->height() + 20;
        }
        // The last 16 is the space kept between the chart and the footer.
        const double needed = headerHeight + footerHeight + slices.height + aboveHeight + 16;
        // The tallest of three demands wins: the minimum page, the sidebar's minimum and the
        // content itself. The first two are full page heights, so the margins come off before
        // comparing and are added back for the page.
        const double contentHeight = std::max({kMinPageHeight - kMarginTop - kMarginBottom,
                                               sidebarMinHeight(question) - kMarginTop - kMarginBottom, needed});
        const double pageHeight = contentHeight + kMarginTop + kMarginBottom;
        // Applies to the page about to be drawn, so each question can have its own height. It has
        // to come before paintSidebar, the first drawing on the page.
        cairo_pdf_surface_set_size(m_surface, kPageWidth, pageHeight);

        paintSidebar(question, chart.titleAboveChart, pageHeight);

        double y = kMarginTop;
        const double x = kMarginLeft;
        title.paint(m_cr, x, y);
        y += title.height() + 8;
        typeTitle.paint(m_cr, x, y);
        y += typeTitle.height() + 8;
        metaLine.paint(m_cr, x, y);
        y += metaLine.height() + 20;
        if (above) {
            above->paint(m_cr, x, y);
            y += aboveHeight;
        }
        for (const SurfacePtr& image : slices.images) {
            const double scale = kContentWidth / cairo_image_surface_get_width(image.get());
            // Keeps the shift and scale local to this slice; without the restore they would pile
            // up on the next slice and the footer.
            cairo_save(m_cr);
            cairo_translate(m_cr, x, y);
            cairo_scale(m_cr, scale, scale);
            // The source is fixed in the coordinate system in force when it is set, so this must
            // follow the translate and scale. The filter belongs to the source pattern and
            // therefore comes after it.
            cairo_set_source_surface(m_cr, image.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
            cairo_paint(m_cr);
            cairo_restore(m_cr);
            // Advances by the drawn height, so slices join without a gap and together take the
            // height that decode() summed.
            y += cairo_image_surface_get_height(image.get()) * scale;
        }

        // The footer stands at the bottom whatever the chart's height.
        const double footerTop = kMarginTop + contentHeight - footerHeight;
        // Centres the divider line within the space reserved above the footer row.
        const double dividerY = footerTop + (kFooterDividerSpace - kFooterDividerThickness) / 2;
        fillRect(m_cr, x, dividerY, kContentWidth, kFooterDividerThickness, kLight);
        const double rowTop = footerTop + kFooterDividerSpace;
        note.paint(m_cr, x, rowTop + (rowHeight - note.height()) / 2);
        // Aligns the number to the right edge of the content by subtracting its measured width;
        // the shorter of the two footer texts is centred in the row.
        pageNumber.paint(m_cr, x + kContentWidth - pageNumber.width(), rowTop + (rowHeight - pageNumber.height()) / 2);

        // Emits the page and leaves the surface ready for the next one. The status check then
        // reports any error from the drawing above.
        cairo_show_page(m_cr);
        check(cairo_status(m_cr));
    }

private:
    Text text(const std::string& value, double size, bool bold, const Rgb& colour, double width = kContentWidth) const
    {
        return Text(m_fonts, value, size, bold, colour, width);
    }

    // Measures just the two filter texts, with the sizes and width paintSidebar uses, so these
    // must be kept in step. The question's content is not measured, since paintSidebar clips it to
    // the height left over.
    double sidebarMinHeight(const ChartPdfQuestion& question) const
    {
        return kSidebarMinHeightBase
               + Text(m_fonts, question.filter.periodLabel().toStdString(), 10, false, kWhite, kSidebarTextWidth)
                     .height()
               + Text(m_fonts, question.unitsLabel().toStdString(), 9, false, kLight, kSidebarTextWidth).height();
    }

    // Fills the column from both ends: brand and question number downwards, units, period and
    // marks upwards from the page bottom. What remains between them holds the question's content.
    void paintSidebar(const ChartPdfQuestion& question, bool titleAboveChart, double pageHeight)
    {
        fillRect(m_cr, 0, 0, kSidebarWidth, pageHeight, kSidebar);
        const double x = 28;
        double y = 30;
        const Text brand(m_fonts, "veskar", 24, true, kWhite, kSidebarTextWidth);
        brand.paint(m_cr, x, y);
        y += brand.height() + 18;
        fillRect(m_cr, x, y, 34, 3, kAccent);
        y += 3 + 24;
        const Text label(m_fonts, "PYTANIE", 10, false, kAccent, kSidebarTextWidth);
        label.paint(m_cr, x, y);
        y += label.height() + 6;
        const Text number(m_fonts, std::to_string(question.number + 1), 36, true, kAccent, kSidebarTextWidth);
        number.paint(m_cr, x, y);
        y += number.height() + 14;
        const double areaTop = y;

        // From the bottom up: the column's last texts stand under the area that takes the free height.
        const Text units(m_fonts, question.unitsLabel().toStdString(), 9, false, kLight, kSidebarTextWidth);
        const Text period(m_fonts, question.filter.periodLabel().toStdString(), 10, false, kWhite, kSidebarTextWidth);
        const Text marks(m_fonts, "Zaznaczenia w pytaniu: " + std::to_string(question.totalMarks()), 10, false, kLight,
                         kSidebarTextWidth);
        // Each step subtracts a text's height before painting because paint() takes the top edge.
        // A units label that wraps to more lines therefore pushes the period and marks up instead
        // of leaving the page.
        double bottom = pageHeight - 28;
        bottom -= units.height();
        units.paint(m_cr, x, bottom);
        bottom -= 6 + period.height();
        period.paint(m_cr, x, bottom);
        bottom -= 24 + marks.height();
        marks.paint(m_cr, x, bottom);
        const double areaBottom = bottom - 24;

        // When the full question stands above the chart, the sidebar carries only a pointer to it.
        const Text content =
            titleAboveChart ? Text(m_fonts, "Pełna treść pytania nad wykresem.", 12, true, kWhite, kSidebarTextWidth)
                            : Text(m_fonts, stripped(question.content), 18, true, kWhite, kSidebarTextWidth);
        cairo_save(m_cr);
        // If the two ends meet, the height becomes 0 and nothing of the content is shown; a
        // negative height would open the clip upwards, over the question number.
        cairo_rectangle(m_cr, 0, areaTop, kSidebarWidth, std::max(0.0, areaBottom - areaTop));
        // The clip stays in force until the restore, without which the header, chart and footer
        // painted next would be cut to the sidebar.
        cairo_clip(m_cr);
        content.paint(m_cr, x, areaTop);
        cairo_restore(m_cr);
    }

    // The writer owns none of these; all must outlive it, as they do in encodeChartPdf.
    const plenko::PdfFonts& m_fonts;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    const ChartPdfDocument& m_document;
};

std::vector<std::uint8_t> bytesOf(const QByteArray& data)
{
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

} // namespace

// The input checks run before the lock is taken, so a refused document costs no drawing and holds
// up no other user of the text lock.
QByteArray encodeChartPdf(const ChartPdfEncodeInput& input)
{
    const ChartPdfDocument& document = input.document;
    if (document.questions().isEmpty())
        throw std::invalid_argument("A chart report must contain at least one question.");
    // Charts are matched to questions by index, so the counts must agree: three questions with two
    // charts are refused, and so is a chart with no slices or an empty one. Whether the bytes are
    // a readable PNG shows only in decode().
    const bool complete = input.charts.size() == document.questions().size()
                          && std::all_of(input.charts.begin(), input.charts.end(), [](const RenderedChartPdf& chart) {
                                 return !chart.pngSlices.isEmpty()
                                        && std::none_of(chart.pngSlices.begin(), chart.pngSlices.end(),
                                                        [](const QByteArray& slice) { return slice.isEmpty(); });
                             });
    if (!complete)
        throw std::invalid_argument("Every question must have one complete rendered chart.");

    for (const ChartPdfQuestion& question : document.questions()) {
        if (question.hasNegativeCount())
            throw std::invalid_argument("Negative chart count in question " + std::to_string(question.number));
    }

    // Declared before the fonts and the surface, so it is released after both are destroyed, also
    // when an exception leaves the function.
    const std::lock_guard lock(plenko::pdfTextLock());
    const plenko::PdfFonts fonts(bytesOf(input.regularFont), bytesOf(input.boldFont));
    // Must outlive the surface, which writes into it through appendBytes until it is finished or
    // destroyed; hence the inner block.
    QByteArray pdf;
    {
        // The size here is only a start value; write() sets the height of each page.
        SurfacePtr surface(cairo_pdf_surface_create_for_stream(appendBytes, &pdf, kPageWidth, kMinPageHeight));
        check(cairo_surface_status(surface.get()));
        const std::string title = stripped(document.title()) + " - wykresy";
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, "Veskar");
        CairoPtr cr(cairo_create(surface.get()));
        PageWriter writer(fonts, surface.get(), cr.get(), document);
        // One page's images at a time: a page's decoded slices are released once it is written.
        for (int i = 0; i < document.questions().size(); ++i)
            writer.write(i, input.charts[i], decode(input.charts[i]));
        // The context goes before the surface is finished, since no drawing may follow.
        cr.reset();
        // Finishing writes the remaining parts of the PDF into the byte array, so it has to come
        // before the return. The check after it catches errors from that last output too.
        cairo_surface_finish(surface.get());
        check(cairo_surface_status(surface.get()));
    }
    return pdf;
}

} // namespace veskar::chartreport
