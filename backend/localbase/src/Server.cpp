#include "Server.h"

#include "Grammar.h"
#include "Jwt.h"
#include "SqlBuilder.h"
#include "StorageKey.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace veskar::localbase {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::size_t kMaxRestBody = 16 * 1024 * 1024;
constexpr std::size_t kMaxPayload = 24 * 1024 * 1024;  // above the largest bucket limit (20 MiB)
// Each keep-alive connection holds a thread while it lives; clients keep several open.
constexpr std::size_t kPoolThreads = 64;

const char* kJson = "application/json; charset=utf-8";

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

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

std::string queryValue(const httplib::Request& req, const std::string& key)
{
    auto split = splitQuery(rawQuery(req));
    if (auto* pairs = std::get_if<QueryPairs>(&split))
        for (const auto& [k, v] : *pairs)
            if (k == key) return v;
    return std::string();
}

void sendJson(httplib::Response& res, int status, const std::string& body)
{
    res.status = status;
    res.set_content(body, kJson);
}

// Error texts may quote request bytes that are not UTF-8; they are replaced, never a failure.
void sendJson(httplib::Response& res, int status, const ojson& body)
{
    sendJson(res, status, body.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

void sendRestError(httplib::Response& res, const RestError& e) { sendJson(res, e.status, e.body); }

ojson nullable(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }

int statusForSqlState(const std::string& state, bool anon)
{
    if (state == "42501") return anon ? 401 : 403;
    if (state == "23505" || state == "23503") return 409;
    if (state == "40001" || state == "40P01" || state == "XX000" || state.rfind("25", 0) == 0) return 500;
    // Our own side failing (no connection, shutting down) is worth a retry, not a client error.
    if (state.rfind("53", 0) == 0 || state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) return 503;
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
    return req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

RestError singleObjectError(long long rows)
{
    return restError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                     "The result contains " + std::to_string(rows) + " rows");
}

// --- identity --------------------------------------------------------------------------------

enum class ApiFamily { Rest, Auth, Storage };

struct Identity
{
    bool ok = false;
    Caller caller;
    JwtFailure failure = JwtFailure::None;
};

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
    switch (family) {
    case ApiFamily::Rest:
        sendRestError(res, restError(401, "PGRST301", expired ? "JWT expired" : "JWT invalid"));
        break;
    case ApiFamily::Storage:
        sendJson(res, 401, ojson{{"statusCode", "401"}, {"error", "InvalidJWT"},
                                 {"message", expired ? "jwt expired" : "invalid signature"}});
        break;
    case ApiFamily::Auth:
        sendJson(res, 401, ojson{{"code", 401}, {"error_code", "bad_jwt"}, {"msg", "invalid JWT"}});
        break;
    }
}

// --- catalogue -------------------------------------------------------------------------------

std::string arrayLiteral(const std::vector<std::string>& names)
{
    json a = names;
    return a.dump();
}

}  // namespace

Catalogue loadCatalogue(PgConnection& conn)
{
    Catalogue cat;
    const std::string names = arrayLiteral(exposedTables());
    auto cols = conn.query(
        "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_class c "
        "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid "
        "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v') AND a.attnum > 0 AND NOT a.attisdropped "
        "AND c.relname IN (SELECT json_array_elements_text($1::json)) ORDER BY c.relname, a.attnum",
        {names});
    for (int i = 0; i < cols.rows(); ++i) {
        Table& t = cat.tables[cols.text(i, 0)];
        t.name = cols.text(i, 0);
        t.columns.push_back(Column{cols.text(i, 1), cols.text(i, 2)});
    }
    auto keys = conn.query(
        "SELECT con.conname, c.relname, a.attname, con.contype, rc.relname, ra.attname FROM pg_constraint con "
        "JOIN pg_class c ON c.oid = con.conrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN LATERAL unnest(con.conkey, coalesce(con.confkey, con.conkey)) WITH ORDINALITY AS k(col, refcol, ord) "
        "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.col "
        "LEFT JOIN pg_class rc ON rc.oid = con.confrelid "
        "LEFT JOIN pg_attribute ra ON ra.attrelid = con.confrelid AND ra.attnum = k.refcol "
        "WHERE n.nspname = 'public' AND con.contype IN ('p', 'f') ORDER BY con.conname, c.relname, k.ord");
    std::string lastFk;
    for (int i = 0; i < keys.rows(); ++i) {
        const std::string table = keys.text(i, 1);
        if (!cat.tables.count(table)) continue;
        if (keys.text(i, 3) == "p") {
            cat.tables[table].primaryKey.push_back(keys.text(i, 2));
            continue;
        }
        const std::string refTable = keys.optText(i, 4).value_or("");
        if (!cat.tables.count(refTable)) continue;
        const std::string fkName = keys.text(i, 0) + "\x1f" + table;
        if (fkName != lastFk) {
            cat.foreignKeys.push_back(ForeignKey{keys.text(i, 0), table, {}, refTable, {}});
            lastFk = fkName;
        }
        cat.foreignKeys.back().columns.push_back(keys.text(i, 2));
        cat.foreignKeys.back().refColumns.push_back(keys.optText(i, 5).value_or(""));
    }
    return cat;
}

LocalServer::LocalServer(PgPool& pool, ServerSettings settings, std::shared_ptr<const Catalogue> catalogue)
    : m_pool(pool), m_settings(std::move(settings)), m_catalogue(std::move(catalogue)),
      m_http(std::make_unique<httplib::Server>())
{
    {
        // One bcrypt for unknown e-mails, so the time of a failed sign-in says nothing about them.
        auto lease = m_pool.acquire();
        auto r = lease->query("SELECT extensions.crypt('veskar-localbase', extensions.gen_salt('bf', 10))");
        m_dummyHash = r.text(0, 0);
    }
    m_http->new_task_queue = [] { return new httplib::ThreadPool(kPoolThreads); };
    m_http->set_payload_max_length(kMaxPayload);
    m_http->set_read_timeout(std::chrono::seconds(30));
    m_http->set_write_timeout(std::chrono::seconds(30));
    m_http->set_keep_alive_max_count(1000);
    // Replies go out as header and body writes; without this, delayed ACKs add 40 ms to each.
    m_http->set_tcp_nodelay(true);
    m_http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "internal error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        sendRestError(res, restError(500, "XX000", message));
    });
    if (m_settings.logRequests) {
        // Method, path and status only: query strings, headers and bodies may carry secrets.
        m_http->set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::string path = req.path.substr(0, 300);
            for (char& c : path)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';  // one request, one log line
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), path.c_str(), res.status);
        });
    }
    routes();
}

LocalServer::~LocalServer() = default;

int LocalServer::bind(int port)
{
    const int bound = port == 0 ? m_http->bind_to_any_port("127.0.0.1") : (m_http->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0) m_baseUrl = "http://127.0.0.1:" + std::to_string(bound);
    return bound;
}

void LocalServer::run() { m_http->listen_after_bind(); }
void LocalServer::stop() { m_http->stop(); }

void LocalServer::setCatalogue(std::shared_ptr<const Catalogue> catalogue)
{
    std::lock_guard lock(m_catalogueMutex);
    m_catalogue = std::move(catalogue);
}

std::shared_ptr<const Catalogue> LocalServer::catalogue() const
{
    std::lock_guard lock(m_catalogueMutex);
    return m_catalogue;
}

void LocalServer::routes()
{
    auto& http = *m_http;
    const std::string secret = m_settings.jwtSecret;

    auto apiKeyValid = [secret](const httplib::Request& req) {
        const std::string key = req.get_header_value("apikey");
        const JwtCheck check = verifyJwt(key, secret, nowSeconds());
        return check.failure == JwtFailure::None && check.role == "anon" ? std::optional<JwtCheck>(check) : std::nullopt;
    };

    // apikey, then the bearer token when present; sends the error reply and returns !ok on failure.
    auto identify = [secret, apiKeyValid](const httplib::Request& req, httplib::Response& res, ApiFamily family) {
        Identity id;
        const auto key = apiKeyValid(req);
        if (!key) {
            sendInvalidApiKey(res, family);
            return id;
        }
        const std::string auth = req.get_header_value("Authorization");
        if (auth.empty()) {
            id.ok = true;
            id.caller = Caller{"anon", key->payloadText, std::string()};
            return id;
        }
        const std::string prefix = "Bearer ";
        const JwtCheck check = auth.size() > prefix.size() && auth.compare(0, prefix.size(), prefix) == 0
                                   ? verifyJwt(std::string_view(auth).substr(prefix.size()), secret, nowSeconds())
                                   : JwtCheck{};
        if (check.failure != JwtFailure::None) {
            sendBadJwt(res, family, check.failure);
            return id;
        }
        id.ok = true;
        id.caller = Caller{check.role, check.payloadText, check.role == "anon" ? std::string() : check.sub};
        return id;
    };

    // ---------------------------------------------------------------- REST: tables
    auto table = [this, identify](const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Rest);
        if (!id.ok) return;
        const bool anon = id.caller.role == "anon";
        const auto cat = catalogue();
        const std::string name = req.matches[1];
        const Table* t = cat->table(name);
        if (!t) {
            sendRestError(res, restError(404, "42P01", "relation \"public." + name + "\" does not exist"));
            return;
        }
        auto parsed = parseQuery(rawQuery(req), req.method == "POST");
        if (auto* e = std::get_if<GrammarError>(&parsed)) {
            sendRestError(res, restError(400, "PGRST100", e->message,
                                         e->details.empty() ? std::nullopt : std::optional<std::string>(e->details)));
            return;
        }
        const ParsedQuery& query = std::get<ParsedQuery>(parsed);
        const Preferences prefer = parsePrefer(req.get_header_value("Prefer"));
        json body;
        if (req.method == "POST" || req.method == "PATCH") {
            if (req.body.size() > kMaxRestBody) {
                sendRestError(res, restError(413, "PGRST413", "Payload too large"));
                return;
            }
            body = json::parse(req.body, nullptr, false);
            if (body.is_discarded()) {
                sendRestError(res, restError(400, "PGRST102", "Empty or invalid json"));
                return;
            }
        }
        std::variant<Statement, RestError> built;
        if (req.method == "GET") built = buildRead(*cat, *t, query);
        else if (req.method == "POST") built = buildInsert(*cat, *t, query, body, req.body, prefer);
        else if (req.method == "PATCH") built = buildUpdate(*cat, *t, query, body, req.body, prefer);
        else built = buildDelete(*cat, *t, query, prefer);
        if (auto* e = std::get_if<RestError>(&built)) {
            sendRestError(res, *e);
            return;
        }
        const Statement& st = std::get<Statement>(built);
        std::vector<Param> params(st.params.begin(), st.params.end());
        const bool single = wantsSingleObject(req);
        try {
            auto lease = m_pool.acquire();
            RequestTransaction tx(*lease, id.caller, req.method == "GET");
            auto r = lease->query(st.sql, params);
            if (st.shape == Statement::Shape::Rows) {
                const long long rows = std::atoll(r.text(0, 1).c_str());
                if (single && rows != 1) {
                    sendRestError(res, singleObjectError(rows));
                    return;  // the transaction rolls back
                }
                tx.commit();
                const int status = req.method == "GET" ? 200 : req.method == "POST" ? 201 : 200;
                sendJson(res, status, single ? r.optText(0, 2).value_or("null") : r.text(0, 0));
                return;
            }
            tx.commit();
            res.status = req.method == "POST" ? 201 : 204;
        } catch (const PgError& e) {
            sendPgError(res, e, anon);
        }
    };
    http.Get(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);
    http.Post(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);
    http.Patch(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);
    http.Delete(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);

    // ---------------------------------------------------------------- REST: functions
    http.Post(R"(/rest/v1/rpc/([^/]+))", [this, identify](const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Rest);
        if (!id.ok) return;
        const bool anon = id.caller.role == "anon";
        const std::string name = req.matches[1];
        if (req.body.size() > kMaxRestBody) {
            sendRestError(res, restError(413, "PGRST413", "Payload too large"));
            return;
        }
        const json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            sendRestError(res, restError(400, "PGRST102", "Empty or invalid json"));
            return;
        }
        if (!isIdentifier(name)) {
            sendRestError(res, functionNotFound(name, body));
            return;
        }
        try {
            auto lease = m_pool.acquire();
            RequestTransaction tx(*lease, id.caller, false);
            auto found = lease->query(
                "SELECT coalesce(json_agg(json_build_object('defaults', p.pronargdefaults, 'retset', p.proretset, "
                "'void', p.prorettype = 'void'::regtype, 'args', (SELECT coalesce(json_agg(json_build_object("
                "'name', a.name, 'mode', coalesce(a.mode, 'i'), 'type', format_type(a.typ, NULL)) ORDER BY a.ord), '[]') "
                "FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), p.proargnames, p.proargmodes::text[]) "
                "WITH ORDINALITY AS a(typ, name, mode, ord)))), '[]')::text "
                "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                "WHERE n.nspname = 'public' AND p.proname = $1 AND p.prokind = 'f'",
                {name});
            const json candidates = json::parse(found.text(0, 0));
            if (candidates.size() != 1) {
                if (candidates.empty()) sendRestError(res, functionNotFound(name, body));
                else sendRestError(res, restError(300, "PGRST203", "Could not choose the best candidate function"));
                return;
            }
            const json& fn = candidates[0];
            FunctionInfo info;
            info.name = name;
            info.returnsSet = fn["retset"].get<bool>();
            info.returnsVoid = fn["void"].get<bool>();
            for (const auto& a : fn["args"]) {
                const std::string mode = a["mode"].get<std::string>();
                if (mode == "o" || mode == "t") continue;
                info.inputs.push_back(FunctionArg{a["name"].is_string() ? a["name"].get<std::string>() : std::string(),
                                                  a["type"].get<std::string>(), false});
            }
            const int defaults = fn["defaults"].get<int>();
            for (int i = 0; i < defaults && i < static_cast<int>(info.inputs.size()); ++i)
                info.inputs[info.inputs.size() - 1 - i].hasDefault = true;

            auto built = buildRpc(info, body, req.body.empty() ? std::string("{}") : req.body);
            if (auto* e = std::get_if<RestError>(&built)) {
                sendRestError(res, *e);
                return;
            }
            const Statement& st = std::get<Statement>(built);
            std::vector<Param> params(st.params.begin(), st.params.end());
            auto r = lease->query(st.sql, params);
            const bool single = wantsSingleObject(req);
            if (st.shape == Statement::Shape::Rows) {
                const long long rows = std::atoll(r.text(0, 1).c_str());
                if (single && rows != 1) {
                    sendRestError(res, singleObjectError(rows));
                    return;
                }
                tx.commit();
                sendJson(res, 200, single ? r.optText(0, 2).value_or("null") : r.text(0, 0));
            } else if (st.shape == Statement::Shape::Scalar) {
                tx.commit();
                sendJson(res, 200, r.rows() ? r.optText(0, 0).value_or("null") : std::string("null"));
            } else {
                tx.commit();
                res.status = 204;
            }
        } catch (const PgError& e) {
            sendPgError(res, e, anon);
        }
    });

    // ---------------------------------------------------------------- auth
    auto authError = [](httplib::Response& res, int status, const std::string& code, const std::string& msg) {
        sendJson(res, status, ojson{{"code", status}, {"error_code", code}, {"msg", msg}});
    };
    auto userObject = [](PgConnection& conn, const std::string& userId) -> std::optional<ojson> {
        auto r = conn.query("SELECT json_build_object('id', id, 'aud', coalesce(aud, 'authenticated'), "
                            "'role', coalesce(role, 'authenticated'), 'email', email, 'email_confirmed_at', "
                            "email_confirmed_at, 'last_sign_in_at', last_sign_in_at, 'created_at', created_at, "
                            "'updated_at', updated_at, 'app_metadata', raw_app_meta_data, 'user_metadata', "
                            "raw_user_meta_data)::text FROM auth.users WHERE id = $1::uuid",
                            {userId});
        if (!r.rows()) return std::nullopt;
        return ojson::parse(r.text(0, 0));
    };
    // A new refresh token for the session (only its hash is kept) and the reply with a fresh access token.
    auto issue = [this, secret, userObject](PgConnection& conn, const std::string& userId, const std::string& sessionId,
                                            std::optional<std::string> parentId) {
        const std::string refresh = base64UrlEncode(randomBytes(32));
        conn.query("INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id, parent_id) "
                   "VALUES ($1, $2::uuid, $3::uuid, $4::bigint)",
                   {sha256Hex(refresh), userId, sessionId, Param(parentId)});
        ojson user = *userObject(conn, userId);
        const std::int64_t iat = nowSeconds();
        const std::int64_t exp = iat + m_settings.tokenLifetimeSeconds;
        ojson claims = ojson::object();
        claims["iss"] = m_baseUrl + "/auth/v1";
        claims["sub"] = userId;
        claims["aud"] = "authenticated";
        claims["role"] = "authenticated";
        claims["exp"] = exp;
        claims["iat"] = iat;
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
        ojson shown = ojson::object();
        for (const char* key : {"id", "aud", "role", "email", "created_at", "updated_at", "app_metadata", "user_metadata"})
            shown[key] = user[key];
        reply["user"] = shown;
        return reply;
    };

    http.Post("/auth/v1/token", [this, apiKeyValid, authError, issue](const httplib::Request& req, httplib::Response& res) {
        if (!apiKeyValid(req)) {
            sendInvalidApiKey(res, ApiFamily::Auth);
            return;
        }
        const std::string grant = queryValue(req, "grant_type");
        const json body = req.body.size() > 64 * 1024 ? json(json::value_t::discarded) : json::parse(req.body, nullptr, false);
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
                if (email == body.end() || !email->is_string() || password == body.end() || !password->is_string()
                    || email->get<std::string>().empty()) {
                    authError(res, 400, "validation_failed", "An email address and a password are required");
                    return;
                }
                // No stored e-mail or password holds a NUL, so such a pair can never match.
                if (email->get<std::string>().find('\0') != std::string::npos
                    || password->get<std::string>().find('\0') != std::string::npos) {
                    authError(res, 400, "invalid_credentials", "Invalid login credentials");
                    return;
                }
                conn.exec("BEGIN");
                auto r = conn.query(
                    "WITH u AS (SELECT id, encrypted_password FROM auth.users WHERE lower(email) = lower($1)) "
                    "SELECT u.id::text, extensions.crypt($2, u.encrypted_password) = u.encrypted_password FROM u "
                    "UNION ALL SELECT NULL, extensions.crypt($2, $3) = $3 AND false WHERE NOT EXISTS (SELECT 1 FROM u)",
                    {email->get<std::string>(), password->get<std::string>(), m_dummyHash});
                if (r.rows() != 1 || r.isNull(0, 0) || r.text(0, 1) != "t") {
                    conn.exec("ROLLBACK");
                    authError(res, 400, "invalid_credentials", "Invalid login credentials");
                    return;
                }
                const std::string userId = r.text(0, 0);
                auto s = conn.query("INSERT INTO auth.sessions (user_id) VALUES ($1::uuid) RETURNING id::text", {userId});
                conn.query("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid", {userId});
                ojson reply = issue(conn, userId, s.text(0, 0), std::nullopt);
                conn.exec("COMMIT");
                sendJson(res, 200, reply);
            } else if (grant == "refresh_token") {
                const auto token = body.find("refresh_token");
                if (token == body.end() || !token->is_string() || token->get<std::string>().empty()) {
                    authError(res, 400, "validation_failed", "A refresh token is required");
                    return;
                }
                conn.exec("BEGIN");
                auto r = conn.query("SELECT id::text, user_id::text, session_id::text, revoked FROM auth.refresh_tokens "
                                    "WHERE token_hash = $1 FOR UPDATE",
                                    {sha256Hex(token->get<std::string>())});
                if (!r.rows()) {
                    conn.exec("ROLLBACK");
                    authError(res, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
                    return;
                }
                if (r.text(0, 3) == "t") {
                    // Reuse of a spent token: someone else may hold the chain, so the whole session ends.
                    conn.query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                               "WHERE session_id = $1::uuid",
                               {r.text(0, 2)});
                    conn.exec("COMMIT");
                    authError(res, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
                    return;
                }
                conn.query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = now() WHERE id = $1::bigint",
                           {r.text(0, 0)});
                conn.query("UPDATE auth.sessions SET refreshed_at = now() WHERE id = $1::uuid", {r.text(0, 2)});
                ojson reply = issue(conn, r.text(0, 1), r.text(0, 2), r.text(0, 0));
                conn.exec("COMMIT");
                sendJson(res, 200, reply);
            } else {
                authError(res, 400, "validation_failed", "Unsupported grant type");
            }
        } catch (const PgError& e) {
            authError(res, statusForSqlState(e.sqlstate, false) == 400 ? 500 : statusForSqlState(e.sqlstate, false),
                      "unexpected_failure", e.message);
        }
    });

    auto bearer = [secret](const httplib::Request& req) -> std::optional<JwtCheck> {
        const std::string auth = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
        JwtCheck check = verifyJwt(std::string_view(auth).substr(prefix.size()), secret, nowSeconds());
        if (check.failure != JwtFailure::None || check.role != "authenticated") return std::nullopt;
        return check;
    };

    // The api key, then a signed-in user's token; on a failure the reply is sent and nothing comes back.
    auto signedIn = [apiKeyValid, bearer](const httplib::Request& req, httplib::Response& res) -> std::optional<JwtCheck> {
        if (!apiKeyValid(req)) {
            sendInvalidApiKey(res, ApiFamily::Auth);
            return std::nullopt;
        }
        auto check = bearer(req);
        if (!check) sendBadJwt(res, ApiFamily::Auth, JwtFailure::Malformed);
        return check;
    };
    // A subject that is no uuid (22P02) makes the token bad; anything else is the server's failure.
    auto userQueryFailed = [authError](httplib::Response& res, const PgError& e) {
        if (e.sqlstate == "22P02") sendBadJwt(res, ApiFamily::Auth, JwtFailure::Malformed);
        else authError(res, 500, "unexpected_failure", e.message);
    };

    http.Post("/auth/v1/logout", [this, signedIn, authError, userQueryFailed](const httplib::Request& req,
                                                                             httplib::Response& res) {
        const auto check = signedIn(req, res);
        if (!check) return;
        std::string scope = queryValue(req, "scope");
        if (scope.empty()) scope = "local";
        const auto session = check->claims.find("session_id");
        const std::string sessionId = session != check->claims.end() && session->is_string() ? session->get<std::string>() : "";
        try {
            auto lease = m_pool.acquire();
            if (scope == "local") {
                lease->query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                             "WHERE session_id = $1::uuid AND user_id = $2::uuid",
                             {sessionId, check->sub});
            } else if (scope == "global") {
                lease->query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                             "WHERE user_id = $1::uuid",
                             {check->sub});
            } else if (scope == "others") {
                lease->query("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = coalesce(revoked_at, now()) "
                             "WHERE user_id = $1::uuid AND session_id IS DISTINCT FROM $2::uuid",
                             {check->sub, Param(sessionId.empty() ? std::nullopt : std::optional<std::string>(sessionId))});
            } else {
                authError(res, 400, "validation_failed", "Unsupported logout scope");
                return;
            }
            res.status = 204;
        } catch (const PgError& e) {
            userQueryFailed(res, e);
        }
    });

    http.Get("/auth/v1/user", [this, signedIn, authError, userQueryFailed, userObject](const httplib::Request& req,
                                                                                     httplib::Response& res) {
        const auto check = signedIn(req, res);
        if (!check) return;
        try {
            auto lease = m_pool.acquire();
            const auto user = userObject(*lease, check->sub);
            if (!user) {
                authError(res, 404, "user_not_found", "User from sub claim in JWT does not exist");
                return;
            }
            ojson shown = ojson::object();
            for (const char* key : {"id", "aud", "role", "email", "created_at", "updated_at", "app_metadata", "user_metadata"})
                shown[key] = (*user)[key];
            sendJson(res, 200, shown);
        } catch (const PgError& e) {
            userQueryFailed(res, e);
        }
    });

    // ---------------------------------------------------------------- storage
    auto storageError = [](httplib::Response& res, int status, const std::string& error, const std::string& message) {
        sendJson(res, status, ojson{{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
    };
    struct ObjectPath
    {
        std::string bucket;
        std::string key;
        bool ok = false;
    };
    // "/storage/v1/object/<bucket>/<key>" from the raw path, so that '+' and "%2F" keep their meaning.
    auto objectPath = [storageError](const httplib::Request& req, httplib::Response& res, std::size_t skip,
                                     bool keyRequired) {
        ObjectPath p;
        const std::string raw = rawPath(req);
        // Routes match the decoded path; the raw one must have the same (unencoded) prefix.
        if (raw.size() < skip || raw.compare(0, skip, req.path, 0, skip) != 0) {
            storageError(res, 400, "InvalidKey", "Invalid key: " + req.path);
            return p;
        }
        const std::string path = raw.substr(skip);
        const auto slash = path.find('/');
        const auto bucket = percentDecode(path.substr(0, slash));
        const auto key = percentDecode(slash == std::string::npos ? std::string() : path.substr(slash + 1));
        if (!bucket || bucket->empty() || !key) {
            storageError(res, 400, "InvalidKey", "Invalid key: " + path);
            return p;
        }
        p.bucket = *bucket;
        if (keyRequired) {
            const auto normal = normaliseStorageKey(*key);
            if (!normal) {
                storageError(res, 400, "InvalidKey", "Invalid key: " + *key);
                return p;
            }
            p.key = *normal;
        }
        p.ok = true;
        return p;
    };
    struct Bucket
    {
        bool found = false;
        bool isPublic = false;
        std::optional<long long> sizeLimit;
        std::optional<std::vector<std::string>> mimeTypes;
    };
    auto bucketOf = [](PgConnection& conn, const std::string& id) {
        Bucket b;
        auto r = conn.query("SELECT public, file_size_limit, array_to_json(allowed_mime_types)::text FROM storage.buckets "
                            "WHERE id = $1",
                            {id});
        if (!r.rows()) return b;
        b.found = true;
        b.isPublic = r.text(0, 0) == "t";
        if (!r.isNull(0, 1)) b.sizeLimit = std::atoll(r.text(0, 1).c_str());
        if (!r.isNull(0, 2)) b.mimeTypes = json::parse(r.text(0, 2)).get<std::vector<std::string>>();
        return b;
    };
    // The metadata statement runs under the caller's role (or, for public reads, the gateway's),
    // so the policies decide; the bytes are read after it by the gateway itself.
    const std::string objectColumns =
        "o.id::text, coalesce(o.metadata ->> 'mimetype', 'application/octet-stream'), "
        "coalesce(o.metadata ->> 'cacheControl', 'no-cache'), coalesce(o.metadata ->> 'eTag', ''), "
        "to_char(o.updated_at AT TIME ZONE 'UTC', 'Dy, DD Mon YYYY HH24:MI:SS \"GMT\"')";
    auto sendObject = [](PgConnection& conn, httplib::Response& res, const PgResult& meta) {
        auto r = conn.query("SELECT data FROM local_gateway.object_data WHERE object_id = $1::uuid", {meta.text(0, 0)}, true);
        if (!r.rows()) return false;
        res.status = 200;
        res.set_header("Cache-Control", meta.text(0, 2));
        if (!meta.text(0, 3).empty()) res.set_header("ETag", meta.text(0, 3));
        res.set_header("Last-Modified", meta.text(0, 4));
        res.set_content(r.text(0, 0), meta.text(0, 1).c_str());
        return true;
    };

    const std::size_t objectPrefix = std::string("/storage/v1/object/").size();
    const std::size_t publicPrefix = std::string("/storage/v1/object/public/").size();

    http.Get(R"(/storage/v1/object/public/.+)", [this, objectPath, storageError, sendObject, publicPrefix, objectColumns](
                                                   const httplib::Request& req, httplib::Response& res) {
        const ObjectPath p = objectPath(req, res, publicPrefix, true);
        if (!p.ok) return;
        try {
            auto lease = m_pool.acquire();
            // As the gateway itself: its policy shows objects of public buckets only.
            auto r = lease->query("SELECT " + objectColumns + " FROM storage.objects o JOIN storage.buckets b "
                                  "ON b.id = o.bucket_id WHERE b.id = $1 AND b.public AND o.name = $2",
                                  {p.bucket, p.key});
            if (!r.rows() || !sendObject(*lease, res, r))
                storageError(res, 404, "not_found", "Object not found");
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    });

    http.Get(R"(/storage/v1/object/.+)", [this, identify, objectPath, storageError, bucketOf, sendObject, objectPrefix,
                                          objectColumns](
                                             const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Storage);
        if (!id.ok) return;
        const ObjectPath p = objectPath(req, res, objectPrefix, true);
        if (!p.ok) return;
        try {
            auto lease = m_pool.acquire();
            if (!bucketOf(*lease, p.bucket).found) {
                storageError(res, 404, "Bucket not found", "Bucket not found");
                return;
            }
            RequestTransaction tx(*lease, id.caller, true);
            std::optional<PgResult> meta;
            try {
                auto r = lease->query("SELECT " + objectColumns + " FROM storage.objects o WHERE o.bucket_id = $1 AND o.name = $2",
                                      {p.bucket, p.key});
                if (r.rows()) meta.emplace(std::move(r));
            } catch (const PgError& e) {
                if (e.sqlstate != "42501") throw;  // anon may not look at all: same as not found
            }
            if (!meta) {
                storageError(res, 404, "not_found", "Object not found");
                return;
            }
            lease->exec("RESET ROLE");
            if (!sendObject(*lease, res, *meta)) storageError(res, 404, "not_found", "Object not found");
            tx.commit();
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    });

    auto write = [this, identify, objectPath, storageError, bucketOf, objectPrefix](const httplib::Request& req,
                                                                                     httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Storage);
        if (!id.ok) return;
        const ObjectPath p = objectPath(req, res, objectPrefix, true);
        if (!p.ok) return;
        const bool update = req.method == "PUT";
        const bool upsert = req.get_header_value("x-upsert") == "true";
        std::string mime = req.get_header_value("Content-Type");
        if (mime.empty()) mime = "application/octet-stream";
        const std::string mimeBase = mime.substr(0, mime.find(';'));
        std::string cacheControl = req.get_header_value("cache-control");
        if (cacheControl.empty()) cacheControl = "no-cache";
        try {
            auto lease = m_pool.acquire();
            const Bucket bucket = bucketOf(*lease, p.bucket);
            if (!bucket.found) {
                storageError(res, 404, "Bucket not found", "Bucket not found");
                return;
            }
            if (bucket.sizeLimit && static_cast<long long>(req.body.size()) > *bucket.sizeLimit) {
                storageError(res, 413, "Payload too large", "The object exceeded the maximum allowed size");
                return;
            }
            if (bucket.mimeTypes && std::find(bucket.mimeTypes->begin(), bucket.mimeTypes->end(), mimeBase) == bucket.mimeTypes->end()) {
                storageError(res, 415, "invalid_mime_type", "mime type " + mimeBase + " is not supported");
                return;
            }
            RequestTransaction tx(*lease, id.caller, false);
            const std::string metadata =
                "jsonb_build_object('size', $3::bigint, 'mimetype', $4::text, 'cacheControl', $5::text, 'eTag', $6::text, "
                "'lastModified', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'))";
            const std::vector<Param> params = {p.bucket, p.key, std::to_string(req.body.size()), mimeBase, cacheControl,
                                               "\"" + md5Hex(req.body) + "\""};
            std::optional<std::string> objectId;
            try {
                std::string sql;
                if (update)
                    sql = "UPDATE storage.objects SET metadata = " + metadata
                          + ", updated_at = now() WHERE bucket_id = $1 AND name = $2 RETURNING id::text";
                else if (upsert)
                    sql = "INSERT INTO storage.objects (bucket_id, name, owner, metadata) VALUES ($1, $2, auth.uid(), "
                          + metadata
                          + ") ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata, "
                            "owner = EXCLUDED.owner, updated_at = now() RETURNING id::text";
                else
                    sql = "INSERT INTO storage.objects (bucket_id, name, owner, metadata) VALUES ($1, $2, auth.uid(), "
                          + metadata + ") RETURNING id::text";
                auto r = lease->query(sql, params);
                if (r.rows()) objectId = r.text(0, 0);
            } catch (const PgError& e) {
                if (e.sqlstate == "23505") {
                    storageError(res, 409, "Duplicate", "The resource already exists");
                    return;
                }
                if (e.sqlstate == "42501") {
                    storageError(res, 403, "Unauthorized", "new row violates row-level security policy");
                    return;
                }
                throw;
            }
            if (!objectId) {
                storageError(res, 404, "not_found", "Object not found");
                return;
            }
            lease->exec("RESET ROLE");
            lease->query("INSERT INTO local_gateway.object_data (object_id, data) VALUES ($1::uuid, $2::bytea) "
                         "ON CONFLICT (object_id) DO UPDATE SET data = EXCLUDED.data",
                         {*objectId, Param(req.body, true)});
            tx.commit();
            ojson reply = ojson::object();
            reply["Key"] = p.bucket + "/" + p.key;
            reply["Id"] = *objectId;
            sendJson(res, 200, reply);
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    };
    http.Post(R"(/storage/v1/object/.+)", write);
    http.Put(R"(/storage/v1/object/.+)", write);

    http.Delete(R"(/storage/v1/object/[^/]+)", [this, identify, objectPath, storageError, bucketOf, objectPrefix](
                                                    const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Storage);
        if (!id.ok) return;
        const ObjectPath p = objectPath(req, res, objectPrefix, false);
        if (!p.ok) return;
        const json body = req.body.size() > kMaxRestBody ? json(json::value_t::discarded) : json::parse(req.body, nullptr, false);
        const auto prefixes = body.is_object() ? body.find("prefixes") : body.end();
        if (!body.is_object() || prefixes == body.end() || !prefixes->is_array() || prefixes->size() > 1000) {
            storageError(res, 400, "InvalidRequest", "body must have a \"prefixes\" array of at most 1000 keys");
            return;
        }
        json names = json::array();
        for (const auto& item : *prefixes) {
            const auto key = item.is_string() ? normaliseStorageKey(item.get<std::string>()) : std::nullopt;
            if (!key) {
                storageError(res, 400, "InvalidKey", "Invalid key: " + (item.is_string() ? item.get<std::string>() : item.dump()));
                return;
            }
            names.push_back(*key);
        }
        try {
            auto lease = m_pool.acquire();
            if (!bucketOf(*lease, p.bucket).found) {
                storageError(res, 404, "Bucket not found", "Bucket not found");
                return;
            }
            RequestTransaction tx(*lease, id.caller, false);
            std::string removed = "[]";
            try {
                auto r = lease->query(
                    "WITH d AS (DELETE FROM storage.objects WHERE bucket_id = $1 AND name IN "
                    "(SELECT json_array_elements_text($2::json)) RETURNING *) "
                    "SELECT coalesce(json_agg(json_build_object('name', name, 'bucket_id', bucket_id, 'owner', owner, "
                    "'id', id, 'updated_at', updated_at, 'created_at', created_at, 'last_accessed_at', last_accessed_at, "
                    "'metadata', metadata)), '[]')::text FROM d",
                    {p.bucket, names.dump()});
                removed = r.text(0, 0);
            } catch (const PgError& e) {
                if (e.sqlstate != "42501") throw;  // anon: nothing it may remove
            }
            tx.commit();
            sendJson(res, 200, removed);
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    });

    // Anything else: a JSON 404 rather than an empty reply.
    auto notFound = [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 404, ojson{{"code", "PGRST404"}, {"details", nullptr}, {"hint", nullptr}, {"message", "Not found"}});
    };
    http.Get(".*", notFound);
    http.Post(".*", notFound);
    http.Put(".*", notFound);
    http.Patch(".*", notFound);
    http.Delete(".*", notFound);
}

}  // namespace veskar::localbase
