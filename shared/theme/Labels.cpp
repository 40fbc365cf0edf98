#include "shared/theme/Labels.h"

#include <QLabel>

namespace veskar::theme {

QLabel* plainLabel(const QString& text, const char* textStyle, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textStyle", QString::fromLatin1(textStyle));
    return label;
}

} // namespace veskar::theme
