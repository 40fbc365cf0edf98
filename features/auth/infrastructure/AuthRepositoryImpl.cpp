/*
 * Adapts the backend client to the application's AuthRepository, turning its exceptions into
 * AppError results. Calls copy the client pointer into the coroutine, so the client stays alive
 * while a reply is pending. Session changes are passed on as the repository's own signal, and the
 * session itself stays in the client.
 */
#include "features/auth/infrastructure/AuthRepositoryImpl.h"

#include "core/Guard.h"
#include "features/auth/AuthErrors.h"

#include <veskar/async/Timeout.h>
#include <veskar/backend/BackendClient.h>
#include <veskar/backend/BackendFailures.h>

namespace veskar::auth {

// Rethrows the failure to sort it by type. Handlers are tried in order, so a type derived from
// another must keep its place above it.
AppErrorPtr mapSignInFailure(const std::exception_ptr& failure)
{
    const auto stackTrace = StackTrace::capture(1);
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        // Already an application error, so it is copied and not wrapped in a second one.
        return e.clone();
    } catch (const backend::AuthException& e) {
        const auto status = e.statusCode();
        if (!status)
            return std::make_shared<UnhandledAuthStatus>(std::nullopt, failure, stackTrace);
        if (*status == 400 || *status == 401)
            return IncorrectLoginDetails::shared();
        // Keeps the status as text for the message: 403 shows as "(kod: 403)".
        return std::make_shared<UnhandledAuthStatus>(QString::number(*status), failure, stackTrace);
    } catch (const backend::SocketException&) {
        return std::make_shared<NetworkError>(failure, stackTrace);
    } catch (const backend::RequestAbortedException&) {
        return std::make_shared<UnexpectedError>(std::nullopt, failure, stackTrace);
    } catch (const backend::HttpClientException&) {
        return std::make_shared<NetworkError>(failure, stackTrace);
    } catch (const async::TimeoutException&) {
        return std::make_shared<TimeoutError>(failure, stackTrace);
    } catch (...) {
        return std::make_shared<UnexpectedError>(std::nullopt, failure, stackTrace);
    }
}

AuthRepositoryImpl::AuthRepositoryImpl(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
    // Signal to signal, with this object as receiver, so the link ends when either side is
    // destroyed.
    connect(m_client.get(), &backend::BackendClient::authStateChanged, this, &AuthRepository::sessionChanged);
}

QCoro::Task<Result<AuthUser>> AuthRepositoryImpl::signInWithEmail(QString email, QString password)
{
    const auto client = m_client;
    std::exception_ptr failure;
    try {
        const backend::AuthResponse reply = co_await client->signInWithPassword(email, password);
        // A reply without a user or e-mail counts as a failure even though the backend raised
        // none.
        if (!reply.user)
            co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("User is null")));
        if (!reply.user->email) {
            // A refused sign-in must not leave its session behind for the route table to find.
            if (reply.session)
                co_await client->signOut();
            co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("User email is null")));
        }
        co_return AuthUser{reply.user->id};
    } catch (...) {
        // Saved in a local because current_exception() is empty again once the handler ends.
        failure = std::current_exception();
    }
    // Not logged here: the login screen shows the error.
    co_return Err(mapSignInFailure(failure));
}

QCoro::Task<Result<>> AuthRepositoryImpl::signOut()
{
    const auto client = m_client;
    std::exception_ptr failure;
    try {
        co_await client->signOut();
        co_return Ok();
    } catch (...) {
        failure = std::current_exception();
    }
    // Unlike sign-in, every failure becomes an UnexpectedError here, with the original kept as its
    // cause.
    co_return Err(std::make_shared<UnexpectedError>(std::nullopt, failure, StackTrace::capture(1)));
}

bool AuthRepositoryImpl::isSignedIn() const
{
    // Asks the client each time, so the answer cannot lag behind a session that ended.
    return m_client->currentSession().has_value();
}

void AuthRepositoryImpl::setSessionRemembered(bool remembered)
{
    m_client->setSessionPersisted(remembered);
}

} // namespace veskar::auth
