#pragma once

// The sign-in providers; all of them live for the whole run. They need the backend client installed
// by start-up (veskar::backend::installBackendClient).

#include "features/auth/application/AuthRepository.h"
#include "features/auth/application/AuthUseCases.h"
#include "features/auth/application/SessionPreferencesRepository.h"

#include <veskar/backend/Session.h>
#include <veskar/di/Provider.h>

#include <functional>
#include <memory>

namespace veskar::prefs {
class PreferencesStore;
}

namespace veskar::auth {

extern const di::Provider<AuthRepository> authRepositoryProvider;
extern const di::Provider<SessionPreferencesRepository> sessionPreferencesRepositoryProvider;
extern const di::Provider<SignInWithEmail> signInWithEmailProvider;
extern const di::Provider<SignOut> signOutProvider;
extern const di::Provider<SetRememberMe> setRememberMeProvider;
extern const di::Provider<ApplyRememberMePolicy> applyRememberMePolicyProvider;

/// The application's preferences store (one shared instance of the file in the application-data folder).
std::shared_ptr<prefs::PreferencesStore> applicationPreferences();

/// For start-up: where the backend client keeps a remembered session.
std::shared_ptr<backend::SessionStorage> makeSessionStorage();

} // namespace veskar::auth
