#pragma once

#include <QString>

namespace veskar::auth {

/// The signed-in user as sign-in reports it.
struct AuthUser
{
    QString id;

    bool operator==(const AuthUser&) const = default;
};

} // namespace veskar::auth
