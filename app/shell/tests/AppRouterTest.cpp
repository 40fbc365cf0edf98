/*
 * Checks the application's routing at two levels. The table tests call RouteTable::resolve on the
 * configuration from createRouterConfig and compare the outcome after redirects, without building
 * a page. The others build a Router with placeholder pages, or a whole VeskarApp, move it with go,
 * pushNamed or a click, and look at the widget now shown. The sign-in state is a callback, so a
 * test changes it through a captured local variable, and the new value takes effect when the
 * router next asks.
 */
#include "app/shell/AppRouter.h"
#include "app/shell/PlaceholderPage.h"
#include "app/shell/RouteArguments.h"
#include "app/shell/RouteNotFoundPage.h"
#include "app/shell/RouterRefreshStream.h"
#include "app/shell/SideNavBar.h"
#include "app/shell/VeskarApp.h"

#include <veskar/router/RouteTable.h>
#include <veskar/router/Router.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <any>
#include <optional>

namespace {

using namespace veskar::app;
using veskar::router::Router;
using veskar::router::RouteTable;

// Gives the creator draft that a TemplateDraft route argument wraps. The result is not null, which
// is what separates it from the default TemplateDraft{} in the cases below: with this one
// /creator/steps opens, with the empty one the user lands on /creator.
veskar::creator::TemplateDraftPtr titledDraft(const QString& title)
{
    auto draft = std::make_shared<veskar::creator::TemplateDraft>();
    draft->title = title;
    return draft;
}

TEST(AppRouterTest, RedirectsAndMatchesEveryRoute)
{
    // The callback captures this by reference, so one table serves signed-in and signed-out cases
    // alike.
    bool signedIn = false;
    RouteTable table(createRouterConfig(QStringLiteral("/login"), [&] { return signedIn; }, RoutePages::placeholders(),
                                        {}));

    // One location with its optional argument, and where it must end up. An empty std::any means
    // that no argument was passed.
    struct Case
    {
        const char* name;
        bool signedIn;
        QString location;
        std::any argument;
        QString expectedRoute; // empty: the not-found page
        // The path after redirects and without the query:
        // /search/template_preview/T1?title=Ankieta is expected as /search/template_preview/T1.
        QString expectedPath;
        bool inShell;
    };
    // Routes that depend on an argument fall back to their parent when it is absent or of the
    // wrong type. For /summary/chart-pdf/T1, a SummaryPeriod opens the preview, while no argument
    // or a TemplateDraft leads to /summary, which is back inside the shell. Signed-out cases end
    // at /login even for unknown paths, so the sign-in redirect is expected to win over the
    // not-found page.
    const Case cases[] = {
        {"signed out, section", false, "/search", {}, "login", "/login", false},
        {"signed out, login stays", false, "/login", {}, "login", "/login", false},
        {"signed out, unknown path", false, "/nowhere", {}, "login", "/login", false},
        {"signed out, root", false, "/", {}, "login", "/login", false},
        {"signed in, root", true, "/", {}, "search", "/search", true},
        {"signed in, login stays", true, "/login", {}, "login", "/login", false},
        {"signed in, search in shell", true, "/search", {}, "search", "/search", true},
        {"signed in, print", true, "/print", {}, "print", "/print", true},
        {"signed in, scanner", true, "/scanner", {}, "scanner", "/scanner", true},
        {"signed in, summary", true, "/summary", {}, "summary", "/summary", true},
        {"signed in, settings", true, "/settings", {}, "settings", "/settings", true},
        {"signed in, logs", true, "/logs", {}, "logs", "/logs", true},
        {"prefix of a section is no section", true, "/searchx", {}, "", "/searchx", false},
        {"template preview full screen",
         true,
         "/search/template_preview/T1?title=Ankieta",
         {},
         "templatePreview",
         "/search/template_preview/T1",
         false},
        {"chart without a period", true, "/summary/chart-pdf/T1", {}, "summary", "/summary", true},
        {"chart with the wrong argument", true, "/summary/chart-pdf/T1", std::any(TemplateDraft{}), "summary",
         "/summary", true},
        {"chart with a quarter", true, "/summary/chart-pdf/T1", std::any(SummaryPeriod::quarter(2024, 2)),
         "chartPdfPreview", "/summary/chart-pdf/T1", false},
        {"chart with a whole period", true, "/summary/chart-pdf/T1", std::any(SummaryPeriod::whole()),
         "chartPdfPreview", "/summary/chart-pdf/T1", false},
        {"steps without a draft", true, "/creator/steps", {}, "createForm", "/creator", false},
        {"steps with a saved draft", true, "/creator/steps", std::any(SavedDraft{}), "createForm", "/creator", false},
        {"steps with a null template draft", true, "/creator/steps", std::any(TemplateDraft{}), "createForm",
         "/creator", false},
        {"steps with a template draft", true, "/creator/steps",
         std::any(TemplateDraft(titledDraft(QStringLiteral("A")))), "creatorSteps", "/creator/steps", false},
        {"creator with any argument", true, "/creator", std::any(42), "createForm", "/creator", false},
        {"question details",
         true,
         "/summary/question/AB12/7",
         {},
         "questionDetails",
         "/summary/question/AB12/7",
         false},
        {"question details needs both ids", true, "/summary/question/AB12", {}, "", "/summary/question/AB12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before resolve, which evaluates the redirects with the current value.
        signedIn = c.signedIn;
        const RouteTable::Resolution resolution = table.resolve(c.location, c.argument);
        EXPECT_EQ(resolution.state.name, c.expectedRoute);
        EXPECT_EQ(resolution.state.path, c.expectedPath);
        EXPECT_EQ(resolution.shell != nullptr, c.inShell);
        // A location that matches nothing has a null route and an empty name but keeps the
        // requested path, as with /searchx.
        EXPECT_EQ(resolution.route == nullptr, c.expectedRoute.isEmpty());
    }
}

TEST(AppRouterTest, RouteParametersReachThePages)
{
    RouteTable table(createRouterConfig(QStringLiteral("/search"), [] { return true; }, RoutePages::placeholders(),
                                        {}));
    // The id and the title both contain a space, so this round trip shows that namedLocation and
    // resolve agree on the encoding: what comes back must be "T 1", not an escaped form.
    const auto preview = table.resolve(table.namedLocation(routes::templatePreview, {{"templateUid", "T 1"}},
                                                           {{"title", "Ankieta zadowolenia"}}));
    EXPECT_EQ(preview.state.pathParameter("templateUid"), "T 1");
    EXPECT_EQ(preview.state.queryParameter("title"), "Ankieta zadowolenia");

    const auto question = table.resolve(QStringLiteral("/summary/question/AB12/q7"));
    EXPECT_EQ(question.state.pathParameter("shortTemplateUid"), "AB12");
    EXPECT_EQ(question.state.pathParameter("questionId"), "q7");

    // These routes have no ids in their path, so a name alone must be enough to build the
    // location. Routes such as templatePreview need path parameters and are left out.
    for (const QString& name : {routes::search, routes::login, routes::createForm, routes::creatorSteps,
                                routes::summary, routes::print, routes::logs, routes::settings, routes::scanner})
        EXPECT_NO_THROW((void)table.namedLocation(name)) << name.toStdString();
}

// Finds the page of type T whether it is the current page itself or sits somewhere inside it, as a
// section does within the shell. Gives null when there is no current page or no such widget in it.
template<typename T>
T* shownPage(Router& router)
{
    QWidget* page = router.currentPage();
    if (auto* typed = qobject_cast<T*>(page))
        return typed;
    return page ? page->findChild<T*>() : nullptr;
}

TEST(AppRouterTest, SessionLossSendsTheUserToLoginFromAnyScreen)
{
    bool signedIn = true;
    // Declared before the router, as signedIn is, so that both outlive it: locals are destroyed in
    // reverse order.
    RouterRefreshStream refresh;
    std::unique_ptr<Router> router(createRouter(QStringLiteral("/search"), [&] { return signedIn; }, &refresh,
                                                RoutePages::placeholders(), {}));
    router->go(QStringLiteral("/search/template_preview/T1"));
    EXPECT_EQ(router->currentState().name, routes::templatePreview);

    // The flag changes before the notification, because the redirect asks the callback again and
    // would otherwise still see a signed-in user.
    signedIn = false;
    refresh.sessionChanged();
    // Lets queued events run before the location and the page are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(router->location(), QStringLiteral("/login"));
    ASSERT_NE(shownPage<PlaceholderPage>(*router), nullptr);
    EXPECT_EQ(shownPage<PlaceholderPage>(*router)->routeName(), routes::login);

    // A disposed notifier no longer moves the router.
    signedIn = true;
    // Needs signedIn to be true again, since the redirect would otherwise turn /print into /login.
    router->go(QStringLiteral("/print"));
    signedIn = false;
    refresh.dispose();
    QObject::disconnect(&refresh, nullptr, router.get(), nullptr);
    refresh.sessionChanged();
    EXPECT_EQ(router->location(), QStringLiteral("/print"));
}

// Uses isVisibleTo rather than isVisible, so a rail counts as visible if it would appear once the
// router is shown. The tests can therefore look for it without opening a window. Gives null when
// every rail is hidden or there is none.
SideNavBar* visibleRail(Router& router)
{
    for (SideNavBar* rail : router.findChildren<SideNavBar*>()) {
        if (rail->isVisibleTo(&router))
            return rail;
    }
    return nullptr;
}

TEST(AppRouterTest, ShellShowsTheRailOnlyAroundSections)
{
    std::unique_ptr<Router> router(createRouter(QStringLiteral("/search"), [] { return true; }, nullptr,
                                                RoutePages::placeholders(), {}));
    router->resize(1280, 720);

    auto* rail = visibleRail(*router);
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->currentPath(), QStringLiteral("/search"));
    // Collects all active labels instead of stopping at the first, so a second highlighted item
    // would fail the comparison too.
    QStringList active;
    for (SideNavItem* item : rail->items()) {
        if (item->isActive())
            active << item->tab().label;
    }
    EXPECT_EQ(active, QStringList{QStringLiteral("Ankiety")});

    // This path lies below /search but belongs to a full-screen route, so no rail may remain
    // visible around it.
    router->go(QStringLiteral("/search/template_preview/T1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleRail(*router), nullptr);
}

TEST(AppRouterTest, UnknownLocationShowsNotFoundPageWithBackButton)
{
    std::unique_ptr<Router> router(createRouter(QStringLiteral("/search"), [] { return true; }, nullptr,
                                                RoutePages::placeholders(), {}));
    // The query belongs to the test: the page must show the full location as it was asked for, not
    // just the path.
    router->go(QStringLiteral("/searchx?tab=2"));
    QCoreApplication::processEvents();

    auto* notFound = shownPage<RouteNotFoundPage>(*router);
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->location(), QStringLiteral("/searchx?tab=2"));
    EXPECT_EQ(notFound->findChild<QLabel*>("heading")->text(), QStringLiteral("Nie znaleziono widoku"));
    EXPECT_EQ(notFound->findChild<QLabel*>("location")->text(), QStringLiteral("/searchx?tab=2"));

    auto* back = notFound->findChild<QPushButton*>("backToSearch");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Wróć do ankiet"));
    back->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(router->location(), QStringLiteral("/search"));
}

TEST(AppRouterTest, ChartReportIsPushedWithItsPeriodAndCompletesWhenPopped)
{
    // Only the chart builder is replaced; the other routes keep their placeholder pages.
    RoutePages pages = RoutePages::placeholders();
    std::optional<SummaryPeriod> opened;
    pages.chartPdfPreview = [&](const veskar::router::RouteState& state) -> QWidget* {
        // argumentAs gives null when the argument is not a SummaryPeriod, and opened then stays
        // empty and fails the comparison below.
        if (const auto* period = state.argumentAs<SummaryPeriod>())
            opened = *period;
        return new QLabel(state.pathParameter(QStringLiteral("templateUid")));
    };
    std::unique_ptr<Router> router(createRouter(QStringLiteral("/summary"), [] { return true; }, nullptr, pages, {}));
    router->show();
    int closed = 0;
    // A push keeps /summary underneath, hence the stack size of 2 below. The last argument is the
    // callback expected to run once, when the page is popped.
    router->pushNamed(routes::chartPdfPreview, {{QStringLiteral("templateUid"), QStringLiteral("T1")}}, {},
                      SummaryPeriod::quarter(2024, 3), [&] { ++closed; });
    EXPECT_EQ(router->currentState().name, routes::chartPdfPreview);
    EXPECT_EQ(opened, SummaryPeriod::quarter(2024, 3));
    EXPECT_EQ(router->stackSize(), 2);

    // While the report saves, nothing leaves it; the system's back action pops it afterwards.
    bool saving = true;
    // The guard holds the page while its callback returns true. The pop, the jump to search and
    // Escape are tried in turn, and none may change the route or run the close callback.
    router->installLeaveGuard(router->currentPage(), [&] { return saving; });
    EXPECT_FALSE(router->pop());
    router->goNamed(routes::search);
    QTest::keyClick(router->currentPage(), Qt::Key_Escape);
    EXPECT_EQ(router->currentState().name, routes::chartPdfPreview);
    EXPECT_EQ(closed, 0);
    // The guard reads this variable by reference, so clearing it releases the page without
    // removing the guard. The same Escape key now returns to /summary.
    saving = false;
    QTest::keyClick(router->currentPage(), Qt::Key_Escape);
    EXPECT_EQ(router->location(), QStringLiteral("/summary"));
    EXPECT_EQ(closed, 1);
}

} // namespace

namespace {

// The counters are checked straight after construction with no event processing between, so the
// VeskarApp constructor itself must run both hooks, once each.
TEST(AppRouterTest, FrameOpensAtSearchOrLoginAndReadsTheUpdaterOnce)
{
    struct Case
    {
        bool authenticated;
        const char* expected;
    };
    // The app, the counters and the case live for one pass of the loop, so the hooks' references
    // stay valid until the app is destroyed.
    for (const Case c : {Case{true, "/search"}, Case{false, "/login"}}) {
        SCOPED_TRACE(c.expected);
        int started = 0;
        int subscriptions = 0;
        ShellServices services;
        services.isSignedIn = [&] { return c.authenticated; };
        services.started = [&] { ++started; };
        services.subscribeSessionChanges = [&](RouterRefreshStream&) { ++subscriptions; };
        VeskarApp app(c.authenticated, services);
        EXPECT_EQ(app.router()->location(), QString::fromLatin1(c.expected));
        EXPECT_EQ(started, 1);
        EXPECT_EQ(subscriptions, 1);
    }
}

} // namespace
