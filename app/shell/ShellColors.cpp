/*
 * Copies the theme's colour roles into one shared value that the shell's widgets read while
 * painting or building.
 */
#include "app/shell/ShellColors.h"

#include "shared/theme/AppTheme.h"

namespace veskar::app {

const ShellColors& ShellColors::light()
{
    // The lambda runs once, on the first call, and the theme object is dropped afterwards. A new
    // role needs both a field and an assignment here, or it stays an invalid QColor.
    static const ShellColors colors = [] {
        const theme::AppTheme theme = theme::StudioAppTheme::build();
        ShellColors c;
        c.primary = theme.colors.primary;
        c.onPrimary = theme.colors.onPrimary;
        c.primaryContainer = theme.colors.primaryContainer;
        c.onPrimaryContainer = theme.colors.onPrimaryContainer;
        c.error = theme.colors.error;
        c.surface = theme.colors.surface;
        c.onSurface = theme.colors.onSurface;
        c.onSurfaceVariant = theme.colors.onSurfaceVariant;
        c.surfaceContainerLowest = theme.colors.surfaceContainerLowest;
        c.surfaceContainerHighest = theme.colors.surfaceContainerHighest;
        c.outline = theme.colors.outline;
        c.outlineVariant = theme.colors.outlineVariant;
        c.success = theme.success;
        return c;
    }();
    return colors;
}

} // namespace veskar::app
