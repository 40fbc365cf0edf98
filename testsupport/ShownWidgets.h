#pragma once

// Finding what a user sees in the program's real windows, for the tests that drive them on Xvfb:
// visible widgets by object name across every top-level window (dialogs included).

#include <QList>
#include <QString>
#include <QWidget>

namespace veskar::testing {

/// Every visible widget named `objectName`, top-level windows included.
QList<QWidget*> shownWidgets(const QString& objectName);

/// The first visible widget named `objectName` of type T, inside `within` (or `within` itself) when given.
template<typename T = QWidget>
T* shownWidget(const QString& objectName, QWidget* within = nullptr)
{
    for (QWidget* w : shownWidgets(objectName)) {
        if (within != nullptr && within != w && !within->isAncestorOf(w))
            continue;
        if (auto* typed = qobject_cast<T*>(w))
            return typed;
    }
    return nullptr;
}

/// The text of the visible label or button named `objectName`; empty when there is none.
QString shownText(const QString& objectName, QWidget* within = nullptr);

/// The first visible widget whose accessible name is `name`.
QWidget* shownWidgetByAccessibleName(const QString& name);

} // namespace veskar::testing
