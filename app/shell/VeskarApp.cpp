/*
 * Assembles the root widget: it runs the start hook, connects session changes to the refresh
 * notifier, then creates the router that listens to it. The authentication flag only picks the
 * first location; later redirects ask isSignedIn.
 */
#include "app/shell/VeskarApp.h"

#include "app/shell/RouterRefreshStream.h"

#include <veskar/router/Router.h>

#include <QGridLayout>

namespace veskar::app {

VeskarApp::VeskarApp(bool isAuthenticated, ShellServices services, QWidget* parent)
    : QWidget(parent)
    , m_isAuthenticated(isAuthenticated)
{
    setObjectName(QStringLiteral("veskarApp"));
    if (services.started)
        services.started();

    m_authRefresh = new RouterRefreshStream(this);
    if (services.subscribeSessionChanges)
        services.subscribeSessionChanges(*m_authRefresh);

    auto isSignedIn = services.isSignedIn;
    m_router =
        createRouter(isAuthenticated ? QStringLiteral("/search") : QStringLiteral("/login"), std::move(isSignedIn),
                     m_authRefresh, std::move(services.pages), std::move(services.navigation), this);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_router, 0, 0);
    if (services.noticeOverlay) {
        if (QWidget* overlay = services.noticeOverlay()) {
            // Sharing the router's cell lets the overlay float in the bottom right corner, and
            // raise() keeps it above the pages.
            layout->addWidget(overlay, 0, 0, Qt::AlignRight | Qt::AlignBottom);
            overlay->raise();
        }
    }
}

VeskarApp::~VeskarApp()
{
    // The router goes first: its pages may still hold the notifier's subscribers.
    delete m_router;
    m_router = nullptr;
    // Stops session events before the notifier itself is deleted.
    m_authRefresh->dispose();
    delete m_authRefresh;
}

} // namespace veskar::app
