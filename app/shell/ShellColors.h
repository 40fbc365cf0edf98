#pragma once

#include <QColor>

namespace veskar::app {

/// The colour roles of the application's light theme that the shell's painted views use. Painted
/// views take their colours from here rather than from a stylesheet, because they also paint
/// offscreen, where no stylesheet applies.
struct ShellColors
{
    QColor primary{0x25, 0x63, 0xEB};
    QColor onPrimary{Qt::white};
    QColor primaryContainer{0xEA, 0xF2, 0xFF};
    QColor onPrimaryContainer{0x1D, 0x4E, 0xD8};
    QColor error{0xB4, 0x23, 0x18};
    QColor surface{0xF5, 0xF8, 0xFC};
    QColor onSurface{0x1F, 0x23, 0x28};
    QColor onSurfaceVariant{0x66, 0x70, 0x85};
    QColor surfaceContainerLowest{Qt::white};
    QColor surfaceContainerHighest{0xED, 0xF3, 0xFA};
    QColor outline{0xDC, 0xE4, 0xEE};
    QColor outlineVariant{0xC6, 0xD2, 0xE0};
    QColor success{0x18, 0x79, 0x4E};

    static const ShellColors& light();
};

} // namespace veskar::app
