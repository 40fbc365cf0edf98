/*
 * Exercises three parts of the start-up wiring with neither a window nor a backend: telling
 * updater hook switches from ordinary arguments, filling in the settings services, and deciding
 * from a stored preference whether the remember-me policy runs. The tests share no fixture; each
 * builds its own table, container or temporary folder, so their order does not matter. What they
 * do share is the logger, whose history the last test reads straight after the call that should
 * have written to it.
 */
#include "app/entry/AppWiring.h"

#include "core/AppLogger.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/di/Container.h>
#include <veskar/prefs/PreferencesStore.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;

// A switch counts at a later position too, as after "--debug", but the match is exact and
// case-sensitive: an added "=1" or a leading "x" makes it an ordinary argument.
TEST(AppWiringTest, UpdaterHookSwitchesAreWholeArguments)
{
    struct Case
    {
        QStringList arguments;
        bool hook;
    };
    const Case cases[] = {
        {{}, false},
        {{"--veloapp-updated"}, true},
        {{"--debug", "--veloapp-install"}, true},
        {{"--veloapp-obsolete"}, true},
        {{"--veloapp-uninstall"}, true},
        {{"--veloapp-updated=1"}, false},
        {{"x--veloapp-install"}, false},
        {{"--VELOAPP-UPDATED"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(isUpdaterHookInvocation(c.arguments), c.hook);
    }
}

TEST(AppWiringTest, SettingsPagesGetSignOutAndTheBuildPinsFromTheWiring)
{
    // Nothing is installed in the container beforehand, so building the services must work without
    // a backend client.
    di::Container container;
    const settings::SettingsServices services = settingsServices(container);
    EXPECT_TRUE(services.signOut);
    // Fatal checks, because both functions are called next and an empty one could not answer.
    ASSERT_TRUE(services.devModePinMatches);
    ASSERT_TRUE(services.logsSupportPinMatches);
    EXPECT_FALSE(services.devModePinMatches(QString()));
    EXPECT_FALSE(services.logsSupportPinMatches(QString()));

    // The feature alone knows no PIN: without the wiring's checks every PIN is refused.
    const settings::SettingsServices bare = settings::SettingsServices{}.withDefaults();
    for (const char* pin : {"", "0000", "1234"}) {
        EXPECT_FALSE(bare.devModePinMatches(QString::fromLatin1(pin)));
        EXPECT_FALSE(bare.logsSupportPinMatches(QString::fromLatin1(pin)));
    }
}

TEST(AppWiringTest, RememberMeChoiceOfAnotherTypeCountsAsNotSet)
{
    // The policy below fails, so "ok" tells whether its failure came through or the choice was skipped.
    struct Case
    {
        const char* name;
        std::optional<nlohmann::ordered_json> stored;
        bool policyRuns;
        bool ok;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true, false},
        {"false", nlohmann::ordered_json(false), true, false},
        {"true", nlohmann::ordered_json(true), true, false},
        {"a text", nlohmann::ordered_json("no"), false, true},
        {"a number", nlohmann::ordered_json(0), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a value stored by one case cannot be read by the next.
        QTemporaryDir dir;
        auto store = prefs::PreferencesStore::open(dir.path());
        if (c.stored)
            store->setValue("logging.remember_me", *c.stored);
        bool ran = false;
        const Result<> result =
            async::blockingWait(applyRememberMePolicyTolerantly(store, [&ran]() -> QCoro::Task<Result<>> {
                // Set through a reference to the local flag; blockingWait finishes the coroutine
                // before the statement ends, so both the lambda and the flag are still alive here.
                ran = true;
                co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("policy ran")));
            }));
        EXPECT_EQ(ran, c.policyRuns);
        EXPECT_EQ(result.isOk(), c.ok);
        if (!c.policyRuns) {
            EXPECT_EQ(appLogger().history().last().level, LogLevel::Warning);
        }
    }
}

} // namespace
