#pragma once

// What the route handlers of LocalServer share: replies in each API's error shape, the caller's
// identity from apikey and bearer token, and the raw request target.

#include "Grammar.h"
#include "HttpServer.h"
#include "Jwt.h"
#include "Pg.h"
#include "Server.h"
#include "SqlBuilder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace veskar::localbase {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

inline constexpr std::size_t kMaxRestBody = 16 * 1024 * 1024;

std::int64_t nowSeconds();

std::string rawQuery(const httplib::Request& req);
std::string rawPath(const httplib::Request& req);
std::string queryValue(const httplib::Request& req, const std::string& key);

void sendJson(httplib::Response& res, int status, const std::string& body);
// Error texts may quote request bytes that are not UTF-8; they are replaced, never a failure.
void sendJson(httplib::Response& res, int status, const ojson& body);
void sendRestError(httplib::Response& res, const RestError& e);
ojson nullable(const std::optional<std::string>& v);
int statusForSqlState(const std::string& state, bool anon);
void sendPgError(httplib::Response& res, const PgError& e, bool anon);
bool wantsSingleObject(const httplib::Request& req);
RestError singleObjectError(long long rows);

enum class ApiFamily { Rest, Auth, Storage };

struct Identity
{
    bool ok = false;
    Caller caller;
    JwtFailure failure = JwtFailure::None;
};

void sendInvalidApiKey(httplib::Response& res, ApiFamily family);
void sendBadJwt(httplib::Response& res, ApiFamily family, JwtFailure failure);

// The token of an "Authorization: Bearer <token>" header (any case of the scheme's name).
std::optional<std::string_view> bearerToken(std::string_view authorization);
// The apikey header when it is a valid anon key.
std::optional<JwtCheck> validApiKey(const httplib::Request& req, const std::string& secret);
// apikey, then the bearer token when present; sends the error reply and returns !ok on failure.
Identity identify(const httplib::Request& req, httplib::Response& res, ApiFamily family, const std::string& secret);

} // namespace veskar::localbase
