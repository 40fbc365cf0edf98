#pragma once

// Text in PDFs made with cairo and pango, for documents other than the form: the form's private
// font set and the one lock that every cairo and pango text layout of the process takes.

#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plenko {

namespace detail {
class PrivateFonts;
}

/// Debian 12's cairo 1.16 with pango 1.50 crashes in glyph extents when two threads lay out text at
/// once, even through separate font maps: hold this for the whole of any PDF generation.
std::mutex& pdfTextLock();

/// The two TrueType faces in a font map of their own (no system font can stand in), laid out at 72 dpi
/// so that a size in points is a size in PDF units. Create and use it under pdfTextLock().
class PdfFonts
{
public:
    /// Throws BuildError for bytes that are no usable font.
    PdfFonts(const std::vector<std::uint8_t>& regular, const std::vector<std::uint8_t>& bold);
    ~PdfFonts();
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    [[nodiscard]] PangoContext* context() const;
    /// Family and weight of a face; no size set.
    [[nodiscard]] const PangoFontDescription* regular() const;
    [[nodiscard]] const PangoFontDescription* bold() const;

private:
    std::unique_ptr<detail::PrivateFonts> m_fonts;
};

} // namespace plenko
