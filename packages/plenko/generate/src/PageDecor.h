#pragma once

#include "FormContent.h"

#include "plenko/QrPayload.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace plenko::detail {

/// Decodes the logo as PNG or JPEG; throws BuildError when the bytes are neither.
[[nodiscard]] CairoSurfacePtr decodeLogo(const std::vector<std::uint8_t>& bytes);

/// What every page carries around the content: QR square or placeholder, header, logo, footer.
class PageDecor
{
public:
    PageDecor(const PrivateFonts& fonts, const FormStyles& styles, std::string strippedTitle, KvSurveyType type,
              QrPayload payload, cairo_surface_t* logo);

    /// Footer line plus the space above it, points.
    [[nodiscard]] double footerHeight() const;
    void paintBackground(cairo_t* cr, int pageNumber) const;
    void paintFooter(cairo_t* cr, int pageNumber, int pageCount) const;

private:
    void paintQr(cairo_t* cr, int pageNumber) const;
    void paintPlaceholder(cairo_t* cr) const;
    void paintHeader(cairo_t* cr) const;
    void paintLogo(cairo_t* cr) const;

    const PrivateFonts& m_fonts;
    const FormStyles& m_styles;
    std::string m_title;
    KvSurveyType m_type;
    QrPayload m_payload;
    cairo_surface_t* m_logo; // owned by the caller for the whole generation; null without a logo
    TextBlock m_footerTitle;
};

} // namespace plenko::detail
