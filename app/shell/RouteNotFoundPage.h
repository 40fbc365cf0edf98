#pragma once

#include <QWidget>

namespace veskar::app {

/// Shown for a location that matches no route, with the way back to the template catalogue.
class RouteNotFoundPage : public QWidget
{
    Q_OBJECT
public:
    explicit RouteNotFoundPage(QString location, QWidget* parent = nullptr);

    const QString& location() const { return m_location; }

private:
    QString m_location;
};

} // namespace veskar::app
