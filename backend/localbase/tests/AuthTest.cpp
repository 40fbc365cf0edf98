/*
 * Drives the password and refresh grants, logout and bearer-token checks over HTTP and compares
 * statuses, error codes and messages. The tests share one running world through w: its client
 * sends the requests, and its database and signing secret let a test age a stored token or forge a
 * JWT. Tests that spend or revoke refresh tokens sign in for sessions of their own, so the shared
 * session in w->a stays usable for the others. A token obtained in one step is usually the input
 * of the next, so the order of requests within a test matters.
 */
#include "Jwt.h"
#include "Pg.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace veskar::localbase;
using namespace veskar::localbase::testing;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The grant travels in the query string and its fields in the JSON body. The empty last argument
// means no user token is sent, as the caller has none yet. The status is left unchecked, so
// callers can use this for refusals as well as successes.
Reply tokenRequest(const LocalbaseClient& c, const std::string& grant, const json& body)
{
    return c.post("/auth/v1/token?grant_type=" + grant, body.dump(), "");
}

std::string errorCode(const Reply& r)
{
    // A reply that is not a JSON object, or has no error_code, gives an empty string, so a
    // comparison fails cleanly instead of throwing. An error_code that is not a string would still
    // throw.
    const auto j = r.json();
    return j.is_object() ? j.value("error_code", "") : "";
}

} // namespace

TEST(AuthTest, SignInChecksCredentialsWithOneReplyForWrongEmailOrPassword)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    struct Case
    {
        std::string name;
        json body;
        int status;
        std::string errorCode;
    };
    // The two NUL rows give explicit lengths because a string built from the bare literal would
    // stop at the NUL and send the correct value. The password has 14 characters, plus the NUL and
    // x makes 16; the e-mail has 25, which makes 27.
    const Case cases[] = {
        {"right", {{"email", "anna.nowak@szpital-a.test"}, {"password", "Veskar-test-A1"}}, 200, ""},
        {"e-mail in other case", {{"email", "Anna.Nowak@Szpital-A.test"}, {"password", "Veskar-test-A1"}}, 200, ""},
        {"wrong password",
         {{"email", "anna.nowak@szpital-a.test"}, {"password", "Veskar-test-a1"}},
         400,
         "invalid_credentials"},
        {"password with a space",
         {{"email", "anna.nowak@szpital-a.test"}, {"password", "Veskar-test-A1 "}},
         400,
         "invalid_credentials"},
        {"password followed by a NUL and more",
         {{"email", "anna.nowak@szpital-a.test"}, {"password", std::string("Veskar-test-A1\0x", 16)}},
         400,
         "invalid_credentials"},
        {"e-mail followed by a NUL and more",
         {{"email", std::string("anna.nowak@szpital-a.test\0x", 27)}, {"password", "Veskar-test-A1"}},
         400,
         "invalid_credentials"},
        {"unknown e-mail",
         {{"email", "nikt@szpital-a.test"}, {"password", "Veskar-test-A1"}},
         400,
         "invalid_credentials"},
        {"other account's password",
         {{"email", "piotr.lis@szpital-b.test"}, {"password", "Veskar-test-A1"}},
         400,
         "invalid_credentials"},
        {"no password", {{"email", "anna.nowak@szpital-a.test"}}, 400, "validation_failed"},
        {"password not text", {{"email", "anna.nowak@szpital-a.test"}, {"password", 5}}, 400, "validation_failed"},
    };
    // Holds the first invalid_credentials body. Later ones must match it byte for byte, so a
    // caller cannot tell an unknown e-mail from a wrong password.
    std::string wrongBody;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Reply r = tokenRequest(c, "password", k.body);
        EXPECT_EQ(r.status, k.status) << r.body;
        if (k.status == 200) {
            const auto j = r.json();
            EXPECT_EQ(j["token_type"], "bearer");
            // 3600 seconds is the configuration's default lifetime, so this holds only while the
            // world runs without another one.
            EXPECT_EQ(j["expires_in"], 3600);
            EXPECT_EQ(j["user"]["id"], kUserA);
            // The mixed-case row lands here too: the reply carries the stored lower-case address,
            // not the spelling that was sent.
            EXPECT_EQ(j["user"]["email"], "anna.nowak@szpital-a.test");
            EXPECT_EQ(j["user"]["app_metadata"]["provider"], "email");
            const JwtCheck check = verifyJwt(j["access_token"].get<std::string>(), c.jwtSecret, std::time(nullptr));
            EXPECT_EQ(check.failure, JwtFailure::None);
            // The expiry told to the client must equal the one signed into the token, or the
            // client would refresh at the wrong time.
            EXPECT_EQ(check.claims["exp"].get<long long>(), j["expires_at"].get<long long>());
        } else {
            EXPECT_EQ(errorCode(r), k.errorCode);
            // validation_failed replies are left out of the comparison, since they describe a
            // malformed request and reveal nothing about accounts.
            if (k.errorCode == "invalid_credentials") {
                if (wrongBody.empty())
                    wrongBody = r.body;
                EXPECT_EQ(r.body, wrongBody);
            }
        }
    }
    // The other seeded accounts sign in too.
    EXPECT_EQ(c.signInB().userId, kUserB);
    EXPECT_EQ(c.signInC().userId, "c0000000-0000-4000-8000-00000000000c");
    // No apikey header is sent. These credentials would give 400 if they were looked at, so 401
    // shows that the key is checked first.
    EXPECT_EQ(c.send("POST", "/auth/v1/token?grant_type=password", R"({"email":"a","password":"b"})", {}).status, 401);
    EXPECT_EQ(c.send("POST", "/auth/v1/token?grant_type=password", "not json", {{"apikey", c.anonKey}}).status, 400);
}

TEST(AuthTest, RefreshRotatesARetryGetsTheSameSessionAndReuseEndsIt)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    auto refresh = [&](const std::string& token) {
        return tokenRequest(c, "refresh_token", {{"refresh_token", token}});
    };
    const Session s = c.signInA();
    const Reply first = refresh(s.refreshToken);
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string next = first.json()["refresh_token"];
    EXPECT_NE(next, s.refreshToken);

    // The retry of a refresh whose reply was lost: the same successor again, and a working access token.
    const Reply retry = refresh(s.refreshToken);
    ASSERT_EQ(retry.status, 200) << retry.body;
    EXPECT_EQ(retry.json()["refresh_token"], next);
    // The retry must return a usable access token as well as the old successor, because the client
    // never received the first pair.
    EXPECT_EQ(c.get("/rest/v1/User?select=name", retry.json()["access_token"].get<std::string>()).status, 200);

    // Once the successor is spent too, the first token is plain reuse: the whole session ends.
    const Reply second = refresh(next);
    ASSERT_EQ(second.status, 200) << second.body;
    const Reply reuse = refresh(s.refreshToken);
    EXPECT_EQ(reuse.status, 400);
    EXPECT_EQ(errorCode(reuse), "refresh_token_already_used");
    // This newest token was never spent, so its refusal shows that reuse ended the session and not
    // just the replayed token.
    const Reply latest = refresh(second.json()["refresh_token"].get<std::string>());
    EXPECT_EQ(latest.status, 400);
    EXPECT_EQ(errorCode(latest), "refresh_token_already_used");

    // Reuse after the grace of 10 seconds (moved back in the database) ends the session as well.
    const Session t = c.signInA();
    const Reply rotated = refresh(t.refreshToken);
    ASSERT_EQ(rotated.status, 200) << rotated.body;
    {
        PgConnection owner(c.database);
        // Eleven seconds is one more than the grace, which spares the test a real wait. The row is
        // found by the token's SHA-256 in hex, as the table holds the hash. The successor is still
        // unspent here, so without this shift the next refresh would count as a permitted retry.
        owner.query(
            "UPDATE auth.refresh_tokens SET revoked_at = revoked_at - interval '11 seconds' WHERE token_hash = $1",
            {sha256Hex(t.refreshToken)});
    }
    const Reply late = refresh(t.refreshToken);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(errorCode(late), "refresh_token_already_used");
    EXPECT_EQ(refresh(rotated.json()["refresh_token"].get<std::string>()).status, 400);

    // A token that was never issued has its own error code, distinct from reuse, and belongs to no
    // session that could be ended.
    const Reply unknown = refresh("bm90LWEtdG9rZW4");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(errorCode(unknown), "refresh_token_not_found");
}

TEST(AuthTest, LocalLogoutEndsOnlyItsOwnSession)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    const Session one = c.signInA();
    // A second session of the same account: logging out the first must not touch it, which a
    // logout by user would do.
    const Session two = c.signInA();
    EXPECT_EQ(c.post("/auth/v1/logout?scope=local", "", one.accessToken).status, 204);
    EXPECT_EQ(tokenRequest(c, "refresh_token", {{"refresh_token", one.refreshToken}}).status, 400);
    EXPECT_EQ(tokenRequest(c, "refresh_token", {{"refresh_token", two.refreshToken}}).status, 200);
    // The access token stays valid until it expires: the REST layer is stateless.
    EXPECT_EQ(c.get("/rest/v1/User?select=name", one.accessToken).status, 200);

    const Reply bad = c.post("/auth/v1/logout?scope=local", "", "not.a.jwt");
    EXPECT_EQ(bad.status, 401);
    EXPECT_EQ(errorCode(bad), "bad_jwt");
    // Refreshing above spent this session's refresh token, but its access token still identifies
    // the user.
    const Reply user = c.get("/auth/v1/user", two.accessToken);
    EXPECT_EQ(user.status, 200);
    EXPECT_EQ(user.json()["id"], kUserA);
}

TEST(AuthTest, ExpiredForeignOrTamperedTokensAreRefusedEverywhere)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    ASSERT_FALSE(c.jwtSecret.empty());
    const auto now = static_cast<long long>(std::time(nullptr));
    // A null sub leaves the claim out entirely, which is how the row without a subject is made.
    // iat lies ten seconds back so that even the expired token, with exp at now - 1, was issued
    // before it ran out.
    auto token = [&](const std::string& role, long long exp, const std::string& secret, const json& sub = kUserA) {
        ordered_json claims = ordered_json::object();
        if (!sub.is_null())
            claims["sub"] = sub;
        claims["role"] = role;
        claims["exp"] = exp;
        claims["iat"] = now - 10;
        claims["session_id"] = "00000000-0000-4000-8000-000000000000";
        return signJwt(claims, secret);
    };
    std::string tampered = w->a.accessToken;
    // Changes the fifth character after the first dot, inside the payload, so the signature no
    // longer matches. An A becomes B and anything else becomes A, so the character is certain to
    // differ and stays within the base64url alphabet.
    tampered[tampered.find('.') + 5] = tampered[tampered.find('.') + 5] == 'A' ? 'B' : 'A';
    struct Case
    {
        std::string name;
        std::string token;
        std::string message;
        std::string storageMessage;
    };
    const std::string badSubject = "jwt subject is not a user id";
    // The role rows carry a valid signature and are refused for the role alone, yet report the
    // same message as a bad signature. Storage words its errors differently from REST and names
    // the subject problem, hence two message columns. An expiry 600 seconds ahead keeps the other
    // rows from failing merely by age.
    const Case cases[] = {
        {"expired", token("authenticated", now - 1, c.jwtSecret), "JWT expired", "jwt expired"},
        {"other secret", token("authenticated", now + 600, "not-the-secret"), "JWT invalid", "invalid signature"},
        {"service role", token("service_role", now + 600, c.jwtSecret), "JWT invalid", "invalid signature"},
        {"superuser role", token("veskar", now + 600, c.jwtSecret), "JWT invalid", "invalid signature"},
        {"tampered", tampered, "JWT invalid", "invalid signature"},
        {"garbage", "abc", "JWT invalid", "invalid signature"},
        {"subject not a uuid", token("authenticated", now + 600, c.jwtSecret, "not-a-uuid"), "JWT invalid", badSubject},
        {"subject a number", token("authenticated", now + 600, c.jwtSecret, 7), "JWT invalid", badSubject},
        {"no subject", token("authenticated", now + 600, c.jwtSecret, nullptr), "JWT invalid", badSubject},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Reply rest = c.get("/rest/v1/User?select=name", k.token);
        EXPECT_EQ(rest.status, 401);
        EXPECT_EQ(rest.code(), "PGRST301");
        EXPECT_EQ(rest.json()["message"], k.message);
        EXPECT_EQ(c.rpc("get_next_short_uid", json::object(), k.token).status, 401);
        // A valid user token can read this same object, so the 401 comes from the token and not
        // from a missing file.
        const Reply download = c.get("/storage/v1/object/Users/common/hospital_logo_default.png", k.token);
        EXPECT_EQ(download.status, 401);
        EXPECT_EQ(download.json()["error"], "InvalidJWT");
        EXPECT_EQ(download.json()["message"], k.storageMessage);
        EXPECT_EQ(c.post("/storage/v1/object/Users/x/hospital_logo.png", "png", k.token,
                         {{"Content-Type", "image/png"}})
                      .status,
                  401);
        EXPECT_EQ(c.get("/auth/v1/user", k.token).status, 401);
        EXPECT_EQ(c.post("/auth/v1/logout?scope=local", "", k.token).status, 401);
    }
    // The API key must be the anon key; a user token is no API key.
    const Reply wrongKey = c.send("GET", "/rest/v1/User?select=name", "", {{"apikey", w->a.accessToken}});
    EXPECT_EQ(wrongKey.status, 401);
    EXPECT_EQ(wrongKey.body, R"({"message":"Invalid API key"})");
}

// The scheme's name in Authorization is case-insensitive on every API.
TEST(AuthTest, BearerSchemeInAnyCase)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    for (const std::string scheme : {"bearer", "BEARER", "bEaReR"}) {
        SCOPED_TRACE(scheme);
        // The headers are built by hand so that the scheme reaches the server exactly as spelled
        // in the loop.
        const httplib::Headers h{{"apikey", c.anonKey}, {"Authorization", scheme + " " + w->a.accessToken}};
        const Reply rest = c.send("GET", "/rest/v1/User?select=name", "", h);
        EXPECT_EQ(rest.status, 200) << rest.body;
        EXPECT_EQ(rest.json().size(), 1u) << rest.body; // as A, not as anon
        const Reply user = c.send("GET", "/auth/v1/user", "", h);
        EXPECT_EQ(user.status, 200) << user.body;
        EXPECT_EQ(user.json()["id"], kUserA);
        const Reply logo = c.send("GET", "/storage/v1/object/Users/common/hospital_logo_default.png", "", h);
        EXPECT_EQ(logo.status, 200) << logo.body;
    }
    // A scheme that is not bearer stays refused.
    const Reply basic = c.send("GET", "/rest/v1/User?select=name", "",
                               {{"apikey", c.anonKey}, {"Authorization", "Basic " + w->a.accessToken}});
    EXPECT_EQ(basic.status, 401);
}
