// Remember-me across a simulated restart: each "run" opens the preferences file afresh and builds a new
// backend client over it, as start-up does.

#include "features/auth/application/AuthUseCases.h"
#include "features/auth/infrastructure/AuthRepositoryImpl.h"
#include "features/auth/infrastructure/PreferencesSessionStorage.h"
#include "features/auth/infrastructure/SessionPreferencesRepositoryImpl.h"

#include "LocalServer.h"

#include <veskar/prefs/PreferencesStore.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::auth;
using namespace veskar::backend::testing;

namespace {

// One run of the app over a preferences folder. The session storage and the remember-me repository
// share a single store, so the choice and the session land in the same file, where a second AppRun
// can find them.
struct AppRun
{
    AppRun(const ServerAddress& server, const QString& folder)
        : store(prefs::PreferencesStore::open(folder))
    {
        // The source holds its own reference to the store, so it does not depend on this object's
        // members.
        auto source = [store = store] { return store; };
        client = makeClient(server, std::make_shared<PreferencesSessionStorage>(source));
        // A stored session is restored here, before any test asks isSignedIn().
        wait(client->initialize());
        auth = std::make_shared<AuthRepositoryImpl>(client);
        preferences = std::make_shared<SessionPreferencesRepositoryImpl>(source);
    }

    void signIn(const Account& account)
    {
        // A failed assertion in a helper ends just the helper; the test body goes on to its next
        // line.
        ASSERT_TRUE(wait(SignInWithEmail(auth)(QString::fromLatin1(account.email),
                                               QString::fromLatin1(account.password))));
    }
    Result<> rememberMe(bool value) { return wait(SetRememberMe(preferences, auth)(value)); }
    Result<> policy() { return wait(ApplyRememberMePolicy(preferences, auth)()); }

    std::shared_ptr<prefs::PreferencesStore> store;
    std::shared_ptr<backend::BackendClient> client;
    std::shared_ptr<AuthRepositoryImpl> auth;
    std::shared_ptr<SessionPreferencesRepositoryImpl> preferences;
};

QByteArray fileOf(const QString& folder)
{
    // A missing file reads as empty, so a check that a token is absent also passes when nothing
    // was ever written.
    QFile file(QDir(folder).filePath(QLatin1String(prefs::kStoreFileName)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(RememberMeTest, TheSessionReachesTheDiskOnlyWhenTheUserAskedToBeRemembered)
{
    VESKAR_NEED_SERVER(server);
    struct Case
    {
        const char* name;
        bool remember;
        bool signedInAfterRestart;
    };
    const Case cases[] = {{"remembered", true, true}, {"not remembered", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        {
            AppRun first(*server, folder.path());
            first.signIn(kAccountB);
            // Signing in alone leaves the session in memory; the file gets it once the choice is
            // made.
            EXPECT_FALSE(fileOf(folder.path()).contains("refresh_token")) << "stored before the choice";
            ASSERT_TRUE(first.rememberMe(c.remember));
            EXPECT_TRUE(first.auth->isSignedIn());
            EXPECT_EQ(fileOf(folder.path()).contains("refresh_token"), c.remember);
        }
        AppRun restarted(*server, folder.path());
        EXPECT_TRUE(restarted.policy());
        EXPECT_EQ(restarted.auth->isSignedIn(), c.signedInAfterRestart);
    }
}

TEST(RememberMeTest, ThePolicySignsOutAStoredSessionOnlyWhenTheUserSaidNo)
{
    VESKAR_NEED_SERVER(server);
    struct Case
    {
        const char* name;
        std::optional<nlohmann::ordered_json> stored; // the value under "logging.remember_me"; none: absent
        bool withSession;
        bool ok;
        bool signedInAfter;
    };
    // The last row stores the text "false", not the boolean: reading the choice fails, so the
    // policy reports an error and leaves the session alone. The first row shows that an absent
    // choice counts as yes.
    const Case cases[] = {
        {"absent, with a session", std::nullopt, true, true, true},
        {"true, with a session", true, true, true, true},
        {"false, with a session left on disk", false, true, true, false},
        {"false, without a session", false, false, true, false},
        {"not a boolean, with a session", "false", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        {
            AppRun first(*server, folder.path());
            if (c.withSession) {
                first.signIn(kAccountC);
                // Persists the session through the client and not through the choice, which allows
                // a session on disk beside a stored false.
                first.client->setSessionPersisted(true);
            }
            if (c.stored)
                first.store->setValue(QLatin1String(kRememberMeKey), *c.stored);
        }
        AppRun restarted(*server, folder.path());
        // Up to this point the stored choice has no say: whatever session is on disk is restored.
        ASSERT_EQ(restarted.auth->isSignedIn(), c.withSession);
        const auto result = restarted.policy();
        EXPECT_EQ(result.isOk(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error()->className(), QStringLiteral("UnexpectedError"));
        }
        EXPECT_EQ(restarted.auth->isSignedIn(), c.signedInAfter);
        // Signing out has to clear the file too, or the next start would restore the session.
        EXPECT_EQ(fileOf(folder.path()).contains("refresh_token"), c.signedInAfter);
    }
}

TEST(RememberMeTest, AFailedWriteOfTheChoiceKeepsTheSessionOffTheDisk)
{
    VESKAR_NEED_SERVER(server);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("prefs"));
    AppRun run(*server, folder);
    run.signIn(kAccountC);
    // The store is already open, so it is the write of the choice that fails, not the start of the
    // run.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // the folder is now a file: nothing can be written

    const auto result = run.rememberMe(true);
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error()->className(), QStringLiteral("UnexpectedError"));
    // A choice that was not stored must not switch persistence on, yet the user stays signed in
    // for this run.
    EXPECT_FALSE(run.client->isSessionPersisted());
    EXPECT_TRUE(run.auth->isSignedIn());
}
