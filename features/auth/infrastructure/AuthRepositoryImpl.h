#pragma once

#include "features/auth/application/AuthRepository.h"

#include <exception>
#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::auth {

class AuthRepositoryImpl : public AuthRepository
{
    Q_OBJECT
public:
    explicit AuthRepositoryImpl(std::shared_ptr<backend::BackendClient> client);

    QCoro::Task<Result<AuthUser>> signInWithEmail(QString email, QString password) override;
    QCoro::Task<Result<>> signOut() override;
    bool isSignedIn() const override;
    void setSessionRemembered(bool remembered) override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

/// The sign-in failure for what the sign-in threw: the auth status (400 and 401 are wrong details),
/// then the generic network, time-out and unexpected kinds.
AppErrorPtr mapSignInFailure(const std::exception_ptr& failure);

} // namespace veskar::auth
