#pragma once

#include <QIcon>

class QColor;
class QPainter;
class QRectF;

namespace veskar::app {

/// The shell's icons, drawn as simple strokes so they scale with the screen and need no files.
enum class ShellIcon {
    Document, DocumentFilled, Printer, PrinterFilled, Scanner, ScannerFilled, Dashboard, DashboardFilled,
    Settings, SettingsFilled, List, ListFilled, Logout, ExploreOff, ArrowBack, ArrowForward, ErrorOutline,
    Refresh, Copy, ExpandMore, ExpandLess, Shield, Eye, EyeOff, Check,
};

void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color);
/// The icon as a QIcon for buttons, in one colour.
QIcon shellIcon(ShellIcon icon, const QColor& color, int size = 24);

} // namespace veskar::app
