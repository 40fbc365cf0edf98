/*
 * Keeps a start-up run and the screen that shows it in step. restart() replaces the notifier, and
 * its changed() signals lead to render(), which picks a loading, failure or application view from
 * the status and hands it to showView(). m_showing remembers which kind is on screen, so repeated
 * signals do not rebuild the loading page or the application.
 */
#include "app/bootstrap/AppBootstrap.h"

#include "app/bootstrap/StartupPages.h"

#include <QLocale>
#include <QVBoxLayout>

namespace veskar::app {

BootstrapApp::BootstrapApp(QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
{
    setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

AppBootstrap::AppBootstrap(AppBootstrapConfig config, QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("appBootstrap"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    restart();
}

void AppBootstrap::restart()
{
    delete m_bootstrap; // its run stops at its next step without touching anything
    m_bootstrap = new BootstrapNotifier(m_config.services(), this);
    connect(m_bootstrap, &BootstrapNotifier::changed, this, &AppBootstrap::render);
    // Forgetting the old screen makes render() build a new loading page bound to the new notifier,
    // even if a loading page was already up.
    m_showing = Showing::Nothing;
    render();
    m_bootstrap->start();
}

void AppBootstrap::render()
{
    if (!m_bootstrap)
        return;
    const BootstrapStatus& status = m_bootstrap->status();
    if (status.isReady()) {
        if (m_showing != Showing::Application)
            showView(m_config.application(std::get<BootstrapReady>(status.data).isAuthenticated), Showing::Application);
    } else if (status.kind == BootstrapStatus::Kind::Failure) {
        // Needs no check of m_showing: a failure ends its run, so a notifier reports it once.
        showView(new BootstrapApp(new StartupErrorPage(status.error, status.stackTrace, [this] { restart(); })),
                 Showing::Failure);
    } else if (m_showing != Showing::Loading) {
        showView(new BootstrapApp(new StartupLoadingPage(m_bootstrap, m_config.appName)), Showing::Loading);
    }
}

void AppBootstrap::showView(QWidget* view, Showing showing)
{
    if (m_view) {
        // The old screen may be the sender of what led here (the retry button): delete it later.
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = view;
    m_showing = showing;
    layout()->addWidget(view);
    if (isVisible())
        view->show();
}

} // namespace veskar::app
