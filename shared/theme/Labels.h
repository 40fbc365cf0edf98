#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace veskar::theme {

/// A label for outside text (never read as markup) in one of the stylesheet's text styles.
QLabel* plainLabel(const QString& text, const char* textStyle, QWidget* parent = nullptr);

} // namespace veskar::theme
