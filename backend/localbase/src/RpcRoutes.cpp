/*
 * Calls a PostgreSQL function by name with the arguments of a JSON object. The handler validates
 * the request, then looks the function up in pg_proc to learn its arguments, defaults and return
 * kind. From that description buildRpc makes the call statement or an error. Lookup and call share
 * one connection and one transaction under the caller's role, and a return before commit rolls
 * back. The statement's shape picks the reply: rows, one scalar, or 204 with no body.
 */
#include "Routes.h"

#include "Grammar.h"
#include "SqlBuilder.h"
#include "StorageKey.h"

namespace veskar::localbase {

// /rest/v1/rpc/<function>: one call of a public function under the caller's role.
void LocalServer::rpcRoutes()
{
    auto& http = *m_http;
    const std::string secret = m_settings.jwtSecret;
    http.Post(R"(/rest/v1/rpc/([^/]+))", [this, secret](const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Rest, secret);
        if (!id.ok)
            return;
        const bool anon = id.caller.role == "anon";
        const std::string name = req.matches[1];
        if (req.body.size() > kMaxRestBody) {
            sendRestError(res, restError(413, "PGRST413", "Payload too large"));
            return;
        }
        // An empty body means a call without arguments and is treated as {}; any other body must
        // parse to an object, so an array is refused.
        const json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            sendRestError(res, restError(400, "PGRST102", "Empty or invalid json"));
            return;
        }
        // The route accepts any characters but a slash, so the name is checked here, before a
        // connection is taken.
        if (!isIdentifier(name)) {
            sendRestError(res, functionNotFound(name, body));
            return;
        }
        try {
            auto lease = m_pool.acquire();
            // Not read-only, since the function may write.
            RequestTransaction tx(*lease, id.caller, false);
            // The type, name and mode arrays are unnested side by side. PostgreSQL leaves
            // proallargtypes and proargmodes null when all arguments are inputs, hence the
            // fallbacks to proargtypes and mode 'i'.
            auto found = lease->query(
                "SELECT coalesce(json_agg(json_build_object('defaults', p.pronargdefaults, 'retset', p.proretset, "
                "'void', p.prorettype = 'void'::regtype, 'args', (SELECT coalesce(json_agg(json_build_object("
                "'name', a.name, 'mode', coalesce(a.mode, 'i'), 'type', format_type(a.typ, NULL)) ORDER BY a.ord), "
                "'[]') "
                "FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), p.proargnames, p.proargmodes::text[]) "
                "WITH ORDINALITY AS a(typ, name, mode, ord)))), '[]')::text "
                "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                "WHERE n.nspname = 'public' AND p.proname = $1 AND p.prokind = 'f'",
                {name});
            const json candidates = json::parse(found.text(0, 0));
            // Overloads share a name and give several candidates; the handler does not choose
            // between them and answers 300.
            if (candidates.size() != 1) {
                if (candidates.empty())
                    sendRestError(res, functionNotFound(name, body));
                else
                    sendRestError(res, restError(300, "PGRST203", "Could not choose the best candidate function"));
                return;
            }
            const json& fn = candidates[0];
            FunctionInfo info;
            info.name = name;
            info.returnsSet = fn["retset"].get<bool>();
            info.returnsVoid = fn["void"].get<bool>();
            for (const auto& a : fn["args"]) {
                // Modes o and t are output columns, which a caller does not pass; i, b and v
                // remain as inputs.
                const std::string mode = a["mode"].get<std::string>();
                if (mode == "o" || mode == "t")
                    continue;
                info.inputs.push_back(FunctionArg{a["name"].is_string() ? a["name"].get<std::string>() : std::string(),
                                                  a["type"].get<std::string>(), false});
            }
            // PostgreSQL lets only trailing inputs have defaults, so they are marked from the end:
            // with three inputs and two defaults, indexes 2 and 1 are marked and 0 stays required.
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
                // Both a missing row and an SQL NULL are sent as JSON null.
                sendJson(res, 200, r.rows() ? r.optText(0, 0).value_or("null") : std::string("null"));
            } else {
                tx.commit();
                res.status = 204;
            }
        } catch (const PgError& e) {
            sendPgError(res, e, anon);
        }
    });
}

} // namespace veskar::localbase
