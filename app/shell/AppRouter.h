#pragma once

#include "app/shell/SideNavBar.h"

#include <veskar/router/Routes.h>

#include <functional>
#include <optional>

namespace veskar::router {
class Router;
}

namespace veskar::app {

class RouterRefreshStream;

namespace routes {
inline const QString search = QStringLiteral("search");
inline const QString print = QStringLiteral("print");
inline const QString scanner = QStringLiteral("scanner");
inline const QString summary = QStringLiteral("summary");
inline const QString settings = QStringLiteral("settings");
inline const QString logs = QStringLiteral("logs");
inline const QString login = QStringLiteral("login");
inline const QString createForm = QStringLiteral("createForm");
inline const QString creatorSteps = QStringLiteral("creatorSteps");
inline const QString templatePreview = QStringLiteral("templatePreview");
inline const QString chartPdfPreview = QStringLiteral("chartPdfPreview");
inline const QString questionDetails = QStringLiteral("questionDetails");
} // namespace routes

/// The page of each route. Screens of later subsystems replace their placeholder here.
struct RoutePages
{
    router::PageBuilder search, print, scanner, summary, settings, logs;
    router::PageBuilder login, createForm, creatorSteps, templatePreview, chartPdfPreview, questionDetails;

    /// Every route shows a placeholder page with its name.
    static RoutePages placeholders();
};

/// The redirect that runs first for every navigation: to "/login" without a session, from "/"
/// to "/search".
std::optional<QString> globalRedirect(const router::RouteState& state, bool signedIn);

/// The route table: the shell with the six sections, then the full-screen routes. `isSignedIn`
/// is asked afresh at every redirect.
router::RouterConfig createRouterConfig(QString initialLocation, std::function<bool()> isSignedIn, RoutePages pages,
                                        SideNavServices navigation);

/// The router over the route table; every notification of `refresh` re-runs the redirects.
router::Router* createRouter(QString initialLocation, std::function<bool()> isSignedIn, RouterRefreshStream* refresh,
                             RoutePages pages, SideNavServices navigation, QWidget* parent = nullptr);

/// The shell's frame: the rail for the current path, a 1-pixel divider and the section's page.
QWidget* buildShellFrame(const router::RouteState& state, QWidget* page, const SideNavServices& navigation);

} // namespace veskar::app
