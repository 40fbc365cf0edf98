#pragma once

// The signed-in session as the backend's auth service hands it out, and where the client keeps it.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace veskar::backend {

struct User
{
    QString id;
    std::optional<QString> email;
    /// The whole user object of the auth reply.
    nlohmann::ordered_json raw;
};

/// Holds the tokens: never print, log or put any of it into an error text.
struct Session
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0; ///< seconds the access token lives
    qint64 expiresAt = 0; ///< unix seconds
    User user;

    /// The auth reply shape ("access_token", "refresh_token", "expires_at", "user", ...); also the stored form.
    static std::optional<Session> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

/// The auth service's user object; none without a text "id".
std::optional<User> userFromJson(const nlohmann::ordered_json& json);

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed };

/// Where the client keeps a session between runs. The client writes to it only while the session is to
/// be remembered (BackendClient::setSessionPersisted).
class SessionStorage
{
public:
    virtual ~SessionStorage() = default;
    virtual std::optional<std::string> readSession() = 0;
    virtual void writeSession(const std::string& session) = 0;
    virtual void removeSession() = 0;
};

} // namespace veskar::backend
