/*
 * Tests the navigation rail: which item is active for a path, which items it lists, and what a
 * click does. The rail reaches the outside through the callbacks in SideNavServices, so the tests
 * pass lambdas that record calls and read those records after each click. No router is involved,
 * and a click therefore does not change the rail's path.
 */
#include "app/shell/NavTabData.h"
#include "app/shell/SideNavBar.h"

#include "core/AppError.h"
#include "features/settings/application/LogsUnlocked.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;

// Keeps the order of the rail, so comparisons check the position of the items as well as their
// presence.
QStringList labels(const SideNavBar& rail)
{
    QStringList result;
    for (SideNavItem* item : rail.items())
        result << item->tab().label;
    return result;
}

// Needs the exact label and gives null when no item has it.
SideNavItem* itemLabelled(const SideNavBar& rail, const QString& label)
{
    for (SideNavItem* item : rail.items()) {
        if (item->tab().label == label)
            return item;
    }
    return nullptr;
}

TEST(SideNavBarTest, ActiveItemIsTheSectionOfThePath)
{
    struct Case
    {
        const char* path;
        const char* location;
        bool active;
    };
    // A section matches itself and paths below it, split at a slash: /search/template_preview/T1
    // belongs to /search, /searchx does not.
    const Case cases[] = {
        {"/search", "/search", true},   {"/search/template_preview/T1", "/search", true},
        {"/searchx", "/search", false}, {"/summary", "/search", false},
        {"/", "/search", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " vs " + c.location);
        EXPECT_EQ(isNavLocationActive(c.path, c.location), c.active);
    }

    // Unlocking the logs first puts the optional item on the rail too, so the loop below also
    // covers it.
    auto logs = std::make_shared<settings::LogsUnlocked>();
    logs->unlock();
    SideNavBar rail(QStringLiteral("/login"), SideNavServices{[logs] { return logs; }, {}, {}, {}, {}});
    for (SideNavItem* item : rail.items())
        EXPECT_FALSE(item->isActive()) << "sign-out is never active: " << item->tab().label.toStdString();
}

TEST(SideNavBarTest, LogsItemAppearsAboveSignOutOnceUnlocked)
{
    auto logs = std::make_shared<settings::LogsUnlocked>();
    SideNavBar rail(QStringLiteral("/settings"), SideNavServices{[logs] { return logs; }, {}, {}, {}, {}});
    EXPECT_EQ(labels(rail), (QStringList{"Ankiety", "Drukuj", "Skanuj", "Podsumowanie", "Ustawienia", "Wyloguj"}));
    EXPECT_TRUE(itemLabelled(rail, "Ustawienia")->isActive());

    // The rail already exists at this point and no events are processed before the next check, so
    // it must add the item during the unlock call itself.
    logs->unlock();
    EXPECT_EQ(labels(rail),
              (QStringList{"Ankiety", "Drukuj", "Skanuj", "Podsumowanie", "Ustawienia", "Logi", "Wyloguj"}));
    EXPECT_EQ(itemLabelled(rail, "Logi")->tab(), NavTabs::logs());
    EXPECT_EQ(NavTabs::logs().toString(), QStringLiteral("NavTab(label: Logi, location: /logs)"));
}

TEST(SideNavBarTest, TapsGoToInactiveSectionsOnly)
{
    QStringList visited;
    SideNavServices services;
    services.go = [&](const QString& location) { visited << location; };
    // At /print the "Drukuj" item is active, so the first click below must leave no entry and
    // visited holds just the other two.
    SideNavBar rail(QStringLiteral("/print"), services);
    // Gives the items a real size to be laid out in, as mouseClick aims at the centre of the
    // widget.
    rail.resize(SideNavBar::kWidth, 600);
    rail.show();

    QTest::mouseClick(itemLabelled(rail, "Drukuj"), Qt::LeftButton);
    QTest::mouseClick(itemLabelled(rail, "Podsumowanie"), Qt::LeftButton);
    QTest::mouseClick(itemLabelled(rail, "Ustawienia"), Qt::LeftButton);
    EXPECT_EQ(visited, (QStringList{"/summary", "/settings"}));
}

TEST(SideNavBarTest, SignOutGoesToLoginOrShowsTheFailure)
{
    struct Case
    {
        const char* name;
        bool fails;
        QStringList expectedRoutes;
        int expectedErrors;
    };
    const Case cases[] = {
        {"signed out", false, {"login"}, 0},
        {"sign-out failed", true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList routes;
        QStringList locations;
        QList<AppErrorPtr> shown;
        int calls = 0;
        SideNavServices services;
        // Finishes without suspending, and a QCoro task starts running when called, so the outcome
        // is already known when mouseClick returns.
        services.signOut = [&, fails = c.fails]() -> QCoro::Task<Result<>> {
            ++calls;
            if (fails)
                co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("sign-out refused")));
            co_return Result<>();
        };
        services.showError = [&](const AppErrorPtr& error) { shown << error; };
        services.goNamed = [&](const QString& route) { routes << route; };
        services.go = [&](const QString& location) { locations << location; };
        SideNavBar rail(QStringLiteral("/search"), services);
        rail.resize(SideNavBar::kWidth, 600);
        rail.show();

        QTest::mouseClick(itemLabelled(rail, "Wyloguj"), Qt::LeftButton);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(routes, c.expectedRoutes);
        // Sign-out must use the named route through goNamed; a call to go would show up here.
        EXPECT_TRUE(locations.isEmpty());
        EXPECT_EQ(shown.size(), c.expectedErrors);
    }
}

} // namespace
