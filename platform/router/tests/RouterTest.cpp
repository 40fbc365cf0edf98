/*
 * Drives Router through its public calls and checks what ends up on the stack, on screen and in
 * the callbacks. Each test builds its own Router from the fixture's config(), whose lambdas read
 * signedIn and write shellBuilds and lastError while the router runs. Most routes build a label
 * that spells out the RouteState it was given, so comparing text checks what reached the builder.
 * Page lifetime is watched with QPointer, usually after flushDeletes(), because a page removed
 * with deleteLater() would otherwise still be there.
 */
#include "veskar/router/Router.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace veskar::router;

// Typed argument sent along with a navigation; a page gets it back through argumentAs<Draft>().
struct Draft
{
    QString title;
};

// A page that shows its route and what it was given.
QWidget* labelPage(const RouteState& state)
{
    QString text = state.name;
    // Each path parameter becomes " key=value", so /search/template_preview/T-1 reads
    // "templatePreview templateUid=T-1".
    for (auto it = state.pathParameters.cbegin(); it != state.pathParameters.cend(); ++it)
        text += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
    // The pointer is null when no Draft came along, and the text then has no draft part, so a test
    // can tell the two cases apart.
    if (const Draft* draft = state.argumentAs<Draft>())
        text += QStringLiteral(" draft=") + draft->title;
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("page"));
    return label;
}

// GoogleTest makes a new fixture object for each test, so signedIn, shellBuilds and lastError
// start from their initial values every time.
class RouterTest : public ::testing::Test
{
protected:
    // The lambdas hold `this`, so a router made from this config must not outlive the fixture; the
    // tests keep it as a local variable.
    RouterConfig config()
    {
        RouterConfig config;
        config.initialLocation = QStringLiteral("/search");
        config.routes.push_back(ShellRoute{
            [this](const RouteState& state, QWidget* page) {
                // Counted so that a test can show that leaving for a page outside the shell builds
                // no second frame.
                ++shellBuilds;
                auto* frame = new QWidget;
                frame->setObjectName(QStringLiteral("shell"));
                auto* layout = new QHBoxLayout(frame);
                layout->addWidget(new QLabel(QStringLiteral("rail at ") + state.path));
                // Adding the page to the frame's layout makes the frame its parent, which is what
                // the tests look at through parentWidget().
                layout->addWidget(page);
                return frame;
            },
            {Route{"/search", "search", labelPage, nullptr}, Route{"/print", "print", labelPage, nullptr}}});
        config.routes.push_back(Route{"/login", "login", labelPage, nullptr});
        // Its path begins with /search, yet it is registered beside the shell and not inside it,
        // so it is shown without the frame.
        config.routes.push_back(Route{"/search/template_preview/:templateUid", "templatePreview", labelPage, nullptr});
        config.routes.push_back(Route{"/creator/steps", "creatorSteps", labelPage, nullptr});
        config.redirect = [this](const RouteState& state) -> std::optional<QString> {
            // /login is exempt, otherwise a signed-out user would be redirected from /login to
            // /login again.
            if (!signedIn && state.path != QLatin1String("/login"))
                return QStringLiteral("/login");
            return std::nullopt;
        };
        config.errorBuilder = [this](const RouteState& state) {
            // Copied, so the test can inspect the state after the builder has returned.
            lastError = state;
            return new QLabel(QStringLiteral("Nie znaleziono widoku ") + state.location);
        };
        return config;
    }

    static QString pageText(const Router& router)
    {
        // The cast gives null both for a missing page and for one that is not a label; the marker
        // text then fails the comparison readably instead of crashing the test.
        const auto* label = qobject_cast<const QLabel*>(router.currentPage());
        return label != nullptr ? label->text() : QStringLiteral("<no label page>");
    }

    // deleteLater() only posts an event, normally handled once control is back in the event loop.
    // The tests start no loop, so this delivers those events for all objects at once.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    bool signedIn = true;
    int shellBuilds = 0;
    RouteState lastError;
};

TEST_F(RouterTest, ShowsShellPagesInTheFrameAndFullScreenPagesAlone)
{
    Router router(config());
    EXPECT_EQ(router.location(), QStringLiteral("/search"));
    ASSERT_NE(router.currentPage(), nullptr);
    EXPECT_EQ(router.currentPage()->parentWidget()->objectName(), QStringLiteral("shell"));
    EXPECT_EQ(pageText(router), QStringLiteral("search"));

    router.go("/search/template_preview/T-1");
    EXPECT_EQ(pageText(router), QStringLiteral("templatePreview templateUid=T-1"));
    EXPECT_EQ(router.currentPage()->parentWidget(), &router) << "a full-screen page has no frame";
    EXPECT_EQ(shellBuilds, 1);
}

TEST_F(RouterTest, PushesAndPopsKeepingThePageBelow)
{
    Router router(config());
    // Attached after construction, so the first navigation to /search is not counted: two pushes
    // and two successful pops make 4, and the refused last pop adds nothing.
    QSignalSpy navigated(&router, &Router::navigated);
    const QPointer<QWidget> search = router.currentPage();

    // The value holds a space, which the location checked after the first pop shows
    // percent-encoded, as T%202.
    router.pushNamed("templatePreview", {{"templateUid", "T 2"}});
    router.pushNamed("creatorSteps", {}, {}, Draft{QStringLiteral("Ankieta")});
    EXPECT_EQ(router.stackSize(), 3);
    EXPECT_EQ(pageText(router), QStringLiteral("creatorSteps draft=Ankieta"));

    EXPECT_TRUE(router.pop());
    EXPECT_EQ(router.location(), QStringLiteral("/search/template_preview/T%202"));
    EXPECT_TRUE(router.pop());
    // Flushed before the search page is compared: had it been scheduled for deletion, the QPointer
    // would be null by then.
    flushDeletes();
    EXPECT_EQ(router.location(), QStringLiteral("/search"));
    EXPECT_EQ(router.currentPage(), search.data()) << "the page below is shown again, not rebuilt";
    EXPECT_FALSE(router.canPop());
    EXPECT_FALSE(router.pop());
    EXPECT_EQ(router.stackSize(), 1);
    EXPECT_EQ(navigated.count(), 4);
}

TEST_F(RouterTest, GoReplacesTheStackAndDropsItsPages)
{
    Router router(config());
    router.push("/search/template_preview/A");
    const QPointer<QWidget> preview = router.currentPage();
    router.go("/print");
    flushDeletes();
    EXPECT_EQ(router.stackSize(), 1);
    EXPECT_TRUE(preview.isNull());
    EXPECT_EQ(pageText(router), QStringLiteral("print"));

    // The page shown alone is kept when asked for again, and rebuilt when an argument comes.
    const QPointer<QWidget> print = router.currentPage();
    // The trailing slash still leads to the same page object, so "/print/" and "/print" count as
    // one place here.
    router.go("/print/");
    flushDeletes();
    EXPECT_EQ(router.currentPage(), print.data());
    router.go("/print", Draft{QStringLiteral("x")});
    flushDeletes();
    EXPECT_TRUE(print.isNull());
    EXPECT_EQ(pageText(router), QStringLiteral("print draft=x"));
}

TEST_F(RouterTest, RefreshRedirectsOnlyWhenTheAnswerChanges)
{
    Router router(config());
    router.push("/search/template_preview/A");
    const QPointer<QWidget> preview = router.currentPage();
    QSignalSpy navigated(&router, &Router::navigated);

    // The redirect still answers nullopt, so a refresh must leave both entries and the page object
    // alone and send no signal.
    router.refresh();
    EXPECT_EQ(navigated.count(), 0);
    EXPECT_EQ(router.currentPage(), preview.data());
    EXPECT_EQ(router.stackSize(), 2);

    signedIn = false; // the session ended elsewhere
    // The redirect now answers /login for the preview's path. Both entries give way to a single
    // one, so no page from before can be popped back to, and it counts as one navigation.
    router.refresh();
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    EXPECT_EQ(router.stackSize(), 1);
    EXPECT_EQ(navigated.count(), 1);
}

TEST_F(RouterTest, ShowsTheErrorPageWithTheRequestedLocation)
{
    Router router(config());
    // Shares its first letters with /search but is another path segment, so it must match no
    // route; the query has to survive into the error state.
    router.go("/searchx?tab=2");
    EXPECT_EQ(lastError.location, QStringLiteral("/searchx?tab=2"));
    EXPECT_FALSE(lastError.error.isEmpty());
    EXPECT_EQ(pageText(router), QStringLiteral("Nie znaleziono widoku /searchx?tab=2"));

    RouterConfig bare;
    bare.initialLocation = QStringLiteral("/nothing");
    Router fallback(std::move(bare));
    EXPECT_EQ(pageText(fallback), QStringLiteral("/nothing")) << "without an error builder a plain page says where";
}

TEST_F(RouterTest, NavigationFromABuilderOrAPageRunsAfterTheCurrentOne)
{
    RouterConfig redirecting = config();
    // The builder needs the router, but the config is moved into the router's constructor, so the
    // pointer is filled in afterwards. That is early enough, as the first location is /search and
    // /bounce is built only on go().
    Router* routerPointer = nullptr;
    redirecting.routes.push_back(Route{"/bounce", "bounce",
                                       [&](const RouteState& state) {
                                           // Called while the page for /bounce is still being
                                           // built. The builder goes on to return its page, and
                                           // the requested navigation must still win: /print, with
                                           // one entry.
                                           routerPointer->go("/print");
                                           return labelPage(state);
                                       },
                                       nullptr});
    redirecting.routes.push_back(Route{"/button", "button",
                                       [](const RouteState&) {
                                           auto* button = new QPushButton(QStringLiteral("Wróć do ankiet"));
                                           // The button is also the context object, so the
                                           // connection ends with it.
                                           QObject::connect(button, &QPushButton::clicked, button,
                                                            [button] { Router::of(button)->goNamed("search"); });
                                           return button;
                                       },
                                       nullptr});
    Router router(std::move(redirecting));
    routerPointer = &router;

    router.go("/bounce");
    EXPECT_EQ(router.location(), QStringLiteral("/print"));
    EXPECT_EQ(router.stackSize(), 1);

    router.go("/button");
    auto* button = qobject_cast<QPushButton*>(router.currentPage());
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton); // the page that asked is removed while its signal runs
    flushDeletes();
    EXPECT_EQ(router.location(), QStringLiteral("/search"));
    // The search page sits inside the shell's frame, so the router has to be found from a page
    // that is not its direct child.
    EXPECT_EQ(Router::of(router.currentPage()), &router);
}

// A page that counts the notices it gets when it leaves the stack, popped or dropped.
class NoticedPage : public QLabel, public RoutePage
{
public:
    NoticedPage(int* popped, int* dropped)
        : QLabel(QStringLiteral("noticed"))
        , m_popped(popped)
        , m_dropped(dropped)
    {
    }
    void routePopped() override { ++*m_popped; }
    void routeDropped() override { ++*m_dropped; }

private:
    // The counters belong to the test and are declared before its router, so they outlive the page
    // that writes to them.
    int* m_popped;
    int* m_dropped;
};

TEST_F(RouterTest, PushCompletesWhenItsPageLeavesTheStack)
{
    Router router(config());
    int previewClosed = 0;
    int stepsClosed = 0;
    router.pushNamed("templatePreview", {{"templateUid", "A"}}, {}, {}, [&] { ++previewClosed; });
    router.pushNamed("creatorSteps", {}, {}, {}, [&] {
        ++stepsClosed;
        // Checked inside the callback, so it covers the order too: the upper page completes while
        // the one below is still open.
        EXPECT_EQ(previewClosed, 0);
    });
    EXPECT_EQ(previewClosed + stepsClosed, 0);

    EXPECT_TRUE(router.pop());
    EXPECT_EQ(stepsClosed, 1);
    EXPECT_EQ(previewClosed, 0) << "the page below is still open";
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(previewClosed, 1);
    EXPECT_FALSE(router.pop());
    EXPECT_EQ(previewClosed + stepsClosed, 2) << "each completes once";

    // Replaced by go(), a pushed page is closed too.
    router.push("/search/template_preview/B", {}, [&] { ++previewClosed; });
    router.go("/print");
    // The count stood at 1 after the pops, so 2 means go() completed B exactly once.
    EXPECT_EQ(previewClosed, 2);
}

TEST_F(RouterTest, LeaveGuardRefusesEveryWayOutWhileBusy)
{
    Router router(config());
    router.show();
    router.push("/search/template_preview/A");
    QWidget* page = router.currentPage();
    bool busy = true;
    // An answer of true refuses the leave. The guard reads `busy` by reference, so clearing the
    // flag later lifts the refusal without installing anything again.
    router.installLeaveGuard(page, [&busy] { return busy; });

    EXPECT_FALSE(router.pop());
    router.go("/print");
    router.goNamed("search");
    QTest::keyClick(page, Qt::Key_Escape);
    QTest::mouseClick(page, Qt::BackButton);
    EXPECT_FALSE(router.back());
    flushDeletes();
    EXPECT_EQ(router.stackSize(), 2);
    EXPECT_EQ(router.currentPage(), page);

    busy = false;
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(router.location(), QStringLiteral("/search"));

    // The mouse's back button pops as well; a guard ends with its page.
    router.push("/search/template_preview/B");
    // This guard always refuses, so only deleting the object it is tied to can end it; the page
    // itself stays and can then be left.
    auto* guarded = new QObject(router.currentPage());
    router.installLeaveGuard(guarded, [] { return true; });
    EXPECT_FALSE(router.pop());
    delete guarded;
    QTest::mouseClick(router.currentPage(), Qt::BackButton);
    EXPECT_EQ(router.location(), QStringLiteral("/search"));
}

TEST_F(RouterTest, APageIsToldWhenItIsPoppedOrDropped)
{
    RouterConfig noticing = config();
    int popped = 0;
    int dropped = 0;
    noticing.routes.push_back(Route{"/noticed", "noticed",
                                    [&](const RouteState&) { return new NoticedPage(&popped, &dropped); }, nullptr});
    Router router(std::move(noticing));
    router.push("/noticed");
    const QPointer<QWidget> page = router.currentPage();
    router.push("/search/template_preview/A");
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(popped + dropped, 0) << "a page pushed over it is no leave";
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(popped, 1);
    EXPECT_FALSE(page.isNull()) << "told before it is deleted";

    // Dropped with the stack by go() from a page above it: told as dropped, not popped.
    router.push("/noticed");
    router.push("/search/template_preview/A");
    router.go("/print");
    // The 1 is left from the earlier pop; going away by go() must raise only the other counter.
    EXPECT_EQ(popped, 1);
    EXPECT_EQ(dropped, 1);
}

} // namespace
