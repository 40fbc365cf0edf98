#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veskar::localbase {

std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string randomBytes(std::size_t count);
std::string sha256Hex(std::string_view bytes);
std::string md5Hex(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view data); // raw 32 bytes

// HS256 token over the given claims, keys kept in the order given.
std::string signJwt(const nlohmann::ordered_json& claims, std::string_view secret);

enum class JwtFailure { None, Malformed, BadSignature, Expired, BadRole, BadSubject };

struct JwtCheck
{
    JwtFailure failure = JwtFailure::Malformed;
    nlohmann::json claims;   // the verified payload when failure is None
    std::string role;        // "anon" or "authenticated"
    std::string sub;         // empty for anon
    std::string payloadText; // payload exactly as signed, handed to the database as the claims
};

// Checks signature (HS256 only), exp > now without leeway, and role anon/authenticated.
JwtCheck verifyJwt(std::string_view token, std::string_view secret, std::int64_t now);

} // namespace veskar::localbase
