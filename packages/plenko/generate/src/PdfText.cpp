/*
 * Gives code outside the detail namespace access to the private fonts and holds the lock that text
 * layout shares.
 */
#include "plenko/PdfText.h"

#include "PrivateFonts.h"

namespace plenko {

std::mutex& pdfTextLock()
{
    static std::mutex s_lock;
    return s_lock;
}

PdfFonts::PdfFonts(const std::vector<std::uint8_t>& regular, const std::vector<std::uint8_t>& bold)
    : m_fonts(std::make_unique<detail::PrivateFonts>(regular, bold))
{
}

// Defined here, where PrivateFonts is complete, so that unique_ptr can delete it.
PdfFonts::~PdfFonts() = default;

PangoContext* PdfFonts::context() const
{
    return m_fonts->context();
}

const PangoFontDescription* PdfFonts::regular() const
{
    return m_fonts->description(detail::Face::regular);
}

const PangoFontDescription* PdfFonts::bold() const
{
    return m_fonts->description(detail::Face::bold);
}

} // namespace plenko
