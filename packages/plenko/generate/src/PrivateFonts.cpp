/*
 * Builds a pango context that knows just two fonts. The constructor writes both byte arrays into a
 * temporary folder, registers them with a fontconfig set of its own, and then creates the font map
 * and the context on top of that set. Text is laid out with fonts read from that folder, so the
 * destructor takes down the context and the map before it deletes the files.
 */
#include "PrivateFonts.h"

#include "plenko/Errors.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace plenko::detail {
namespace {

std::filesystem::path makePrivateFolder()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "plenko-fonts-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw BuildError("Nie można utworzyć folderu tymczasowego na czcionki.");
    return pattern;
}

// The weight is read as an integer or else as a double; if neither is found, regular stays.
// Fontconfig has its own scale, so the value is converted for pango: 80 becomes 400 and 200
// becomes 700.
PangoWeight weightOf(const FcPattern* pattern)
{
    double fcWeight = FC_WEIGHT_REGULAR;
    int integerWeight = 0;
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &integerWeight) == FcResultMatch)
        fcWeight = integerWeight;
    else
        FcPatternGetDouble(pattern, FC_WEIGHT, 0, &fcWeight);
    return static_cast<PangoWeight>(FcWeightToOpenTypeDouble(fcWeight));
}

} // namespace

PrivateFonts::PrivateFonts(const std::vector<std::uint8_t>& regular, const std::vector<std::uint8_t>& bold)
    : m_folder(makePrivateFolder())
    , m_config(FcConfigCreate())
{
    try {
        m_regular = addFont(regular, "regular.ttf");
        m_bold = addFont(bold, "bold.ttf");
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the folder is removed
        // here.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        throw;
    }
    m_fontMap.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m_fontMap.get()), m_config.get());
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m_fontMap.get()), 72.0);
    m_context.reset(pango_font_map_create_context(m_fontMap.get()));
    pango_cairo_context_set_resolution(m_context.get(), 72.0);
    pango_context_set_round_glyph_positions(m_context.get(), FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(m_context.get(), options);
    cairo_font_options_destroy(options);
}

PrivateFonts::~PrivateFonts()
{
    // The context goes first since it holds a reference to the map.
    m_context.reset();
    // Without a shutdown the fonts the map handed out keep it, and its fontconfig set, alive.
    pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(m_fontMap.get()));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m_fontMap.get()), nullptr); // its finalizer keeps the reference
    m_fontMap.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

FontDescriptionPtr PrivateFonts::addFont(const std::vector<std::uint8_t>& bytes, const char* fileName)
{
    const std::filesystem::path path = m_folder / fileName;
    {
        // The scope closes the file, and so flushes it, before fontconfig reads the path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw BuildError("Nie można zapisać czcionki do folderu tymczasowego.");
    }
    // The face that this file added to the private set tells its family and weight.
    const FcFontSet* before = FcConfigGetFonts(m_config.get(), FcSetApplication);
    // The count is taken now because fontconfig may grow the same set in place; the first new face
    // then sits at this index.
    const int known = before ? before->nfont : 0;
    const auto* file = reinterpret_cast<const FcChar8*>(path.c_str());
    FcConfigAppFontAddFile(m_config.get(), file);
    const FcFontSet* after = FcConfigGetFonts(m_config.get(), FcSetApplication);
    FcChar8* family = nullptr;
    // A count that did not grow means that the file was not accepted as a font.
    if (bytes.empty() || !after || after->nfont <= known
        || FcPatternGetString(after->fonts[known], FC_FAMILY, 0, &family) != FcResultMatch)
        throw BuildError(std::string("Nie można odczytać czcionki ") + fileName + ".");
    const FcPattern* pattern = after->fonts[known];

    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), reinterpret_cast<const char*>(family));
    pango_font_description_set_weight(description.get(), weightOf(pattern));
    return description;
}

} // namespace plenko::detail
