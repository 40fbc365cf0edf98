/*
 * Holds the steps the route handlers share before and after their own work. On the way in,
 * identify turns the apikey and Authorization headers into a Caller, or writes the error reply
 * itself so that the handler just returns. On the way out, results and errors go through sendJson,
 * with the body shaped for the API family and database errors mapped from SQLSTATE to an HTTP
 * status. The functions keep no state between requests.
 */
#include "Routes.h"

#include <cctype>
#include <chrono>

namespace veskar::localbase {

namespace {

const char* kJson = "application/json; charset=utf-8";

} // namespace

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Works on the undecoded target, so the grammar can tell an escaped & or = from a separator:
// "/rest/v1/t?a=b" gives "a=b".
std::string rawQuery(const httplib::Request& req)
{
    const auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

std::string rawPath(const httplib::Request& req)
{
    const auto q = req.target.find('?');
    return q == std::string::npos ? req.target : req.target.substr(0, q);
}

// The first of several equal keys wins. An absent key, an empty value and a query that cannot be
// split all give an empty string.
std::string queryValue(const httplib::Request& req, const std::string& key)
{
    auto split = splitQuery(rawQuery(req));
    if (auto* pairs = std::get_if<QueryPairs>(&split))
        for (const auto& [k, v] : *pairs)
            if (k == key)
                return v;
    return std::string();
}

void sendJson(httplib::Response& res, int status, const std::string& body)
{
    res.status = status;
    res.set_content(body, kJson);
}

void sendJson(httplib::Response& res, int status, const ojson& body)
{
    // Compact output; invalid UTF-8 becomes the replacement character, where the default handler
    // would throw.
    sendJson(res, status, body.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

void sendRestError(httplib::Response& res, const RestError& e)
{
    sendJson(res, e.status, e.body);
}

ojson nullable(const std::optional<std::string>& v)
{
    return v ? ojson(*v) : ojson(nullptr);
}

int statusForSqlState(const std::string& state, bool anon)
{
    // Insufficient privilege: an anonymous caller may succeed after signing in (401), a signed-in
    // one lacks the right (403).
    if (state == "42501")
        return anon ? 401 : 403;
    // Unique and foreign key violations are conflicts with existing data.
    if (state == "23505" || state == "23503")
        return 409;
    // rfind with position 0 is a prefix test, so class 25 covers 25006, a write in a read-only
    // transaction.
    if (state == "40001" || state == "40P01" || state == "XX000" || state.rfind("25", 0) == 0)
        return 500;
    // Our own side failing (no connection, shutting down) is worth a retry, not a client error.
    if (state.rfind("53", 0) == 0 || state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0)
        return 503;
    // The rest is put down to the request, including 57014 (query cancelled), which the 57P prefix
    // does not cover.
    return 400;
}

void sendPgError(httplib::Response& res, const PgError& e, bool anon)
{
    ojson body = ojson::object();
    body["code"] = e.sqlstate;
    body["details"] = nullable(e.detail);
    body["hint"] = nullable(e.hint);
    body["message"] = e.message;
    sendJson(res, statusForSqlState(e.sqlstate, anon), body);
}

bool wantsSingleObject(const httplib::Request& req)
{
    // A substring test, so the media type is also found among others or with parameters after it.
    return req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

RestError singleObjectError(long long rows)
{
    return restError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                     "The result contains " + std::to_string(rows) + " rows");
}

void sendInvalidApiKey(httplib::Response& res, ApiFamily family)
{
    if (family == ApiFamily::Storage)
        sendJson(res, 401, ojson{{"statusCode", "401"}, {"error", "Unauthorized"}, {"message", "Invalid API key"}});
    else
        sendJson(res, 401, ojson{{"message", "Invalid API key"}});
}

void sendBadJwt(httplib::Response& res, ApiFamily family, JwtFailure failure)
{
    const bool expired = failure == JwtFailure::Expired;
    std::string storageMessage = expired ? "jwt expired" : "invalid signature";
    // Only the storage reply names this cause; the other families use their general message.
    if (failure == JwtFailure::BadSubject)
        storageMessage = "jwt subject is not a user id";
    switch (family) {
    case ApiFamily::Rest:
        sendRestError(res, restError(401, "PGRST301", expired ? "JWT expired" : "JWT invalid"));
        break;
    case ApiFamily::Storage:
        sendJson(res, 401, ojson{{"statusCode", "401"}, {"error", "InvalidJWT"}, {"message", storageMessage}});
        break;
    case ApiFamily::Auth:
        sendJson(res, 401, ojson{{"code", 401}, {"error_code", "bad_jwt"}, {"msg", "invalid JWT"}});
        break;
    }
}

std::optional<std::string_view> bearerToken(std::string_view authorization)
{
    // The scheme's name is case-insensitive: "bearer" and "BEARER" name it too.
    constexpr std::string_view scheme = "bearer ";
    // "Bearer " with nothing after it is refused here, and the check keeps the loop below within
    // the text.
    if (authorization.size() <= scheme.size())
        return std::nullopt;
    // The cast matters because tolower is undefined for negative char values.
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(authorization[i])) != scheme[i])
            return std::nullopt;
    // The result is a view into the argument, which must outlive it.
    return authorization.substr(scheme.size());
}

std::optional<JwtCheck> validApiKey(const httplib::Request& req, const std::string& secret)
{
    const std::string key = req.get_header_value("apikey");
    const JwtCheck check = verifyJwt(key, secret, nowSeconds());
    // A valid signature is not enough: a signed-in user's token is refused as an apikey because
    // its role is not anon.
    return check.failure == JwtFailure::None && check.role == "anon" ? std::optional<JwtCheck>(check) : std::nullopt;
}

Identity identify(const httplib::Request& req, httplib::Response& res, ApiFamily family, const std::string& secret)
{
    // Starts with ok false, so the early returns after an error reply report failure.
    Identity id;
    const auto key = validApiKey(req, secret);
    if (!key) {
        sendInvalidApiKey(res, family);
        return id;
    }
    const std::string auth = req.get_header_value("Authorization");
    if (auth.empty()) {
        id.ok = true;
        // Without an Authorization header the apikey's own payload supplies the claims.
        id.caller = Caller{"anon", key->payloadText, std::string()};
        return id;
    }
    const auto token = bearerToken(auth);
    const JwtCheck check = token ? verifyJwt(*token, secret, nowSeconds()) : JwtCheck{};
    if (check.failure != JwtFailure::None) {
        sendBadJwt(res, family, check.failure);
        return id;
    }
    id.ok = true;
    // An anon token may be sent as bearer too; its sub is dropped so that an anonymous caller
    // carries no user id.
    id.caller = Caller{check.role, check.payloadText, check.role == "anon" ? std::string() : check.sub};
    return id;
}

} // namespace veskar::localbase
