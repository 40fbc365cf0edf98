#pragma once

#include "app/shell/AppRouter.h"

#include <QWidget>

#include <functional>

namespace veskar::router {
class Router;
}

namespace veskar::app {

class RouterRefreshStream;

/// What the application frame is built from once start-up is over.
struct ShellServices
{
    std::function<bool()> isSignedIn;
    /// Connects the refresh notifier to the session-change events.
    std::function<void(RouterRefreshStream&)> subscribeSessionChanges;
    SideNavServices navigation;
    RoutePages pages = RoutePages::placeholders();
    /// The notice overlay, stacked over every page at the bottom right; none when empty.
    std::function<QWidget*()> noticeOverlay;
    /// Run once when the frame is made (starts the background updater).
    std::function<void()> started;
};

/// The application frame after start-up: the router and the notice overlay above it.
class VeskarApp : public QWidget
{
    Q_OBJECT
public:
    VeskarApp(bool isAuthenticated, ShellServices services, QWidget* parent = nullptr);
    ~VeskarApp() override;

    bool isAuthenticated() const { return m_isAuthenticated; }
    router::Router* router() const { return m_router; }
    RouterRefreshStream* refreshStream() const { return m_authRefresh; }

private:
    bool m_isAuthenticated;
    RouterRefreshStream* m_authRefresh = nullptr;
    router::Router* m_router = nullptr;
};

} // namespace veskar::app
