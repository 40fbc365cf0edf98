#pragma once

#include <QWidget>

namespace veskar::app {

/// Stands in for a screen whose subsystem is not in the program yet: shows the route's name.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(QString routeName, QString detail = {}, QWidget* parent = nullptr);

    const QString& routeName() const { return m_routeName; }

private:
    QString m_routeName;
};

} // namespace veskar::app
