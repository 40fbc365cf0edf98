/*
 * Runs SQL against PostgreSQL over libpq for the tests and builds the rows and JSON payloads they
 * feed to the database functions. Statements pass through Db, which turns a libpq result into a
 * Result: SQL errors come back as its sqlstate, while a failed connection, session setup or send
 * throws. rpcSql turns a function name and JSON arguments into one statement, which the rpc
 * overloads run either in a transaction of its own as a user or on a connection the caller
 * controls. A transaction opened with beginAs stays open until the caller ends it, whereas asUser
 * ends its own.
 */
#include "SqlTestSupport.h"

#include <map>
#include <memory>
#include <random>
#include <stdexcept>

namespace veskar::sqltest {

std::string Result::text(size_t r, size_t c) const
{
    // A failed statement has no rows, so its SQL error is reported first; otherwise it would show
    // up as a missing cell.
    if (!ok())
        throw std::runtime_error("statement failed: " + sqlstate + " " + message);
    if (r >= rows.size() || c >= rows[r].size())
        throw std::runtime_error("no such cell");
    // SQL NULL and a stored text "<null>" look alike here. Result::json() throws on a NULL cell,
    // because this text is not valid JSON.
    return rows[r][c].value_or("<null>");
}

Db::Db(const std::string& conninfo)
    : conn_(PQconnectdb(conninfo.c_str()))
{
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it. The
        // destructor does not run when a constructor throws, hence the release here.
        const std::string error = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("connection failed: " + error);
    }
    // By default libpq prints server notices to stderr; this empty processor drops them.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

Db::~Db()
{
    if (conn_)
        PQfinish(conn_);
}

namespace {

// Takes ownership of res and clears it, so callers must not touch the result afterwards. Rows and
// error texts are copied out before that.
Result collect(PGresult* res)
{
    Result out;
    const auto status = PQresultStatus(res);
    // A command without a row set has zero tuples, so the loop adds nothing and both statuses
    // share one path.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        for (int r = 0; r < PQntuples(res); ++r) {
            std::vector<std::optional<std::string>> row;
            for (int c = 0; c < PQnfields(res); ++c) {
                // PQgetvalue gives an empty string for NULL, so only PQgetisnull keeps NULL apart
                // from ''.
                if (PQgetisnull(res, r, c))
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(PQgetvalue(res, r, c));
            }
            out.rows.push_back(std::move(row));
        }
        const char* tuples = PQcmdTuples(res);
        // Commands such as BEGIN have an empty count, on which std::stol would throw.
        out.affected = (tuples && *tuples) ? std::stol(tuples) : 0;
    } else {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        const char* message = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
        // Errors that libpq raises itself, such as a lost connection, carry no SQLSTATE. The
        // placeholder keeps the field non-empty, since ok() looks at nothing else.
        out.sqlstate = state ? state : "?????";
        out.message = message ? message : PQresultErrorMessage(res);
    }
    PQclear(res);
    return out;
}

// The pointers borrow from params, which must outlive the libpq call. A nullopt becomes a null
// pointer, which libpq sends as SQL NULL.
std::vector<const char*> pointers(const Params& params)
{
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    return values;
}

} // namespace

Result Db::exec(const std::string& sql, const Params& params)
{
    // Without parameters the simple protocol is used, which accepts several statements in one
    // string and returns the last result. The parameter form takes a single statement.
    if (params.empty())
        return collect(PQexec(conn_, sql.c_str()));
    const auto values = pointers(params);
    // No types are given, so the server infers them from the statement. The final 0 asks for text
    // results, which collect relies on.
    return collect(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                nullptr, 0));
}

void Db::beginAs(const std::string& user)
{
    // The settings below are local to a transaction, so it has to be open before they are made.
    const auto begin = exec("BEGIN");
    if (!begin.ok())
        throw std::runtime_error("BEGIN failed: " + begin.message);
    const std::string role = user.empty() ? "anon" : "authenticated";
    // The anonymous caller gets a role claim but no sub claim.
    Json claims = {{"role", role}};
    if (!user.empty())
        claims["sub"] = user;
    // The third argument true limits each setting to this transaction, so COMMIT or ROLLBACK also
    // drops the role and the claims. set_config accepts bound parameters, which SET LOCAL does
    // not.
    const auto set = exec("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                          "set_config('request.jwt.claim.sub', $3, true)",
                          {role, claims.dump(), user});
    if (!set.ok())
        throw std::runtime_error("claims failed: " + set.message);
}

Result Db::asUser(const std::string& user, const std::string& sql, const Params& params)
{
    beginAs(user);
    auto result = exec(sql, params);
    // An error leaves the transaction aborted, and ROLLBACK makes the connection usable again. The
    // returned Result is that of the statement, not of this command.
    exec(result.ok() ? "COMMIT" : "ROLLBACK");
    return result;
}

void Db::send(const std::string& sql, const Params& params)
{
    // A local array is enough, because libpq copies the values into its output buffer during the
    // call.
    const auto values = pointers(params);
    // Zero means the statement was not dispatched. Errors of the SQL itself appear later, in
    // receive().
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0)) {
        throw std::runtime_error(std::string("send failed: ") + PQerrorMessage(conn_));
    }
}

Result Db::receive()
{
    Result out;
    bool first = true;
    // Blocks until the server answers. libpq accepts no new command until PQgetResult has returned
    // null, so later results are fetched and freed although only the first is kept.
    while (PGresult* res = PQgetResult(conn_)) {
        if (first)
            out = collect(res);
        else
            PQclear(res);
        first = false;
    }
    return out;
}

std::string newUuid()
{
    // One generator per thread, seeded once, so threads share no state.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> nibble(0, 15);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        int v = nibble(rng);
        // The 13th digit is the version, fixed at 4 for a random UUID.
        if (i == 12)
            v = 4;
        // The 17th digit carries the variant: its top bits become 10, leaving 8, 9, a or b. A draw
        // of 13 gives 8 | 1 = 9.
        if (i == 16)
            v = 8 | (v & 3);
        s += hex[v];
        // Dashes after digits 8, 12, 16 and 20 give the 8-4-4-4-12 form.
        if (i == 7 || i == 11 || i == 15 || i == 19)
            s += '-';
    }
    return s;
}

std::string newUser()
{
    const auto id = newUuid();
    // The id within the email keeps addresses distinct between accounts. Cost 4 is the lowest that
    // bcrypt salts allow, which keeps creating many users quick.
    const auto r =
        owner().exec("INSERT INTO auth.users (id, email, encrypted_password) VALUES ($1, $2, extensions.crypt('pw', "
                     "extensions.gen_salt('bf', 4)))",
                     {id, "user-" + id + "@test.test"});
    if (!r.ok())
        throw std::runtime_error("newUser: " + r.message);
    return id;
}

std::string rpcSql(const std::string& function, const Json& args, Params& params)
{
    // Parameter names and types from the catalogue, like the gateway's lookup.
    static std::map<std::string, std::pair<std::map<std::string, std::string>, bool>> cache;
    // A signature is looked up once per process, so one that changes later in the run keeps its
    // old entry.
    auto found = cache.find(function);
    if (found == cache.end()) {
        // The slice keeps the names of the first pronargs parameters, and unnest pairs them with
        // the input types by position.
        const auto r = owner().exec(
            "SELECT a.name, a.type, p.proretset FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace, "
            "LATERAL unnest(p.proargnames[1:p.pronargs], "
            "  ARRAY(SELECT format_type(t, NULL) FROM unnest(p.proargtypes) t)) AS a(name, type) "
            "WHERE n.nspname = 'public' AND p.proname = $1",
            {function});
        std::map<std::string, std::string> types;
        bool setof = false;
        for (const auto& row : r.rows) {
            types[*row[0]] = *row[1];
            setof = *row[2] == "t";
        }
        // Without parameters the join above yields no rows, so proretset is read on its own. An
        // unknown function also gets here and counts as not set-returning.
        if (r.rows.empty()) { // no parameters
            const auto s =
                owner().exec("SELECT p.proretset FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                             "WHERE n.nspname = 'public' AND p.proname = $1",
                             {function});
            setof = !s.rows.empty() && *s.rows[0][0] == "t";
        }
        found = cache.emplace(function, std::make_pair(types, setof)).first;
    }
    const auto& [types, setof] = found->second;
    std::string record, call;
    for (const auto& [key, value] : args.items()) {
        // An argument name the function lacks throws std::out_of_range. Arguments left out of the
        // JSON are left out of the call, so SQL defaults apply.
        const auto type = types.at(key);
        // For a text parameter p_name this adds "p_name" text to the record and "p_name" =>
        // _a."p_name" to the call.
        record += (record.empty() ? "" : ", ") + ("\"" + key + "\" " + type);
        call += (call.empty() ? "" : ", ") + ("\"" + key + "\" => _a.\"" + key + "\"");
    }
    // The whole object travels as $1, however many arguments it holds.
    params = {args.dump()};
    const std::string fn = "public.\"" + function + "\"(" + call + ")";
    const std::string from = record.empty() ? "" : " FROM json_to_record($1::json) AS _a(" + record + ")";
    // Both forms return one row with one JSON cell, which Result::json() reads by default. A set
    // becomes an array, [] when empty.
    if (setof) {
        return "SELECT coalesce(json_agg(_r), '[]') FROM (SELECT _r.* FROM "
               + (record.empty() ? fn + " _r" : "json_to_record($1::json) AS _a(" + record + "), LATERAL " + fn + " _r")
               + ") _r" + (record.empty() ? " WHERE $1::text IS NOT NULL" : "");
    }
    // Without arguments nothing else would mention $1, and the server rejects a bound value the
    // statement does not use. The always true condition uses it: SELECT
    // to_json(public."get_next_short_uid"()) WHERE $1::text IS NOT NULL.
    return "SELECT to_json(" + fn + ")" + (record.empty() ? " WHERE $1::text IS NOT NULL" : from);
}

Result rpc(Db& db, const std::string& function, const Json& args, bool)
{
    Params params;
    const auto sql = rpcSql(function, args, params);
    // Runs under whatever role and transaction db has at the moment; nothing is begun or committed
    // here.
    return db.exec(sql, params);
}

Result rpc(const std::string& user, const std::string& function, const Json& args)
{
    Params params;
    const auto sql = rpcSql(function, args, params);
    return gateway().asUser(user, sql, params);
}

void putObject(const std::string& bucket, const std::string& name)
{
    // Registering the same name twice succeeds and leaves the first row as it was.
    const auto r = owner().exec("INSERT INTO storage.objects (bucket_id, name, metadata) VALUES ($1, $2, '{}') "
                                "ON CONFLICT (bucket_id, name) DO NOTHING",
                                {bucket, name});
    if (!r.ok())
        throw std::runtime_error("putObject: " + r.message);
}

Json questionsPayload(int pages, int answers)
{
    Json questions = Json::array();
    // Numbers run from 0 across all pages. Two pages with three answers give questions 0, 1 and 2
    // with 3 + 2 + 1 answers.
    int number = 0;
    for (int page = 0; page < pages; ++page) {
        Json scale = Json::array();
        const bool first = page == 0;
        for (int a = 1; a <= (first ? answers : 2); ++a) {
            // The scale is worth 1 up to answers, while 2 - a makes "Tak" 1 and "Nie" 0. Boxes are
            // 50 wide and start 100 apart, so they do not overlap.
            scale.push_back({{"content", first ? std::to_string(a) : (a == 1 ? "Tak" : "Nie")},
                             {"assigned_value", first ? a : 2 - a},
                             {"answer_number", a},
                             {"x1", 100.0 * a},
                             {"y1", 200.5},
                             {"x2", 100.0 * a + 50},
                             {"y2", 250.5}});
        }
        questions.push_back({{"content", first ? "Jak ocenia Pan/Pani opiekę?" : "Czy poleciłby Pan/Pani?"},
                             {"page_index", page},
                             {"question_number", number++},
                             {"type", first ? "multiNumeric" : "multiLabelWithCode"},
                             {"answers", scale}});
    }
    // With a single page the open question shares page 0 with the scale. Its box starts at y 1000,
    // below the other boxes, and it carries no value.
    questions.push_back({{"content", "Uwagi"},
                         {"page_index", pages - 1},
                         {"question_number", number++},
                         {"type", "openAnswer"},
                         {"answers", Json::array({{{"content", "OPEN-QUESTION"},
                                                   {"assigned_value", nullptr},
                                                   {"answer_number", 1},
                                                   {"x1", 100},
                                                   {"y1", 1000},
                                                   {"x2", 2000},
                                                   {"y2", 1400}}})}});
    return questions;
}

Json templatePayload(const std::string& user, const std::string& shortUid, const std::string& type, int pages, int)
{
    Json placements = Json::array();
    for (int p = 0; p < pages; ++p) {
        // One placement per page, in page order. It ends at 180.5 + 20 = 200.5 mm, within the 210
        // mm width.
        placements.push_back({{"page_index", p},
                              {"page_width_mm", 210},
                              {"page_height_mm", 297},
                              {"left_mm", 180.5},
                              {"top_mm", 10},
                              {"width_mm", 20},
                              {"height_mm", 20}});
    }
    return {{"title", "Ankieta <b>testowa</b>"},
            {"description", ""},
            {"short_uid", shortUid},
            {"is_activate", true},
            {"file_path", "templates/" + user + "/" + shortUid + "/template.pdf"},
            {"survey_type", type},
            {"qr_placements", placements}};
}

TemplateFixture publishTemplate(const std::string& user, const std::string& type, int pages, bool active)
{
    // The order matters: insert_template_complete refuses a short uid that the user has not
    // reserved and a PDF without a storage row.
    const auto shortUid = rpc(user, "get_next_short_uid", Json::object()).json().get<std::string>();
    putObject("TemplateFile", "templates/" + user + "/" + shortUid + "/template.pdf");
    auto payload = templatePayload(user, shortUid, type, pages);
    payload["is_activate"] = active;
    const auto reply =
        rpc(user, "insert_template_complete", {{"p_template", payload}, {"p_questions", questionsPayload(pages)}});
    const auto body = reply.json();
    // Refusals arrive in the body of a successful statement, so this flag has to be read as well.
    // A raised SQL error already throws in json().
    if (!body.at("success").get<bool>())
        throw std::runtime_error("publish failed: " + body.dump());
    TemplateFixture t;
    t.uid = body.at("template_uid").get<std::string>();
    t.shortUid = shortUid;
    // Sized beforehand because the loop below indexes it by page_index.
    t.answersByPage.resize(pages);
    const auto rows = owner().exec(
        "SELECT q.uid, q.page_index, a.uid, q.type FROM \"Question\" q JOIN \"Answer\" a ON a.question_uid = q.uid "
        "WHERE q.template_uid = $1 ORDER BY q.question_number, a.answer_number",
        {t.uid});
    for (const auto& row : rows.rows) {
        // Rows are sorted by question, so a changed uid starts a new group. Two pages give groups
        // of 3, 2 and 1 answers by question, but 3 and 3 by page.
        if (t.questionUids.empty() || t.questionUids.back() != *row[0]) {
            t.questionUids.push_back(*row[0]);
            t.answersByQuestion.emplace_back();
        }
        t.answersByQuestion.back().push_back(*row[2]);
        t.answersByPage[std::stoi(*row[1])].push_back(*row[2]);
        if (*row[3] == "openAnswer")
            t.openAnswerUid = *row[2];
    }
    return t;
}

std::string newJos(const std::string& user, const std::string& name)
{
    const auto r = rpc(user, "insert_jos", {{"p_user_uid", user}, {"p_name", name}});
    // The function returns a set, hence an array. A failed call throws in json().
    return r.json().at(0).at("short_uid").get<std::string>();
}

std::string newPageImage(const std::string& user)
{
    // A random name makes each call register a separate image.
    const auto path = "templates_copies/" + user + "/" + newUuid() + ".png";
    putObject("TemplateFile", path);
    return path;
}

Json answersFor(const std::vector<std::string>& answerUids, const std::vector<Json>& marks)
{
    Json out = Json::array();
    for (size_t i = 0; i < answerUids.size(); ++i) {
        // Each box lies one unit to the right of the previous one, so coordinates tell the answers
        // apart: index 2 spans 12 to 62.
        out.push_back({{"answer_uid", answerUids[i]},
                       {"x1", 10 + i},
                       {"y1", 20.25},
                       {"x2", 60 + i},
                       {"y2", 70.75},
                       {"is_mark", i < marks.size() ? marks[i] : Json(nullptr)}});
    }
    return out;
}

Json saveArgs(const std::string& requestUid, int pageIndex, const Json& copyUid, const std::string& jos,
              const std::string& templateShort, const std::string& filePath, const Json& answers,
              const Json& completionDate)
{
    // The keys must match the SQL parameter names, since rpcSql looks them up. The copy uid and
    // completion date are Json so that a test can pass null.
    return {{"p_save_request_uid", requestUid},
            {"p_page_index", pageIndex},
            {"p_survey_copy_uid", copyUid},
            {"p_jos", jos},
            {"p_template_short_uid", templateShort},
            {"p_file_path", filePath},
            {"p_answers", answers},
            {"p_completion_date", completionDate}};
}

std::vector<std::string> printBatch(const std::string& user, const std::string& templateShort, int copies)
{
    const auto r =
        rpc(user, "create_linked_print_batch",
            {{"p_batch_uid", newUuid()}, {"p_template_short_uid", templateShort}, {"p_copies_count", copies}});
    std::vector<std::string> uids;
    const auto body = r.json();
    for (const auto& c : body.at("copies"))
        uids.push_back(c.at("uid").get<std::string>());
    return uids;
}

} // namespace veskar::sqltest
