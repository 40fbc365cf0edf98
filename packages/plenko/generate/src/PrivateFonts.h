#pragma once

#include "Handles.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plenko::detail {

enum class Face { regular, bold };

/// The two fonts of one generation in a font map of their own: fontconfig sees only these two
/// files, so no system font can stand in for a glyph or a face. The files live in a private
/// temporary folder (fontconfig, cairo and HarfBuzz read fonts from paths) removed on destruction.
class PrivateFonts
{
public:
    PrivateFonts(const std::vector<std::uint8_t>& regular, const std::vector<std::uint8_t>& bold);
    ~PrivateFonts();
    PrivateFonts(const PrivateFonts&) = delete;
    PrivateFonts& operator=(const PrivateFonts&) = delete;

    /// Context for every layout of the document: 72 dpi so a font size in points is a size in
    /// PDF units, no hinting and unrounded glyph positions so text measures as it prints.
    [[nodiscard]] PangoContext* context() const { return m_context.get(); }

    /// Family and weight that select `face` in the private font map; no size set.
    [[nodiscard]] const PangoFontDescription* description(Face face) const
    {
        return face == Face::bold ? m_bold.get() : m_regular.get();
    }

private:
    FontDescriptionPtr addFont(const std::vector<std::uint8_t>& bytes, const char* fileName);

    std::filesystem::path m_folder;
    FcConfigPtr m_config;
    FontDescriptionPtr m_regular;
    FontDescriptionPtr m_bold;
    FontMapPtr m_fontMap;
    PangoContextPtr m_context;
};

} // namespace plenko::detail
