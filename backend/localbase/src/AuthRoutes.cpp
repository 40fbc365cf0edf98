/*
 * Registers three handlers: one trades a password or a refresh token for a session, one revokes
 * refresh tokens and one returns the caller's user record. The token handler checks the api key
 * and the body, works inside one transaction, and ends in issue() or sessionReply(), which sign
 * the access token. Rows in auth.refresh_tokens tie the handlers together: rotation links each
 * token to its parent, and logout revokes them by session or user. Access tokens are checked
 * without looking at those rows, so logout stops further refreshes but does not recall an access
 * token already handed out.
 */
#include "Routes.h"

#include "Grammar.h"
#include "SqlBuilder.h"
#include "StorageKey.h"

namespace veskar::localbase {

// /auth/v1: password sign-in, refresh-token rotation, sign-out and the current user.
void LocalServer::authRoutes()
{
    auto& http = *m_http;
    // The handlers run after this function has returned, so the secret and the helper lambdas are
    // captured by value.
    const std::string secret = m_settings.jwtSecret;
    auto authError = [](httplib::Response& res, int status, const std::string& code, const std::string& msg) {
        sendJson(res, status, ojson{{"code", status}, {"error_code", code}, {"msg", msg}});
    };
    // The database builds the whole object and sends it as one text value. An unknown id gives
    // nullopt, but an id that is no uuid fails in the cast and surfaces as a PgError, which
    // callers handle separately.
    auto userObject = [](PgConnection& conn, const std::string& userId) -> std::optional<ojson> {
        auto r = conn.query("SELECT json_build_object('id', id, 'aud', coalesce(aud, 'authenticated'), "
                            "'role', coalesce(role, 'authenticated'), 'email', email, 'email_confirmed_at', "
                            "email_confirmed_at, 'last_sign_in_at', last_sign_in_at, 'created_at', created_at, "
                            "'updated_at', updated_at, 'app_metadata', raw_app_meta_data, 'user_metadata', "
                            "raw_user_meta_data)::text FROM auth.users WHERE id = $1::uuid",
                            {userId});
        if (!r.rows())
            return std::nullopt;
        return ojson::parse(r.text(0, 0));
    };
    // The reply for a session: a fresh access token and the given refresh token.
    auto sessionReply = [this, secret, userObject](PgConnection& conn, const std::string& userId,
                                                   const std::string& sessionId, const std::string& refresh) {
        // userId must name an existing user, as the optional is dereferenced directly. At sign-in
        // the row has just been read in the same transaction.
        ojson user = *userObject(conn, userId);
        const std::int64_t iat = nowSeconds();
        // Computed once so that the token and expires_at agree: iat 1700000000 with a lifetime of
        // 3600 gives 1700003600 in both.
        const std::int64_t exp = iat + m_settings.tokenLifetimeSeconds;
        ojson claims = ojson::object();
        claims["iss"] = m_baseUrl + "/auth/v1";
        claims["sub"] = userId;
        claims["aud"] = "authenticated";
        claims["role"] = "authenticated";
        claims["exp"] = exp;
        claims["iat"] = iat;
        // E-mail and metadata are copied as they are now; a later change to the user shows up in
        // the next access token, not in this one.
        claims["email"] = user["email"];
        claims["session_id"] = sessionId;
        claims["aal"] = "aal1";
        claims["is_anonymous"] = false;
        claims["app_metadata"] = user["app_metadata"];
        claims["user_metadata"] = user["user_metadata"];
        ojson reply = ojson::object();
        reply["access_token"] = signJwt(claims, secret);
        reply["token_type"] = "bearer";
        reply["expires_in"] = m_settings.tokenLifetimeSeconds;
        reply["expires_at"] = exp;
        reply["refresh_token"] = refresh;
        // Only the listed keys go to the client; email_confirmed_at and last_sign_in_at are read
        // but left out.
        ojson shown = ojson::object();
        for (const char* key :
             {"id", "aud", "role", "email", "created_at", "updated_at", "app_metadata", "user_metadata"})
            shown[key] = user[key];
        reply["user"] = shown;
        return reply;
    };
    // A new refresh token for the session (only its hash is kept) and the reply with it.
    auto issue = [sessionReply](PgConnection& conn, const std::string& userId, const std::string& sessionId,
                                std::optional<std::string> parentId, const std::string& refresh) {
        conn.query("INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id, parent_id) "
                   "VALUES ($1, $2::uuid, $3::uuid, $4::bigint)",
                   {sha256Hex(refresh), userId, sessionId, Param(parentId)});
        return sessionReply(conn, userId, sessionId, refresh);
    };
    // Random at sign-in; on rotation derived from the token it replaces, so that the retry of a refresh
    // whose reply was lost can be handed the same successor again. Deriving it takes the server's
    // secret, and the database still holds hashes only.
    auto successorOf = [secret](const std::string& token) {
        // The same token and secret give the same successor each time, so it need not be stored to
        // be found again. Changing the label or the secret means that successors issued earlier
        // can no longer be derived.
        return base64UrlEncode(hmacSha256(secret, "refresh-token-successor\x1f" + token));
    };

    http.Post("/auth/v1/token", [this, secret, authError, issue, sessionReply, successorOf](const httplib::Request& req,
                                                                                            httplib::Response& res) {
        if (!validApiKey(req, secret)) {
            sendInvalidApiKey(res, ApiFamily::Auth);
            return;
        }
        const std::string grant = queryValue(req, "grant_type");
        // A body above 65536 bytes is not parsed but replaced by a discarded value. That is no
        // object, so it ends in the same 400 as broken JSON, an array or a bare number.
        const json body =
            req.body.size() > 64 * 1024 ? json(json::value_t::discarded) : json::parse(req.body, nullptr, false);
        if (!body.is_object()) {
            authError(res, 400, "validation_failed", "Could not parse request body as JSON");
            return;
        }
        try {
            auto lease = m_pool.acquire();
            PgConnection& conn = *lease;
            if (grant == "password") {
                const auto email = body.find("email");
                const auto password = body.find("password");
                // The types are tested before get<std::string>(), which would throw a JSON
                // exception that the PgError handler below does not catch. An empty password
                // passes here and is left to the hash comparison.
                if (email == body.end() || !email->is_string() || password == body.end() || !password->is_string()
                    || email->get<std::string>().empty()) {
                    authError(res, 400, "validation_failed", "An email address and a password are required");
                    return;
                }
                // No stored e-mail or password holds a NUL, so such a pair can never match.
                if (email->get<std::string>().find('\0') != std::string::npos
                    || password->get<std::string>().find('\0') != std::string::npos) {
                    // The same reply as for an unknown address or a wrong password, so the client
                    // cannot tell the cases apart.
                    authError(res, 400, "invalid_credentials", "Invalid login credentials");
                    return;
                }
                conn.exec("BEGIN");
                // A known address yields its id and whether the hash matches. An unknown one
                // yields a single row with a NULL id and false, after a crypt() against
                // m_dummyHash, so that it costs hashing work too and the reply time says little
                // about whether the account exists.
                auto r = conn.query(
                    "WITH u AS (SELECT id, encrypted_password FROM auth.users WHERE lower(email) = lower($1)) "
                    "SELECT u.id::text, extensions.crypt($2, u.encrypted_password) = u.encrypted_password FROM u "
                    "UNION ALL SELECT NULL, extensions.crypt($2, $3) = $3 AND false WHERE NOT EXISTS (SELECT 1 FROM u)",
                    {email->get<std::string>(), password->get<std::string>(), m_dummyHash});
                // Exactly one row is required: two accounts whose addresses differ only in case
                // give two rows and are refused. The NULL id marks the row for an unknown address.
                if (r.rows() != 1 || r.isNull(0, 0) || r.text(0, 1) != "t") {
                    conn.exec("ROLLBACK");
                    authError(res, 400, "invalid_credentials", "Invalid login credentials");
                    return;
                }
                const std::string userId = r.text(0, 0);
                // Each sign-in opens a session of its own and leaves the user's other sessions
                // alone.
                auto s =
                    conn.query("INSERT INTO auth.sessions (user_id) VALUES ($1::uuid) RETURNING id::text", {userId});
                conn.query("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid", {userId});
                // No parent marks the start of a chain, and there is no earlier token to derive
                // this one from, so it comes from 32 random bytes.
                ojson reply = issue(conn, userId, s.text(0, 0), std::nullopt, base64UrlEncode(randomBytes(32)));
                // The reply is built before the COMMIT but sent after it, so a client does not
                // receive tokens whose rows are not stored yet.
                conn.exec("COMMIT");
                sendJson(res, 200, reply);
            } else if (grant == "refresh_token") {
                const auto token = body.find("refresh_token");
                if (token == body.end() || !token->is_string() || token->get<std::string>().empty()) {
                    authError(res, 400, "validation_failed", "A refresh token is required");
                    return;
                }
                const std::string presented = token->get<std::string>();
                conn.exec("BEGIN");
                // FOR UPDATE makes two refreshes with the same token take turns: the second waits,
                // then sees the token revoked and goes down the retry path. The last column tells
                // whether the revocation is recent: with refreshReuseSeconds at 10, a token
                // revoked 4 seconds ago gives true and one revoked 15 seconds ago false. An
                // unspent token has no revoked_at, which coalesce turns into false.
                auto r = conn.query("SELECT id::text, user_id::text, session_id::text, revoked, "
                                    "coalesce(revoked_at > now() - make_interval(secs => $2), false) "
                                    "FROM auth.refresh_tokens WHERE token_hash = $1 FOR UPDATE",
                                    {sha256Hex(presented), std::to_string(m_settings.refreshReuseSeconds)});
                if (!r.rows()) {
                    conn.exec("ROLLBACK");
                    authError(res, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
                    return;
                }
                // A token revoked by a logout moments ago also enters here, but the logout revoked
                // its successor as well, so the lookup finds nothing and the reuse branch follows.
                if (r.text(0, 3) == "t" && r.text(0, 4) == "t") {
                    // Spent moments ago by a rotation whose successor is still unused: the reply was most
                    // likely lost, so the same session is handed out again instead of ending it.
                    const std::string successor = successorOf(presented);
                    // The derived successor must be a child of this row and still unrevoked. Once
                    // the client has used it, it is revoked and the old token no longer counts as
                    // a retry.
                    auto live = conn.query("SELECT 1 FROM auth.refresh_tokens WHERE parent_id = $1::bigint AND "
                                           "token_hash = $2 AND NOT revoked",
                                           {r.text(0, 0), sha256Hex(successor)});
                    if (live.rows()) {
                        // sessionReply() rather than issue(), because the successor's row already
                        // exists; just the access token is new.
                        ojson reply = sessionReply(conn, r.text(0, 1), r.text(0, 2), successor);
                        conn.exec("COMMIT");
                        sendJson(res, 200, reply);
                        return;
                    }
                }
                // Reached when the window has passed or no live successor was found.
                if (r.text(0, 3) == "t") {
                    // Reuse of a spent token: someone else may hold the chain, so the whole session ends.
                    conn.query(
                        "UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                        "WHERE session_id = $1::uuid",
                        {r.text(0, 2)});
                    // Committed although the reply is an error, since a rollback would undo the
                    // revocation.
                    conn.exec("COMMIT");
                    authError(res, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
                    return;
                }
                // revoked_at starts the window for a retry. Spending this token and inserting its
                // successor share one transaction, so a failure between them cannot leave the
                // session without a usable token.
                conn.query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = now() WHERE id = $1::bigint",
                           {r.text(0, 0)});
                conn.query("UPDATE auth.sessions SET refreshed_at = now() WHERE id = $1::uuid", {r.text(0, 2)});
                // User and session carry over and this row's id becomes the parent, which keeps
                // the chain inside one session.
                ojson reply = issue(conn, r.text(0, 1), r.text(0, 2), r.text(0, 0), successorOf(presented));
                conn.exec("COMMIT");
                sendJson(res, 200, reply);
            } else {
                authError(res, 400, "validation_failed", "Unsupported grant type");
            }
        } catch (const PgError& e) {
            // A state that maps to 400 is reported as 500 here; other statuses pass through
            // unchanged.
            authError(res, statusForSqlState(e.sqlstate, false) == 400 ? 500 : statusForSqlState(e.sqlstate, false),
                      "unexpected_failure", e.message);
        }
    });

    // A missing token, a failed check and a role other than "authenticated" all give nullopt, so a
    // validly signed token with the role "anon" does not count as a signed-in user.
    auto bearer = [secret](const httplib::Request& req) -> std::optional<JwtCheck> {
        const std::string auth = req.get_header_value("Authorization");
        const auto token = bearerToken(auth);
        if (!token)
            return std::nullopt;
        JwtCheck check = verifyJwt(*token, secret, nowSeconds());
        if (check.failure != JwtFailure::None || check.role != "authenticated")
            return std::nullopt;
        return check;
    };

    // The api key, then a signed-in user's token; on a failure the reply is sent and nothing comes back.
    auto signedIn = [secret, bearer](const httplib::Request& req, httplib::Response& res) -> std::optional<JwtCheck> {
        if (!validApiKey(req, secret)) {
            sendInvalidApiKey(res, ApiFamily::Auth);
            return std::nullopt;
        }
        auto check = bearer(req);
        // bearer() drops the reason for its refusal, so each of them is reported as malformed.
        if (!check)
            sendBadJwt(res, ApiFamily::Auth, JwtFailure::Malformed);
        return check;
    };
    // A subject that is no uuid (22P02) makes the token bad; anything else is the server's failure.
    auto userQueryFailed = [authError](httplib::Response& res, const PgError& e) {
        // The error comes from a ::uuid cast in the caller's SQL. At logout that can be the
        // session id as well as the subject.
        if (e.sqlstate == "22P02")
            sendBadJwt(res, ApiFamily::Auth, JwtFailure::Malformed);
        else
            authError(res, 500, "unexpected_failure", e.message);
    };

    http.Post("/auth/v1/logout", [this, signedIn, authError, userQueryFailed](const httplib::Request& req,
                                                                              httplib::Response& res) {
        const auto check = signedIn(req, res);
        if (!check)
            return;
        std::string scope = queryValue(req, "scope");
        if (scope.empty())
            scope = "local";
        // A missing or non-string claim becomes an empty string. In the local scope that fails the
        // uuid cast and is answered as a bad token; the "others" scope sends NULL instead.
        const auto session = check->claims.find("session_id");
        const std::string sessionId =
            session != check->claims.end() && session->is_string() ? session->get<std::string>() : "";
        try {
            auto lease = m_pool.acquire();
            if (scope == "local") {
                // The user must match too, so a token can end only a session of its own subject.
                // coalesce keeps an earlier revoked_at, so a logout does not restart the retry
                // window of a spent token.
                lease->query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                             "WHERE session_id = $1::uuid AND user_id = $2::uuid",
                             {sessionId, check->sub});
            } else if (scope == "global") {
                lease->query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                             "WHERE user_id = $1::uuid",
                             {check->sub});
            } else if (scope == "others") {
                // IS DISTINCT FROM treats NULL as a value: without a session id, all sessions of
                // the user are ended, where <> would match no row.
                lease->query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                             "WHERE user_id = $1::uuid AND session_id IS DISTINCT FROM $2::uuid",
                             {check->sub,
                              Param(sessionId.empty() ? std::nullopt : std::optional<std::string>(sessionId))});
            } else {
                authError(res, 400, "validation_failed", "Unsupported logout scope");
                return;
            }
            // Sent even if no row changed, so logging out twice succeeds.
            res.status = 204;
        } catch (const PgError& e) {
            userQueryFailed(res, e);
        }
    });

    http.Get("/auth/v1/user", [this, signedIn, authError, userQueryFailed, userObject](const httplib::Request& req,
                                                                                       httplib::Response& res) {
        const auto check = signedIn(req, res);
        if (!check)
            return;
        try {
            auto lease = m_pool.acquire();
            const auto user = userObject(*lease, check->sub);
            // A token can outlive its user, as its check does not look at auth.users.
            if (!user) {
                authError(res, 404, "user_not_found", "User from sub claim in JWT does not exist");
                return;
            }
            // Read from the database rather than from the claims, so changes made since the token
            // was signed are visible. The keys match those in the sign-in reply; each must also be
            // built by userObject(), because indexing a const JSON object needs an existing key.
            ojson shown = ojson::object();
            for (const char* key :
                 {"id", "aud", "role", "email", "created_at", "updated_at", "app_metadata", "user_metadata"})
                shown[key] = (*user)[key];
            sendJson(res, 200, shown);
        } catch (const PgError& e) {
            userQueryFailed(res, e);
        }
    });
}

} // namespace veskar::localbase
