/*
 * Builds the application's route table and the router that runs on it. createRouter passes its
 * arguments to createRouterConfig, which puts six pages inside a shell with side navigation and
 * the others at the top level, where they fill the view alone. A page builder that was not
 * supplied is replaced by a placeholder. Navigation is guarded twice: globalRedirect checks the
 * sign-in state, and two routes also turn back when the object they need was not passed along.
 */
#include "app/shell/AppRouter.h"

#include "app/shell/PlaceholderPage.h"
#include "app/shell/RouteArguments.h"
#include "app/shell/RouteNotFoundPage.h"
#include "app/shell/RouterRefreshStream.h"
#include "app/shell/ShellColors.h"

#include <veskar/router/Router.h>

#include <QFrame>
#include <QHBoxLayout>

namespace veskar::app {

using router::PageBuilder;
using router::Route;
using router::RouteState;

namespace {

// The name is captured by copy because the builder is called long after this function has
// returned.
PageBuilder placeholder(const QString& name)
{
    return [name](const RouteState&) -> QWidget* { return new PlaceholderPage(name); };
}

// A missing argument and one of another type both give a null pointer, so either counts as no
// period.
bool holdsSummaryPeriod(const RouteState& state)
{
    return state.argumentAs<SummaryPeriod>() != nullptr;
}

PageBuilder orPlaceholder(PageBuilder builder, const QString& name)
{
    return builder ? std::move(builder) : placeholder(name);
}

} // namespace

RoutePages RoutePages::placeholders()
{
    RoutePages pages;
    pages.search = placeholder(routes::search);
    pages.print = placeholder(routes::print);
    pages.scanner = placeholder(routes::scanner);
    pages.summary = placeholder(routes::summary);
    pages.settings = placeholder(routes::settings);
    pages.logs = placeholder(routes::logs);
    pages.login = placeholder(routes::login);
    pages.createForm = placeholder(routes::createForm);
    pages.creatorSteps = placeholder(routes::creatorSteps);
    // The preview placeholder shows its parameters, which makes a route testable before its page
    // exists. For templateUid "T1" with no title in the query it reads "T1 · Podgląd szablonu".
    pages.templatePreview = [](const RouteState& state) -> QWidget* {
        const QString title =
            state.queryParameter(QStringLiteral("title")).value_or(QStringLiteral("Podgląd szablonu"));
        return new PlaceholderPage(routes::templatePreview,
                                   state.pathParameter(QStringLiteral("templateUid")) + QStringLiteral(" · ") + title);
    };
    pages.chartPdfPreview = [](const RouteState& state) -> QWidget* {
        return new PlaceholderPage(routes::chartPdfPreview, state.pathParameter(QStringLiteral("templateUid")));
    };
    pages.questionDetails = [](const RouteState& state) -> QWidget* {
        return new PlaceholderPage(routes::questionDetails, state.pathParameter(QStringLiteral("shortTemplateUid"))
                                                                + QStringLiteral(" · ")
                                                                + state.pathParameter(QStringLiteral("questionId")));
    };
    return pages;
}

std::optional<QString> globalRedirect(const RouteState& state, bool signedIn)
{
    // This check comes first, so a signed-out user at "/" goes to "/login" and not to "/search".
    // Leaving "/login" itself out is what stops the redirect from pointing at itself forever. A
    // signed-in user on "/login" is not moved.
    if (!signedIn && state.path != QLatin1String("/login"))
        return QStringLiteral("/login");
    if (state.path == QLatin1String("/"))
        return QStringLiteral("/search");
    return std::nullopt;
}

QWidget* buildShellFrame(const RouteState& state, QWidget* page, const SideNavServices& navigation)
{
    // The frame is created without a parent and handed to the caller. Its children, including the
    // page that the layout reparents, are deleted together with it.
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("shellFrame"));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SideNavBar(state.path, navigation, frame));
    auto* divider = new QFrame(frame);
    divider->setObjectName(QStringLiteral("shellDivider"));
    divider->setFixedWidth(1);
    // A child widget does not paint its own background by default, so without this the palette
    // colour set below would not show and the line would be invisible.
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, ShellColors::light().outline);
    divider->setPalette(line);
    layout->addWidget(divider);
    // The only stretch factor in the row, so spare width goes to the page while the bar and the
    // divider keep theirs.
    layout->addWidget(page, 1);
    return frame;
}

router::RouterConfig createRouterConfig(QString initialLocation, std::function<bool()> isSignedIn, RoutePages pages,
                                        SideNavServices navigation)
{
    // Needed for the three routes with path parameters, whose placeholders show those values.
    // orPlaceholder would show just the route name.
    const RoutePages fallback = RoutePages::placeholders();
    router::RouterConfig config;
    config.initialLocation = std::move(initialLocation);

    router::ShellRoute shell;
    // navigation is copied into the builder, which outlives this call. Each call makes a new side
    // bar from the current path.
    shell.builder = [navigation](const RouteState& state, QWidget* page) {
        return buildShellFrame(state, page, navigation);
    };
    shell.routes = {
        Route{QStringLiteral("/search"), routes::search, orPlaceholder(pages.search, routes::search), nullptr},
        Route{QStringLiteral("/print"), routes::print, orPlaceholder(pages.print, routes::print), nullptr},
        Route{QStringLiteral("/scanner"), routes::scanner, orPlaceholder(pages.scanner, routes::scanner), nullptr},
        Route{QStringLiteral("/summary"), routes::summary, orPlaceholder(pages.summary, routes::summary), nullptr},
        Route{QStringLiteral("/settings"), routes::settings, orPlaceholder(pages.settings, routes::settings), nullptr},
        Route{QStringLiteral("/logs"), routes::logs, orPlaceholder(pages.logs, routes::logs), nullptr},
    };
    config.routes.emplace_back(std::move(shell));

    auto add = [&config](QString path, const QString& name, PageBuilder builder, router::Redirect redirect = nullptr) {
        config.routes.emplace_back(Route{std::move(path), name, std::move(builder), std::move(redirect)});
    };
    add(QStringLiteral("/login"), routes::login, orPlaceholder(pages.login, routes::login));
    add(QStringLiteral("/creator"), routes::createForm, orPlaceholder(pages.createForm, routes::createForm));
    add(QStringLiteral("/creator/steps"), routes::creatorSteps, orPlaceholder(pages.creatorSteps, routes::creatorSteps),
        [](const RouteState& state) -> std::optional<QString> {
            // The steps need a draft handed over in memory, which an address alone cannot carry.
            // The first test covers a missing or differently typed argument, the second a draft
            // that is present but empty. In both cases the user lands on "/creator".
            if (const TemplateDraft* draft = state.argumentAs<TemplateDraft>(); draft != nullptr && *draft)
                return std::nullopt;
            return QStringLiteral("/creator");
        });
    add(QStringLiteral("/search/template_preview/:templateUid"), routes::templatePreview,
        pages.templatePreview ? pages.templatePreview : fallback.templatePreview);
    add(QStringLiteral("/summary/chart-pdf/:templateUid"), routes::chartPdfPreview,
        pages.chartPdfPreview ? pages.chartPdfPreview : fallback.chartPdfPreview,
        [](const RouteState& state) -> std::optional<QString> {
            // The same guard for the chart: opened without a SummaryPeriod, it falls back to
            // "/summary", where no such argument is required.
            if (holdsSummaryPeriod(state))
                return std::nullopt;
            return QStringLiteral("/summary");
        });
    add(QStringLiteral("/summary/question/:shortTemplateUid/:questionId"), routes::questionDetails,
        pages.questionDetails ? pages.questionDetails : fallback.questionDetails);

    // The state is asked for again on every redirect check, so signing in or out takes effect
    // without rebuilding the configuration. An empty function counts as signed out, since calling
    // it would throw.
    config.redirect = [isSignedIn = std::move(isSignedIn)](const RouteState& state) {
        return globalRedirect(state, isSignedIn && isSignedIn());
    };
    // Shows the full requested location, so the user can see which address failed.
    config.errorBuilder = [](const RouteState& state) -> QWidget* { return new RouteNotFoundPage(state.location); };
    return config;
}

router::Router* createRouter(QString initialLocation, std::function<bool()> isSignedIn, RouterRefreshStream* refresh,
                             RoutePages pages, SideNavServices navigation, QWidget* parent)
{
    auto* router = new router::Router(createRouterConfig(std::move(initialLocation), std::move(isSignedIn),
                                                         std::move(pages), std::move(navigation)),
                                      parent);
    // Without a refresh source the router still works, but nothing here makes it check its
    // redirects again when the sign-in state changes between navigations. The connection ends by
    // itself when either object is destroyed.
    if (refresh)
        QObject::connect(refresh, &RouterRefreshStream::changed, router, &router::Router::refresh);
    return router;
}

} // namespace veskar::app
