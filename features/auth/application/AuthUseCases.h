#pragma once

// What the login screen, start-up, the route table, the side navigation and the account tab call.

#include "core/Result.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace veskar::auth {

class AuthRepository;
class SessionPreferencesRepository;

/// Ok when the backend accepted the e-mail and password; the sign-in failure otherwise.
class SignInWithEmail
{
public:
    explicit SignInWithEmail(std::shared_ptr<AuthRepository> auth);
    QCoro::Task<Result<>> operator()(const QString& email, const QString& password) const;

private:
    std::shared_ptr<AuthRepository> m_auth;
};

class SignOut
{
public:
    explicit SignOut(std::shared_ptr<AuthRepository> auth);
    QCoro::Task<Result<>> operator()() const;

private:
    std::shared_ptr<AuthRepository> m_auth;
};

/// Stores the login form's remember-me choice after a successful sign-in. The session of that sign-in
/// is written to disk only when the choice is true (until then it lives in memory).
class SetRememberMe
{
public:
    SetRememberMe(std::shared_ptr<SessionPreferencesRepository> preferences, std::shared_ptr<AuthRepository> auth);
    QCoro::Task<Result<>> operator()(bool value) const;

private:
    std::shared_ptr<SessionPreferencesRepository> m_preferences;
    std::shared_ptr<AuthRepository> m_auth;
};

/// Start-up, after the backend client restored any stored session: signs it out when the user did not
/// ask to be remembered. A failure to read the choice is returned as it is, without signing out.
class ApplyRememberMePolicy
{
public:
    ApplyRememberMePolicy(std::shared_ptr<SessionPreferencesRepository> preferences,
                          std::shared_ptr<AuthRepository> auth);
    QCoro::Task<Result<>> operator()() const;

private:
    std::shared_ptr<SessionPreferencesRepository> m_preferences;
    std::shared_ptr<AuthRepository> m_auth;
};

} // namespace veskar::auth
