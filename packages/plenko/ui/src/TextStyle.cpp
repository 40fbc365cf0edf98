/*
 * Combines text styles, converts them to Qt character formats and prints them. In all three an
 * unset field stays distinct from a set one: merge keeps the value beneath it, toCharFormat leaves
 * the property out, and toString writes null.
 */
#include "plenko/TextStyle.h"

#include <QFont>

namespace plenko {

TextStyle TextStyle::merge(const TextStyle& other) const
{
    TextStyle merged = *this;
    if (other.fontFamily)
        merged.fontFamily = other.fontFamily;
    if (other.fontSize)
        merged.fontSize = other.fontSize;
    if (other.fontWeight)
        merged.fontWeight = other.fontWeight;
    if (other.color)
        merged.color = other.color;
    // Replaces the whole set of flags: line-through over underline leaves line-through only, and a
    // set but empty value clears both.
    if (other.decoration)
        merged.decoration = other.decoration;
    return merged;
}

QTextCharFormat TextStyle::toCharFormat(double logicalDpi) const
{
    QTextCharFormat format;
    if (fontFamily)
        format.setFontFamilies({*fontFamily});
    // At 96 dpi, 16.8 pixels become 12.6 points. The division requires a dpi other than zero.
    if (fontSize) // points, since a pixel size is whole pixels only and sizes such as 16.8 occur
        format.setFontPointSize(*fontSize * 72.0 / logicalDpi);
    if (fontWeight)
        format.setFontWeight(*fontWeight);
    if (color)
        format.setForeground(*color);
    // Writes all three flags, so a decoration of none switches lines off explicitly.
    if (decoration) {
        format.setFontUnderline(decoration->testFlag(TextDecoration::underline));
        format.setFontOverline(decoration->testFlag(TextDecoration::overline));
        format.setFontStrikeOut(decoration->testFlag(TextDecoration::lineThrough));
    }
    return format;
}

QString toString(const TextStyle& style)
{
    // Calls the converter only for a set value, so the converters need no check of their own.
    auto field = [](const auto& value, auto text) { return value ? text(*value) : QStringLiteral("null"); };
    return QStringLiteral(
               "TextStyle(inherit: %1, fontFamily: %2, fontSize: %3, fontWeight: %4, color: %5, decoration: %6)")
        .arg(style.inherit ? QStringLiteral("true") : QStringLiteral("false"),
             field(style.fontFamily, [](const QString& v) { return v; }),
             field(style.fontSize, [](double v) { return QString::number(v); }),
             field(style.fontWeight, [](int v) { return QString::number(v); }),
             field(style.color, [](const QColor& v) { return v.name(QColor::HexArgb); }),
             field(style.decoration, [](TextDecorations v) { return QString::number(v.toInt()); }));
}

} // namespace plenko
