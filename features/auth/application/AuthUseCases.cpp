/*
 * Implements the sign-in actions as small callable objects over the two repositories. Each call
 * copies its shared pointers into the coroutine first, so the repositories outlive the object that
 * started it. Failures travel back as results, unchanged.
 */
#include "features/auth/application/AuthUseCases.h"

#include "features/auth/application/AuthRepository.h"
#include "features/auth/application/SessionPreferencesRepository.h"

namespace veskar::auth {

SignInWithEmail::SignInWithEmail(std::shared_ptr<AuthRepository> auth)
    : m_auth(std::move(auth))
{
}

QCoro::Task<Result<>> SignInWithEmail::operator()(const QString& email, const QString& password) const
{
    const auto auth = m_auth; // the use case object may go before the reply comes
    // Both texts are references to the caller's strings. The repository takes them by value, so
    // they are copied before the first suspension; do not read them after it.
    const auto user = co_await auth->signInWithEmail(email, password);
    // The user itself is dropped, as callers only learn whether sign-in worked.
    if (!user)
        co_return Err(user.error());
    co_return Ok();
}

SignOut::SignOut(std::shared_ptr<AuthRepository> auth)
    : m_auth(std::move(auth))
{
}

QCoro::Task<Result<>> SignOut::operator()() const
{
    const auto auth = m_auth;
    co_return co_await auth->signOut();
}

SetRememberMe::SetRememberMe(std::shared_ptr<SessionPreferencesRepository> preferences,
                             std::shared_ptr<AuthRepository> auth)
    : m_preferences(std::move(preferences))
    , m_auth(std::move(auth))
{
}

QCoro::Task<Result<>> SetRememberMe::operator()(bool value) const
{
    const auto preferences = m_preferences;
    const auto auth = m_auth;
    // The choice is stored first, and the session follows only a stored choice.
    auto stored = co_await preferences->setRememberMe(value);
    // A failed write leaves the session where it was: in memory for a new sign-in.
    if (stored)
        auth->setSessionRemembered(value);
    co_return stored;
}

ApplyRememberMePolicy::ApplyRememberMePolicy(std::shared_ptr<SessionPreferencesRepository> preferences,
                                             std::shared_ptr<AuthRepository> auth)
    : m_preferences(std::move(preferences))
    , m_auth(std::move(auth))
{
}

QCoro::Task<Result<>> ApplyRememberMePolicy::operator()() const
{
    const auto preferences = m_preferences;
    const auto auth = m_auth;
    const auto remember = co_await preferences->shouldRemember();
    if (!remember)
        co_return Err(remember.error());
    // Only a false choice together with a live session goes on to sign out; a failure of that
    // sign-out becomes the result.
    if (*remember || !auth->isSignedIn())
        co_return Ok();
    co_return co_await auth->signOut();
}

} // namespace veskar::auth
