/*
 * Builds and checks signed three-part tokens, on top of small base64url, digest, HMAC and
 * random-byte helpers. Signing encodes a fixed header and the claims, computes an HMAC over the
 * two joined by a dot, and appends it as the third part. Checking runs the other way: split,
 * decode, confirm the algorithm, recompute the HMAC, and only then trust the payload enough to
 * judge expiry, role and subject. A bad token comes back as a failure value, while a failing
 * OpenSSL call throws. Nothing is kept between calls.
 */
#include "Jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <stdexcept>

namespace veskar::localbase {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t kMaxTokenLength = 16 * 1024;

// 8-4-4-4-12 hex digits: the only subject the database can take as a user id.
bool isUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for a negative char. Both letter cases pass.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Inverse of kAlphabet, or -1. Padding '=' and the '+' and '/' of plain base64 are refused too.
int decodeChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

std::string hex(const unsigned char* data, std::size_t n)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string digestHex(const EVP_MD* md, std::string_view bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The digest sets len, so the hex text is 64 characters for SHA-256 and 32 for MD5.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1)
        throw std::runtime_error("digest failed");
    return hex(out, len);
}

} // namespace

std::string hmacSha256(std::string_view key, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len))
        throw std::runtime_error("HMAC failed");
    // The length is passed because the raw MAC may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(out), len);
}

std::string base64UrlEncode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the unsigned casts a byte of 0x80 or more would sign-extend and spoil its
        // neighbours' bits.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16)
                           | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left gives two characters and no padding: 0xFF becomes 63 and 48, "_w".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    // A single leftover character holds six bits, too few for a byte, so no encoding has this
    // length.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = decodeChar(c);
        if (v < 0)
            return std::nullopt;
        // Old bits are never cleared; they shift out at the top, and only the low "bits" bits
        // still count. For "_w" the buffer is 4080 with 12 bits: 4080 >> 4 yields 255, and the
        // four bits left are zero. "_x" would leave a 1 and be refused.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // Leftover bits must be zero, so every token has exactly one encoding.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    // On failure this throws, so the zero-filled string never passes for random bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes available");
    return out;
}

std::string sha256Hex(std::string_view bytes)
{
    return digestHex(EVP_sha256(), bytes);
}
std::string md5Hex(std::string_view bytes)
{
    return digestHex(EVP_md5(), bytes);
}

std::string signJwt(const nlohmann::ordered_json& claims, std::string_view secret)
{
    const std::string head = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string body = base64UrlEncode(claims.dump());
    // The MAC covers the encoded text, not the JSON, so a verifier can check it without
    // serializing anything again.
    const std::string signingInput = head + "." + body;
    return signingInput + "." + base64UrlEncode(hmacSha256(secret, signingInput));
}

JwtCheck verifyJwt(std::string_view token, std::string_view secret, std::int64_t now)
{
    // Starts as Malformed, so every early return that sets no failure reports that.
    JwtCheck check;
    if (token.empty() || token.size() > kMaxTokenLength)
        return check;
    const auto dot1 = token.find('.');
    if (dot1 == std::string_view::npos)
        return check;
    const auto dot2 = token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
        return check;

    const auto headText = base64UrlDecode(token.substr(0, dot1));
    const auto payloadText = base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
    const auto signature = base64UrlDecode(token.substr(dot2 + 1));
    if (!headText || !payloadText || !signature)
        return check;

    // With exceptions off, bad JSON gives a discarded value, which is not an object.
    const auto head = nlohmann::json::parse(*headText, nullptr, false);
    if (!head.is_object())
        return check;
    const auto alg = head.find("alg");
    // Only our own algorithm: "none" or an asymmetric one would let a caller choose the check.
    if (alg == head.end() || !alg->is_string() || alg->get<std::string>() != "HS256")
        return check;

    // Everything before the second dot, the same bytes signJwt signed.
    const std::string expected = hmacSha256(secret, token.substr(0, dot2));
    // Sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both; its
    // time does not depend on where they differ.
    if (signature->size() != expected.size()
        || CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
        check.failure = JwtFailure::BadSignature;
        return check;
    }

    auto payload = nlohmann::json::parse(*payloadText, nullptr, false);
    if (!payload.is_object())
        return check;
    const auto exp = payload.find("exp");
    if (exp == payload.end() || !exp->is_number())
        return check;
    // Equality counts as expired: with now 1000, exp 1000 fails and 1000.5 passes. Comparing as
    // double keeps such fractions.
    if (exp->get<double>() <= static_cast<double>(now)) {
        check.failure = JwtFailure::Expired;
        return check;
    }
    const auto role = payload.find("role");
    if (role == payload.end() || !role->is_string()) {
        check.failure = JwtFailure::BadRole;
        return check;
    }
    const std::string roleName = role->get<std::string>();
    if (roleName != "anon" && roleName != "authenticated") {
        check.failure = JwtFailure::BadRole;
        return check;
    }
    // A missing or non-string subject stays empty, which passes for anon but fails isUuid for
    // authenticated.
    std::string sub;
    if (const auto s = payload.find("sub"); s != payload.end() && s->is_string())
        sub = s->get<std::string>();
    // A user's token names the user: any other subject would fail deep inside a query.
    if (roleName == "authenticated" && !isUuid(sub)) {
        check.failure = JwtFailure::BadSubject;
        return check;
    }

    check.failure = JwtFailure::None;
    check.role = roleName;
    check.sub = sub;
    // Must come before the move below, which empties payload.
    check.payloadText = payload.dump();
    check.claims = std::move(payload);
    return check;
}

} // namespace veskar::localbase
