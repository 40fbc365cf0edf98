/*
 * Converts session JSON into Session and User values and back. Session::fromJson reads the tokens,
 * passes the user object to userFromJson and gives no value if a required part is missing or
 * empty; toJson writes the same six keys, so a complete session can be read in again.
 */
#include "veskar/backend/Session.h"

#include <QDateTime>

namespace veskar::backend {

namespace {

std::optional<QString> stringAt(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integerAt(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return std::nullopt;
    // A fraction is cut toward zero on the way through double: 3600.9 gives 3600.
    return static_cast<qint64>(it->get<double>());
}

} // namespace

std::optional<User> userFromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = stringAt(json, "id");
    if (!id || id->isEmpty())
        return std::nullopt;
    User user;
    user.id = *id;
    user.email = stringAt(json, "email");
    // The whole object is kept because toJson writes it back, so user fields not read here survive
    // a round trip.
    user.raw = json;
    return user;
}

std::optional<Session> Session::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto access = stringAt(json, "access_token");
    const auto refresh = stringAt(json, "refresh_token");
    const auto userJson = json.find("user");
    if (!access || access->isEmpty() || !refresh || refresh->isEmpty() || userJson == json.end())
        return std::nullopt;
    const auto user = userFromJson(*userJson);
    if (!user)
        return std::nullopt;
    Session session;
    session.accessToken = *access;
    session.refreshToken = *refresh;
    session.tokenType = stringAt(json, "token_type").value_or(QStringLiteral("bearer"));
    session.expiresIn = integerAt(json, "expires_in").value_or(3600);
    // Without expires_at the expiry counts from this machine's clock: at 1700000000 with the
    // default 3600 it becomes 1700003600.
    session.expiresAt = integerAt(json, "expires_at").value_or(QDateTime::currentSecsSinceEpoch() + session.expiresIn);
    session.user = *user;
    return session;
}

nlohmann::ordered_json Session::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["access_token"] = accessToken.toStdString();
    json["token_type"] = tokenType.toStdString();
    json["expires_in"] = expiresIn;
    json["expires_at"] = expiresAt;
    json["refresh_token"] = refreshToken.toStdString();
    json["user"] = user.raw;
    return json;
}

} // namespace veskar::backend
