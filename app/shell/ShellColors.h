#pragma once

#include <QColor>

namespace veskar::app {

/// The colour roles of the application theme that the shell's painted views use, taken from the
/// theme once. Painted views take their colours from here rather than from a stylesheet, because
/// they also paint offscreen, where no stylesheet applies.
struct ShellColors
{
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor error;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainerLowest;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor success;

    static const ShellColors& light();
};

} // namespace veskar::app
