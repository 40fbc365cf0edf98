/*
 * Builds the sign-in objects and connects them through providers. The repository sits on the
 * backend client, and the use cases sit on the two repositories, which they get with ref.watch()
 * when they are first built. Since every provider here is kept alive, all use cases share one
 * AuthRepository and so one view of the session.
 */
#include "features/auth/AuthWiring.h"

#include "features/auth/infrastructure/AuthRepositoryImpl.h"
#include "features/auth/infrastructure/PreferencesSessionStorage.h"
#include "features/auth/infrastructure/SessionPreferencesRepositoryImpl.h"

#include <veskar/backend/BackendProviders.h>
#include <veskar/prefs/PreferencesStore.h>

namespace veskar::auth {

using di::Lifetime;
using di::Ref;

std::shared_ptr<prefs::PreferencesStore> applicationPreferences()
{
    // Both users of the preferences in this file go through here, so the remembered session and
    // the remember-me choice live in the same store.
    return prefs::PreferencesStore::openShared(prefs::PreferencesStore::defaultFolder());
}

std::shared_ptr<backend::SessionStorage> makeSessionStorage()
{
    // Hands over the function and not an opened store, so making the storage does not open the
    // preferences.
    return std::make_shared<PreferencesSessionStorage>(&applicationPreferences);
}

const di::Provider<AuthRepository> authRepositoryProvider{
    QStringLiteral("authRepositoryProvider"),
    [](Ref& ref) -> std::shared_ptr<AuthRepository> {
        // The client must be installed before this first runs, which happens when something asks
        // for the repository or for a use case built on it.
        return std::make_shared<AuthRepositoryImpl>(ref.watch(backend::backendClientProvider));
    },
    Lifetime::KeepAlive};

const di::Provider<SessionPreferencesRepository> sessionPreferencesRepositoryProvider{
    QStringLiteral("sessionPreferencesRepositoryProvider"),
    [](Ref&) -> std::shared_ptr<SessionPreferencesRepository> {
        // Needs nothing from other providers, so the choice can be read without a backend client.
        return std::make_shared<SessionPreferencesRepositoryImpl>(&applicationPreferences);
    },
    Lifetime::KeepAlive};

const di::Provider<SignInWithEmail> signInWithEmailProvider{
    QStringLiteral("signInWithEmailProvider"),
    [](Ref& ref) { return std::make_shared<SignInWithEmail>(ref.watch(authRepositoryProvider)); }, Lifetime::KeepAlive};

const di::Provider<SignOut> signOutProvider{
    QStringLiteral("signOutProvider"),
    [](Ref& ref) { return std::make_shared<SignOut>(ref.watch(authRepositoryProvider)); }, Lifetime::KeepAlive};

const di::Provider<SetRememberMe> setRememberMeProvider{
    QStringLiteral("setRememberMeProvider"),
    [](Ref& ref) {
        // Takes both repositories: one stores the choice, the other applies it to the session.
        return std::make_shared<SetRememberMe>(ref.watch(sessionPreferencesRepositoryProvider),
                                               ref.watch(authRepositoryProvider));
    },
    Lifetime::KeepAlive};

const di::Provider<ApplyRememberMePolicy> applyRememberMePolicyProvider{
    QStringLiteral("applyRememberMePolicyProvider"),
    [](Ref& ref) {
        return std::make_shared<ApplyRememberMePolicy>(ref.watch(sessionPreferencesRepositoryProvider),
                                                       ref.watch(authRepositoryProvider));
    },
    Lifetime::KeepAlive};

} // namespace veskar::auth
