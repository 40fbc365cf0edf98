/*
 * Checks the base64url codec and the signing and verifying of tokens. Tokens are made by signJwt
 * or put together by hand, then passed to verifyJwt with a secret and an explicit current time, so
 * expiry does not depend on the clock.
 */
#include "Jwt.h"

#include <gtest/gtest.h>

using namespace veskar::localbase;
using nlohmann::ordered_json;

namespace {

ordered_json claims(const char* role, std::int64_t exp)
{
    ordered_json c = ordered_json::object();
    c["sub"] = "a0000000-0000-4000-8000-00000000000a";
    c["role"] = role;
    c["exp"] = exp;
    return c;
}

} // namespace

TEST(JwtTest, Base64UrlRoundTripsAndRejectsNonCanonicalText)
{
    for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\xfe", 3)}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(base64UrlDecode(base64UrlEncode(s)), s);
    }
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_FALSE(base64UrlDecode("a"));
    EXPECT_FALSE(base64UrlDecode("ab=="));
    EXPECT_FALSE(base64UrlDecode("ab+/"));
    // Two characters carry 12 bits for one byte, so the last four must be zero. "Zg" is the proper
    // text for "f"; "h" is one higher and leaves a 1 there.
    EXPECT_FALSE(base64UrlDecode("Zh")); // leftover bits set
}

TEST(JwtTest, AcceptsOnlyValidUnexpiredTokensOfKnownRoles)
{
    const std::string secret = "secret-one";
    const std::int64_t now = 1700000000;
    const std::string good = signJwt(claims("authenticated", now + 10), secret);
    const JwtCheck ok = verifyJwt(good, secret, now);
    ASSERT_EQ(ok.failure, JwtFailure::None);
    EXPECT_EQ(ok.role, "authenticated");
    EXPECT_EQ(ok.sub, "a0000000-0000-4000-8000-00000000000a");

    std::string tampered = good;
    // This is the third payload character. Flipping its low bit turns the "J" of "eyJ" into "K",
    // still a base64url letter, so the signature check is what fails.
    tampered[tampered.find('.') + 3] ^= 1;
    const std::string noneAlg = base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "."
                                + base64UrlEncode(claims("authenticated", now + 10).dump()) + ".";
    struct Case
    {
        std::string name;
        std::string token;
        std::int64_t now;
        JwtFailure expected;
    };
    // The role cases are signed with the right secret, so only the role can refuse them. A token
    // is already expired when exp equals now.
    const Case cases[] = {
        {"other secret", signJwt(claims("authenticated", now + 10), "secret-two"), now, JwtFailure::BadSignature},
        {"tampered payload", tampered, now, JwtFailure::BadSignature},
        {"expired exactly now", signJwt(claims("authenticated", now), secret), now, JwtFailure::Expired},
        {"expired", good, now + 11, JwtFailure::Expired},
        {"service role", signJwt(claims("service_role", now + 10), secret), now, JwtFailure::BadRole},
        {"postgres role", signJwt(claims("postgres", now + 10), secret), now, JwtFailure::BadRole},
        {"alg none", noneAlg, now, JwtFailure::Malformed},
        {"two parts", "abc.def", now, JwtFailure::Malformed},
        {"four parts", good + ".x", now, JwtFailure::Malformed},
        {"empty", "", now, JwtFailure::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyJwt(c.token, secret, c.now).failure, c.expected);
    }
    // A tampered signature (not payload) is a signature failure.
    std::string badSig = good;
    // Both letters are valid base64url, and the choice between them makes sure the character
    // really changes.
    badSig[badSig.size() - 2] = badSig[badSig.size() - 2] == 'A' ? 'B' : 'A';
    EXPECT_NE(verifyJwt(badSig, secret, now).failure, JwtFailure::None);
}
