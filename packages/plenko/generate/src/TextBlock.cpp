/*
 * Lays out and draws styled text through pango. formatMarkup turns marked-up text into runs, the
 * constructor joins the runs into one string with an attribute range for each, and width, height
 * and paint work from the resulting layout. Set the width and line limit before measuring or
 * painting; height and paint apply the same limit, so the measured and drawn heights agree.
 * Lengths are points outside and pango units of 1/1024 point inside.
 */
#include "TextBlock.h"

#include "plenko/Markup.h"

#include <pango/pangocairo.h>

namespace plenko::detail {

std::vector<TextRun> formatMarkup(std::string_view text, const TextStyle& base)
{
    std::vector<TextRun> runs;
    for (const MarkupSpan& span : parseMarkup(text)) {
        // Each span starts from a fresh copy of base, so no style carries over; a factor of 1.5 on
        // size 10 gives 15.
        TextStyle style = base;
        if (span.bold)
            style.face = Face::bold;
        if (span.underline)
            style.underline = true;
        if (span.sizeFactor != 1.0)
            style.size = base.size * span.sizeFactor;
        runs.push_back({span.text, style});
    }
    return runs;
}

TextBlock::TextBlock(const PrivateFonts& fonts, const std::vector<TextRun>& runs)
    : m_layout(pango_layout_new(fonts.context()))
{
    std::string text;
    PangoAttrListPtr attributes(pango_attr_list_new());
    for (const TextRun& run : runs) {
        // Pango counts attribute ranges in bytes, as size() does: the UTF-8 text "Płeć" covers 6
        // bytes, not 4.
        const auto start = static_cast<guint>(text.size());
        text += run.text;
        const auto end = static_cast<guint>(text.size());
        FontDescriptionPtr font(pango_font_description_copy(fonts.description(run.style.face)));
        // Adding 0.5 rounds to the nearest pango unit: 8.7 points are 8908.8 units and become
        // 8909.
        pango_font_description_set_size(font.get(), static_cast<gint>(run.style.size * PANGO_SCALE + 0.5));
        PangoAttribute* fontAttribute = pango_attr_font_desc_new(font.get());
        fontAttribute->start_index = start;
        fontAttribute->end_index = end;
        // The list takes ownership of the attribute, so it is not freed here.
        pango_attr_list_insert(attributes.get(), fontAttribute);
        if (run.style.underline) {
            PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
            underline->start_index = start;
            underline->end_index = end;
            pango_attr_list_insert(attributes.get(), underline);
        }
    }
    // The base font sets the height of an empty text and of lines that hold no run.
    const TextStyle base = runs.empty() ? TextStyle{} : runs.front().style;
    FontDescriptionPtr baseFont(pango_font_description_copy(fonts.description(base.face)));
    pango_font_description_set_size(baseFont.get(), static_cast<gint>(base.size * PANGO_SCALE + 0.5));
    pango_layout_set_font_description(m_layout.get(), baseFont.get());
    m_color = base.color;
    pango_layout_set_text(m_layout.get(), text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_attributes(m_layout.get(), attributes.get());
    setMaxWidth(std::nullopt);
}

void TextBlock::setMaxWidth(std::optional<double> maxWidth)
{
    if (maxWidth) {
        pango_layout_set_width(m_layout.get(), static_cast<int>(*maxWidth * PANGO_SCALE));
        pango_layout_set_wrap(m_layout.get(), PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(m_layout.get(), -1);
    }
}

double TextBlock::width() const
{
    PangoRectangle logical;
    pango_layout_get_extents(m_layout.get(), nullptr, &logical);
    return static_cast<double>(logical.x + logical.width) / PANGO_SCALE;
}

double TextBlock::height() const
{
    const int lines = pango_layout_get_line_count(m_layout.get());
    if (m_maxLines <= 0 || lines <= m_maxLines) {
        PangoRectangle logical;
        pango_layout_get_extents(m_layout.get(), nullptr, &logical);
        return static_cast<double>(logical.height) / PANGO_SCALE;
    }
    PangoLayoutIter* iter = pango_layout_get_iter(m_layout.get());
    // The iterator starts on the first line, so a limit of 2 advances once; the bottom of that
    // line is the height of the lines kept.
    for (int i = 1; i < m_maxLines; ++i)
        pango_layout_iter_next_line(iter);
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    pango_layout_iter_free(iter);
    return static_cast<double>(y1) / PANGO_SCALE;
}

void TextBlock::paint(cairo_t* cr, double x, double y, std::optional<double> clipWidth) const
{
    cairo_save(cr);
    if (clipWidth) {
        // height() honours the line limit, so the clip is as tall as the lines drawn below.
        cairo_rectangle(cr, x, y, *clipWidth, height());
        cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, m_color.r, m_color.g, m_color.b);
    if (m_maxLines <= 0 || pango_layout_get_line_count(m_layout.get()) <= m_maxLines) {
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, m_layout.get());
    } else {
        // Lines past the limit are left out of the document, not only hidden.
        PangoLayoutIter* iter = pango_layout_get_iter(m_layout.get());
        for (int i = 0; i < m_maxLines; ++i) {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
            // A single line is drawn from its baseline, not its top, so the baseline offset within
            // the layout is added to y, and the line's own x offset to x.
            cairo_move_to(cr, x + static_cast<double>(logical.x) / PANGO_SCALE, y + baseline);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
            pango_layout_iter_next_line(iter);
        }
        pango_layout_iter_free(iter);
    }
    cairo_restore(cr);
}

} // namespace plenko::detail
