/*
 * Works out the text scale anew on each call, from a process-wide override while that is positive
 * and otherwise from the application font.
 */
#include "shared/theme/TextScale.h"

#include <QFontInfo>
#include <QGuiApplication>

namespace veskar::theme {

namespace {

std::optional<double>& overrideValue()
{
    static std::optional<double> value;
    return value;
}

} // namespace

double textScale()
{
    if (const std::optional<double>& forced = overrideValue(); forced && *forced > 0)
        return *forced;
    const QFont font = QGuiApplication::font();
    // A font sized in points reports a pixelSize() of -1, so QFontInfo supplies the resolved size;
    // 21 pixels give 1.5.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return pixels > 0 ? pixels / 14.0 : 1.0;
}

void setTextScaleOverride(std::optional<double> scale)
{
    overrideValue() = scale;
}

} // namespace veskar::theme
