#pragma once

#include "core/Result.h"
#include "features/auth/domain/AuthUser.h"

#include <QObject>

#include <QCoroTask>

namespace veskar::auth {

/// The backend's authentication as the application needs it.
class AuthRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// E-mail and password go out exactly as given (no trimming).
    virtual QCoro::Task<Result<AuthUser>> signInWithEmail(QString email, QString password) = 0;
    /// Ends this installation's session only.
    virtual QCoro::Task<Result<>> signOut() = 0;
    virtual bool isSignedIn() const = 0;
    /// Whether the current and later sessions of this sign-in may be kept on disk.
    virtual void setSessionRemembered(bool remembered) = 0;

signals:
    /// One event for every change of the session (sign-in, refresh, sign-out, a session that ended).
    void sessionChanged();
};

} // namespace veskar::auth
