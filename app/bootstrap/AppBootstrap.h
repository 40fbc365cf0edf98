#pragma once

#include "app/bootstrap/BootstrapNotifier.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace veskar::app {

/// The minimal frame around a start-up screen: the Polish locale, the application's title.
class BootstrapApp : public QWidget
{
    Q_OBJECT
public:
    BootstrapApp(QWidget* page, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }

private:
    QWidget* m_page;
};

struct AppBootstrapConfig
{
    QString appName;
    /// The services of one start-up run; asked again for every run.
    std::function<BootstrapServices()> services;
    /// The application proper, shown once start-up is over.
    std::function<QWidget*(bool isAuthenticated)> application;
};

/// The root view: the splash while start-up runs, the error screen when it failed, then the
/// application proper.
class AppBootstrap : public QWidget
{
    Q_OBJECT
public:
    explicit AppBootstrap(AppBootstrapConfig config, QWidget* parent = nullptr);

    BootstrapNotifier* bootstrap() const { return m_bootstrap; }
    /// The screen shown: a BootstrapApp around a start-up page, or the application.
    QWidget* currentView() const { return m_view; }

public slots:
    /// Drops the current run and starts the whole sequence again.
    void restart();

private:
    enum class Showing { Nothing, Loading, Failure, Application };

    void render();
    void showView(QWidget* view, Showing showing);

    AppBootstrapConfig m_config;
    QPointer<BootstrapNotifier> m_bootstrap;
    QWidget* m_view = nullptr;
    Showing m_showing = Showing::Nothing;
};

} // namespace veskar::app
