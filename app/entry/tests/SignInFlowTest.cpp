// The login page, the route table and the rail over the real sign-in stack and the local backend.
#include "app/entry/AppWiring.h"
#include "app/login/LoginPage.h"
#include "app/login/LoginParts.h"
#include "app/shell/SideNavBar.h"
#include "features/settings/presentation/SettingPage.h"
#include "features/auth/AuthWiring.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"

#include "LocalSignIn.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>
#include <veskar/prefs/PreferencesStore.h>
#include <veskar/router/Router.h>

#include <QDir>
#include <QPixmap>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;

// SetUp installs the backend client before a test calls start(), because the program's services
// are built from the container. Sign-in and the lookups below use app, so start() has to come
// first in each test.
class SignInFlowTest : public ::testing::Test
{
protected:
    void SetUp() override { flowtest::installLocalBackend(container); }

    VeskarApp* start()
    {
        app = std::make_unique<VeskarApp>(false, shellServices(container));
        app->resize(1280, 720);
        app->show();
        return app.get();
    }

    LoginPage* loginPage() const { return app->router()->findChild<LoginPage*>(); }

    void signIn(const QString& email, const QString& password)
    {
        flowtest::signInThroughLoginPage(loginPage(), email, password);
    }

    // The router may hold more than one rail, so the first one not hidden within it is taken.
    // Visibility is judged relative to the router, which leaves the state of the window itself out
    // of it. Null when no rail shows, as the callers check.
    SideNavBar* visibleRail() const
    {
        for (SideNavBar* rail : app->router()->findChildren<SideNavBar*>()) {
            if (rail->isVisibleTo(app->router()))
                return rail;
        }
        return nullptr;
    }

    // Outlives app, since members are destroyed in reverse order of declaration.
    di::Container container;
    std::unique_ptr<VeskarApp> app;
};

TEST_F(SignInFlowTest, SeededUserSignsInReachesTheRailAndSignsOut)
{
    start();
    // SetUp removed the stored preferences, so no earlier session can carry the program past the
    // login page.
    EXPECT_EQ(app->router()->location(), QStringLiteral("/login"));
    signIn(QStringLiteral("anna.nowak@szpital-a.test"), QStringLiteral("Veskar-test-A1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->router()->location() == QLatin1String("/search"); }, 20000));

    SideNavBar* rail = visibleRail();
    ASSERT_NE(rail, nullptr);
    app->grab().save(QStringLiteral(VESKAR_SCREENSHOT_DIR "/shell-signed-in.png")); // for people, not asserted
    SideNavItem* signOut = nullptr;
    for (SideNavItem* item : rail->items()) {
        if (item->tab().label == QLatin1String("Ankiety")) {
            EXPECT_TRUE(item->isActive());
        }
        if (item->tab().label == QLatin1String("Wyloguj"))
            signOut = item;
    }
    ASSERT_NE(signOut, nullptr);

    // The settings section is the real screen, not a placeholder.
    app->router()->go(QStringLiteral("/settings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->router()->findChild<settings::SettingPage*>() != nullptr; }, 5000));

    // The rail found at /search may not be the one on screen in the settings section, so it is
    // looked up again.
    rail = visibleRail();
    ASSERT_NE(rail, nullptr);
    // Cleared so that the item from the earlier rail cannot stand in for one missing here.
    signOut = nullptr;
    for (SideNavItem* item : rail->items()) {
        if (item->tab().label == QLatin1String("Wyloguj"))
            signOut = item;
    }
    ASSERT_NE(signOut, nullptr);
    QTest::mouseClick(signOut, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->router()->location() == QLatin1String("/login"); }, 20000));
    // The route alone shows only that the login page is open; the repository confirms that the
    // session has ended too.
    EXPECT_FALSE(container.read(auth::authRepositoryProvider)->isSignedIn());
}

// A refused sign-in has three visible results, checked together: the notice, an unchanged route,
// and a login page that is no longer loading and so can be used again.
TEST_F(SignInFlowTest, WrongPasswordShowsTheNoticeAndStaysOnLogin)
{
    start();
    signIn(QStringLiteral("anna.nowak@szpital-a.test"), QStringLiteral("wrong"));
    const auto notices = container.read(notices::appNoticesProvider);
    // The notice is the signal that the backend has answered. Checking the route before it would
    // pass trivially, as the program starts on /login.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices->state().isEmpty(); }, 20000));
    EXPECT_EQ(notices->state().last().message, QStringLiteral("Błędny email lub hasło."));
    // Lets pending events run first, so that the picture can include the new notice.
    QCoreApplication::processEvents();
    app->grab().save(QStringLiteral(VESKAR_SCREENSHOT_DIR "/login-rejected.png")); // for people, not asserted
    EXPECT_EQ(app->router()->location(), QStringLiteral("/login"));
    EXPECT_FALSE(loginPage()->isLoading());
}

} // namespace
