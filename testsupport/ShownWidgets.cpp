/*
 * Finds what a user could currently see by searching the application's top-level windows, so tests
 * need no pointer to the widget.
 */
#include "ShownWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace veskar::testing {

QList<QWidget*> shownWidgets(const QString& objectName)
{
    QList<QWidget*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // findChildren leaves out the window itself, so it is compared separately.
        if (top->objectName() == objectName)
            found << top;
        for (QWidget* w : top->findChildren<QWidget*>(objectName)) {
            if (w->isVisible())
                found << w;
        }
    }
    return found;
}

// Tries a label before a button; the result is a null string when neither is shown.
QString shownText(const QString& objectName, QWidget* within)
{
    if (auto* label = shownWidget<QLabel>(objectName, within))
        return label->text();
    if (auto* button = shownWidget<QAbstractButton>(objectName, within))
        return button->text();
    return QString();
}

// Returns the first visible match among the windows' descendants, or null; the windows themselves
// are not compared.
QWidget* shownWidgetByAccessibleName(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->isVisible() && w->accessibleName() == name)
                return w;
        }
    }
    return nullptr;
}

} // namespace veskar::testing
