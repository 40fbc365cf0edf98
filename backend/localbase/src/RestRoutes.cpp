/*
 * Turns one HTTP request on a table into one SQL statement and runs it as the caller. The shared
 * handler checks identity, finds the table in the catalogue, parses the query string and body, and
 * lets the builder for the HTTP method produce the statement. These steps need no connection, so a
 * bad request is answered without taking one from the pool. The statement then runs inside a
 * RequestTransaction, and its shape decides between a JSON reply and a bare status.
 */
#include "Routes.h"

#include "Grammar.h"
#include "SqlBuilder.h"
#include "StorageKey.h"

namespace veskar::localbase {

// /rest/v1/<table>: read, insert, update and delete through the REST grammar.
void LocalServer::restRoutes()
{
    auto& http = *m_http;
    const std::string secret = m_settings.jwtSecret;
    auto table = [this, secret](const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Rest, secret);
        if (!id.ok)
            return;
        const bool anon = id.caller.role == "anon";
        // Holding this shared_ptr keeps the table that t points to alive for the whole request,
        // even if setCatalogue swaps in another catalogue meanwhile.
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
            // This limit (16 MiB) is below the server's payload limit (24 MiB), so a 20 MiB body
            // still gets here and is refused in the REST error shape.
            if (req.body.size() > kMaxRestBody) {
                sendRestError(res, restError(413, "PGRST413", "Payload too large"));
                return;
            }
            // Parsing without exceptions marks bad input as discarded; an empty body counts as bad
            // here too.
            body = json::parse(req.body, nullptr, false);
            if (body.is_discarded()) {
                sendRestError(res, restError(400, "PGRST102", "Empty or invalid json"));
                return;
            }
        }
        std::variant<Statement, RestError> built;
        if (req.method == "GET")
            built = buildRead(*cat, *t, query);
        else if (req.method == "POST")
            built = buildInsert(*cat, *t, query, body, req.body, prefer);
        else if (req.method == "PATCH")
            built = buildUpdate(*cat, *t, query, body, req.body, prefer);
        else
            built = buildDelete(*cat, *t, query, prefer);
        if (auto* e = std::get_if<RestError>(&built)) {
            sendRestError(res, *e);
            return;
        }
        const Statement& st = std::get<Statement>(built);
        std::vector<Param> params(st.params.begin(), st.params.end());
        const bool single = wantsSingleObject(req);
        try {
            auto lease = m_pool.acquire();
            // Declared after the lease, so it is destroyed first: an open transaction ends before
            // the connection goes back to the pool.
            RequestTransaction tx(*lease, id.caller, req.method == "GET");
            auto r = lease->query(st.sql, params);
            if (st.shape == Statement::Shape::Rows) {
                // Rows statements give one row: the JSON array in column 0, the row count in
                // column 1 and the single object in column 2.
                const long long rows = std::atoll(r.text(0, 1).c_str());
                if (single && rows != 1) {
                    sendRestError(res, singleObjectError(rows));
                    return; // the transaction rolls back
                }
                // Committing before the reply is written lets a PgError from the commit still
                // become the answer.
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
    // The pattern must match the whole path and its name takes no slash, so /rest/v1/rpc/f is left
    // to the function route.
    http.Get(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);
    http.Post(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);
    http.Patch(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);
    http.Delete(R"(/rest/v1/([A-Za-z_][A-Za-z0-9_]*))", table);
}

} // namespace veskar::localbase
