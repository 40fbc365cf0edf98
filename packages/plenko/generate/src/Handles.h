/*
 * Ties each C handle type to the library call that releases it, so that a unique_ptr can own the
 * handle and release it on every exit path, exceptions included. unique_ptr skips the deleter for
 * a null pointer, so the deleters need no null check. Each pointer must be given a reference of
 * its own: adopting a borrowed handle would release it once too often.
 */
#pragma once

// Owning handles for the C libraries behind the PDF: one deleter per handle type.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <memory>

namespace plenko::detail {

struct CairoDeleter
{
    void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
struct CairoSurfaceDeleter
{
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
// Takes an untyped gpointer, so one deleter serves the font map, context and layout aliases; it
// drops one reference, and the object lives on while others hold it.
struct GObjectDeleter
{
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct FcConfigDeleter
{
    void operator()(FcConfig* config) const noexcept { FcConfigDestroy(config); }
};
struct FcPatternDeleter
{
    void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};
struct PangoAttrListDeleter
{
    void operator()(PangoAttrList* list) const noexcept { pango_attr_list_unref(list); }
};
struct PangoFontDescriptionDeleter
{
    void operator()(PangoFontDescription* description) const noexcept { pango_font_description_free(description); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using FontMapPtr = std::unique_ptr<PangoFontMap, GObjectDeleter>;
using PangoContextPtr = std::unique_ptr<PangoContext, GObjectDeleter>;
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigDeleter>;
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using PangoAttrListPtr = std::unique_ptr<PangoAttrList, PangoAttrListDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionDeleter>;

} // namespace plenko::detail
