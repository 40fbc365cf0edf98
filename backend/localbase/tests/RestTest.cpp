/*
 * Exercises the server's REST and function endpoints over HTTP against a seeded world that the
 * tests in one process share. world() builds it on first use: two signed-in organisations, a
 * published template and two saved pages, one dated and one undated. Table-driven tests hand rows
 * of requests and expected answers to runCases, while the longer tests feed uids from one reply
 * into the next request. The tests write to the same server, so counts are narrowed by filters.
 * SavesAreIdempotentAlsoWhenSentConcurrently saves another page on the shared template, so the
 * tests that expect exactly two pages have to run before it.
 */
#include "LocalbaseClient.h"
#include "Pg.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

using namespace veskar::localbase;
using namespace veskar::localbase::testing;
using nlohmann::json;
using nlohmann::ordered_json;

namespace veskar::localbase::testing {

// Builds the arguments of save_scan_page_with_answers for one page. The same arguments give the
// same body, so calling it again with the same request uid makes a replay, while another firstMark
// makes a conflicting save under that uid. The page must be a valid index into answersByPage, as
// it is not range-checked.
ordered_json saveBody(const PublishedTemplate& t, int page, const std::string& requestUid, const std::string& filePath,
                      const std::string& jos, const json& date, const json& copy, bool firstMark)
{
    ordered_json answers = ordered_json::array();
    bool mark = firstMark;
    for (const auto& uid : t.answersByPage[page]) {
        // Open answers sit in the page's list beside the closed ones, so membership in openAnswers
        // is what tells them apart.
        const bool open = std::find(t.openAnswers.begin(), t.openAnswers.end(), uid) != t.openAnswers.end();
        ordered_json a = ordered_json::object();
        a["answer_uid"] = uid;
        a["x1"] = 10.5;
        a["y1"] = 20;
        a["x2"] = 40.25;
        a["y2"] = 50;
        // An open answer has no box to mark and carries JSON null; a closed one gets the
        // alternating boolean.
        a["is_mark"] = open ? ordered_json(nullptr) : ordered_json(mark);
        answers.push_back(a);
        // The flip also happens after an open answer, so a mark depends on position alone: with
        // firstMark true, indexes 0, 1 and 2 get true, false, true, and with firstMark false each
        // of these is inverted.
        mark = !mark;
    }
    ordered_json body = ordered_json::object();
    body["p_save_request_uid"] = requestUid;
    body["p_page_index"] = page;
    // The trip through text turns a plain json value into an ordered one: null stays JSON null and
    // a string stays a string. The completion date below goes the same way.
    body["p_survey_copy_uid"] = ordered_json::parse(copy.dump());
    body["p_jos"] = jos;
    body["p_template_short_uid"] = t.shortUid;
    body["p_file_path"] = filePath;
    body["p_answers"] = answers;
    body["p_completion_date"] = ordered_json::parse(date.dump());
    return body;
}

// Returns the shared world, or null when no fixture server runs. The static once_flag lets one
// caller seed while others wait. A seeding that throws leaves the flag open, so the next call
// tries again from the start.
World* world()
{
    static std::once_flag once;
    static std::unique_ptr<World> instance;
    std::call_once(once, [] {
        auto client = LocalbaseClient::fromFixture();
        // A plain return counts as done for call_once, so later calls also get null without
        // looking for the fixture again.
        if (!client)
            return;
        // The world is filled in a local pointer and moved to the static one as the last step, so
        // a throw half way cannot expose a partly seeded world.
        auto w = std::make_unique<World>();
        w->client = *client;
        w->a = w->client.signInA();
        w->b = w->client.signInB();
        // One page with 2 questions of 3 answers gives 6 closed answers, and the open question
        // lands on that same page because it is also the last one.
        w->tmpl = w->client.publish(w->a, 1, 2, 3, true);
        // Both request uids are kept in the world so that a later test can send the dated save
        // again under its original uid.
        w->datedSave = newUuid();
        w->undatedSave = newUuid();
        // The path is kept because an exact replay has to name the same image as the first save.
        w->datedImage = w->client.uploadPageImage(w->a);
        const Reply dated =
            w->client.rpc("save_scan_page_with_answers",
                          saveBody(w->tmpl, 0, w->datedSave, w->datedImage, "A0000002", "2024-05-06T00:00:00.000"),
                          w->a.accessToken);
        // The null completion date gives the page without measurement_at that the null ordering
        // checks need.
        const Reply undated =
            w->client.rpc("save_scan_page_with_answers",
                          saveBody(w->tmpl, 0, w->undatedSave, w->client.uploadPageImage(w->a), "A0000001", nullptr),
                          w->a.accessToken);
        // Throwing stops the seeding before the world is published; gtest's fatal assertions would
        // not stop the caller of this lambda.
        if (dated.status != 200 || undated.status != 200)
            throw std::runtime_error("seeding the test pages failed: " + dated.body + " " + undated.body);
        // The conversion to a string throws when the reply holds no uid, which also ends the
        // seeding.
        w->datedPageUid = dated.json()["uid"];
        instance = std::move(w);
    });
    return instance.get();
}

} // namespace veskar::localbase::testing

namespace {

// One row of a request table: what to send and what must come back. The defaults leave the row
// count unchecked and add no headers.
struct Case
{
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    // False sends the request without a bearer token, so the server sees an anonymous caller.
    bool signedIn;
    int status;
    std::string code; // expected body code, "" when not checked
    int rows = -1;    // expected array length when >= 0
    httplib::Headers extra = {};
};

// Sends the cases strictly in table order, which the write table relies on: it creates a tag,
// collides with it and then deletes it. A wrong status or code is recorded and the loop goes on.
void runCases(World& w, const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.method + " " + c.target);
        httplib::Headers h = w.client.headers(c.signedIn ? w.a.accessToken : std::string());
        // Headers is a multimap, so emplace adds beside the default headers and does not replace
        // one of the same name.
        for (const auto& [k, v] : c.extra)
            h.emplace(k, v);
        const Reply r = w.client.send(c.method, c.target, c.body, h);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.code.empty()) {
            EXPECT_EQ(r.code(), c.code) << r.body;
        }
        if (c.rows >= 0) {
            // json() parses without exceptions, so a body that is not JSON becomes a discarded
            // value and fails the array check below. That check is fatal and ends the whole table,
            // since the size would mean nothing.
            const auto j = r.json();
            ASSERT_TRUE(j.is_array()) << r.body;
            EXPECT_EQ(static_cast<int>(j.size()), c.rows) << r.body;
        }
    }
}

// Asks for one bare object in place of an array. The cases below expect 406 with PGRST116 when the
// result has no row or more than one.
const httplib::Headers kSingle{{"Accept", "application/vnd.pgrst.object+json"}};

} // namespace

// Reads only, apart from the shared seeding. The first part is a table of single requests; the
// rest looks at reply shapes that a status and a row count cannot describe.
TEST(RestTest, ReadsFollowTheGrammarFiltersOrderAndPaging)
{
    VESKAR_NEED_WORLD();
    const std::string s = w->tmpl.shortUid;
    const std::string units = "/rest/v1/JOS?select=short_uid&user_uid=eq." + std::string(kUserA);
    // Other tests add units to A on the same server: count only inside the seeded range.
    const std::string seeded = "&short_uid=gte.A0000001&short_uid=lte.A0000003";
    // The counts rest on three seeded units, A0000001 to A0000003: gt.A0000001 with lte.A0000003
    // leaves 2, and offset=2 with limit=2 leaves 1. An unknown column is expected to carry the
    // database's 42703, while text the grammar rejects carries PGRST100. The last case can do
    // without the seeded range, because any count above one gives 406.
    runCases(
        *w, {
                {"template list", "GET",
                 "/rest/v1/Template?select=uid,short_uid,title,description,created_at,is_activate,survey_type,"
                 "Question(page_index)&order=created_at.desc",
                 "", true, 200, ""},
                {"eq", "GET", units + "&short_uid=eq.A0000002", "", true, 200, "", 1},
                {"neq", "GET", units + "&short_uid=neq.A0000002" + seeded, "", true, 200, "", 2},
                {"gt/lte", "GET", units + "&short_uid=gt.A0000001&short_uid=lte.A0000003", "", true, 200, "", 2},
                {"gte/lt", "GET", units + "&short_uid=gte.A0000001&short_uid=lt.A0000003", "", true, 200, "", 2},
                {"in", "GET", units + "&short_uid=in.(A0000001,A0000003)", "", true, 200, "", 2},
                {"in quoted", "GET", units + "&short_uid=in.(%22A0000001%22,%22A0000009%22)", "", true, 200, "", 1},
                {"in empty", "GET", units + "&short_uid=in.()", "", true, 200, "", 0},
                {"is null", "GET", "/rest/v1/ScanPage?select=uid&page_index=is.null", "", true, 200, "", 0},
                {"is true", "GET", "/rest/v1/Template?select=uid&is_activate=is.true&short_uid=eq." + s, "", true, 200,
                 "", 1},
                {"limit/offset", "GET", units + seeded + "&order=short_uid.asc&limit=2&offset=2", "", true, 200, "", 1},
                {"star", "GET", "/rest/v1/JOS?select=*&short_uid=eq.A0000001", "", true, 200, "", 1},
                {"unknown column", "GET", "/rest/v1/Template?select=nosuch", "", true, 400, "42703"},
                {"unknown filter column", "GET", "/rest/v1/Template?nosuch=eq.1", "", true, 400, "42703"},
                {"unknown order column", "GET", "/rest/v1/Template?order=nosuch.desc", "", true, 400, "42703"},
                {"unknown parameter", "GET", "/rest/v1/Template?foo=bar", "", true, 400, "PGRST100"},
                {"dotted filter", "GET", "/rest/v1/Template?Question.page_index=eq.1", "", true, 400, "PGRST100"},
                {"broken select", "GET", "/rest/v1/Template?select=uid,Question(page_index", "", true, 400, "PGRST100"},
                {"malformed uuid", "GET", "/rest/v1/Template?uid=eq.not-a-uuid", "", true, 400, "22P02"},
                {"NUL inside a value", "GET", units + "&short_uid=eq.A0000001%00x", "", true, 400, "22021"},
                {"unknown table", "GET", "/rest/v1/Nope", "", true, 404, "42P01"},
                {"internal table", "GET", "/rest/v1/TemplateShortUid", "", true, 404, "42P01"},
                {"embed without key", "GET", "/rest/v1/Template?select=uid,JOS(uid)", "", true, 400, "PGRST200"},
                {"anon read", "GET", "/rest/v1/Template?select=uid", "", false, 401, "42501"},
                {"single one row", "GET", "/rest/v1/Template?select=qr_placements&short_uid=eq." + s, "", true, 200, "",
                 -1, kSingle},
                {"single no row", "GET", "/rest/v1/Template?select=qr_placements&short_uid=eq.ZZZZZZ", "", true, 406,
                 "PGRST116", -1, kSingle},
                {"single two rows", "GET", units, "", true, 406, "PGRST116", -1, kSingle},
            });

    // Nested embeds with aliases, arrays ordered by key, and the single-object shape.
    const Reply f7 =
        w->client.get("/rest/v1/Template?select=short_uid,uid,survey_type,questions:Question(*,answers:Answer(*))"
                      "&short_uid=eq."
                          + urlEncode(s),
                      w->a.accessToken);
    ASSERT_EQ(f7.status, 200) << f7.body;
    const auto rows = f7.json();
    ASSERT_EQ(rows.size(), 1u);
    // Two closed questions and the open one make three.
    ASSERT_EQ(rows[0]["questions"].size(), 3u);
    // Finding this column shows that the star inside a nested, aliased embed expands to real
    // columns.
    EXPECT_EQ(rows[0]["questions"][0]["answers"][0].count("assigned_value"), 1u);
    std::vector<std::string> questionUids;
    for (const auto& q : rows[0]["questions"])
        questionUids.push_back(q["uid"]);
    // The request names no order for the embedded rows, so this pins the default order by key.
    // Comparing as text works because lower-case uuids of equal length sort the same way as their
    // bytes.
    EXPECT_TRUE(std::is_sorted(questionUids.begin(), questionUids.end()));

    // The reply is compared as raw text, which fixes the compact spacing and the missing array
    // brackets as well as the value.
    const Reply single =
        w->client.get("/rest/v1/User?select=name&uid=eq." + std::string(kUserA), w->a.accessToken, kSingle);
    EXPECT_EQ(single.body, R"({"name":"Szpital Testowy A"})");
    // Without a filter this matches several units, so the single-object request fails and details
    // tells how many. Only the start of the text is compared, because other tests may add units
    // and change the number.
    const Reply detail = w->client.get("/rest/v1/JOS?select=*", w->a.accessToken, kSingle);
    EXPECT_EQ(detail.json()["details"].get<std::string>().rfind("The result contains ", 0), 0u) << detail.body;

    // Order with nulls first and last over the dated and the undated page.
    for (const char* nulls : {"nullsfirst", "nullslast"}) {
        SCOPED_TRACE(nulls);
        const Reply r =
            w->client.get("/rest/v1/ScanPage?select=template_short_uid,measurement_at&template_short_uid=eq." + s
                              + "&order=measurement_at.asc." + nulls,
                          w->a.accessToken);
        const auto pages = r.json();
        ASSERT_EQ(pages.size(), 2u) << r.body;
        // The sort is ascending in both rounds, so only the undated page changes place: index 0
        // with nullsfirst, index 1 with nullslast.
        const bool first = std::string(nulls) == "nullsfirst";
        EXPECT_TRUE(pages[first ? 0 : 1]["measurement_at"].is_null());
        // The date was sent with a .000 fraction and comes back without it.
        EXPECT_EQ(pages[first ? 1 : 0]["measurement_at"], "2024-05-06T00:00:00");
    }
}

// The table is a sequence: the tag made by the first case causes the duplicate key in the second,
// and is gone by the time the last case deletes it again. Moving those rows changes their expected
// status.
TEST(RestTest, WritesAndFunctionsAnswerWithTheDocumentedStatusAndCode)
{
    VESKAR_NEED_WORLD();
    // A fresh uid keeps the first insert from colliding with a tag left by an earlier run on the
    // same server.
    const std::string tagUid = newUuid();
    const std::string tagBody = json{{"uid", tagUid}, {"name", "Pochwała"}, {"owner_uid", kUserA}}.dump();
    const httplib::Headers minimal{{"Prefer", "return=minimal"}};
    // Some rows show which check comes first or how wide it is. The unknown column case also sends
    // uid "x", no valid uuid, yet must fail on the column name. The duplicate unit has outer
    // spaces and mixed case and must still clash. A refused right is 403 for a signed-in user but
    // 401 for an anonymous one, both with 42501. Deleting a tag already gone is still 204.
    runCases(*w,
             {
                 {"create tag", "POST", "/rest/v1/AnswerTag", tagBody, true, 201, "", -1, minimal},
                 {"duplicate key", "POST", "/rest/v1/AnswerTag", tagBody, true, 409, "23505", -1, minimal},
                 {"unknown body column", "POST", "/rest/v1/AnswerTag", R"({"uid":"x","colour":"red"})", true, 400,
                  "PGRST204"},
                 {"invalid json", "POST", "/rest/v1/AnswerTag", "{\"uid\":", true, 400, "PGRST102"},
                 {"delete without filter", "DELETE", "/rest/v1/AnswerTag", "", true, 400, "21000"},
                 {"patch without filter", "PATCH", "/rest/v1/User", R"({"name":"x"})", true, 400, "21000"},
                 {"check violation", "PATCH", "/rest/v1/User?uid=eq." + std::string(kUserA),
                  json{{"name", std::string(301, 'x')}}.dump(), true, 400, "23514"},
                 {"unknown function", "POST", "/rest/v1/rpc/no_such_function", "{}", true, 404, "PGRST202"},
                 {"extra rpc key", "POST", "/rest/v1/rpc/get_next_short_uid", R"({"p_x":1})", true, 404, "PGRST202"},
                 {"missing rpc key", "POST", "/rest/v1/rpc/insert_jos", R"({"p_name":"x"})", true, 404, "PGRST202"},
                 {"duplicate unit", "POST", "/rest/v1/rpc/insert_jos",
                  json{{"p_user_uid", kUserA}, {"p_name", "  IZBA przyjęć "}}.dump(), true, 400, "P0001"},
                 {"unit for someone else", "POST", "/rest/v1/rpc/insert_jos",
                  json{{"p_user_uid", kUserB}, {"p_name", "X"}}.dump(), true, 403, "42501"},
                 {"function as anon", "POST", "/rest/v1/rpc/get_next_short_uid", "{}", false, 401, "42501"},
                 {"table function", "POST", "/rest/v1/rpc/get_template_scan_counts_by_year_quarter", "{}", true, 200,
                  ""},
                 {"delete tag", "DELETE", "/rest/v1/AnswerTag?uid=eq." + tagUid, "", true, 204, "", -1, minimal},
                 {"delete nothing", "DELETE", "/rest/v1/AnswerTag?uid=eq." + tagUid, "", true, 204, "", -1, minimal},
             });
    // A function returning a single value answers with the bare JSON value, here a string, not
    // with an array of rows.
    const Reply shortUid = w->client.rpc("get_next_short_uid", json::object(), w->a.accessToken);
    EXPECT_TRUE(shortUid.json().is_string()) << shortUid.body;
}

// Follows one tag through its life on a scanned open answer: create, link twice, read back through
// embeds, unlink, delete. Each step uses the uids of the steps before it.
TEST(RestTest, LabelsFlowThroughInsertUpsertEmbedAndDelete)
{
    VESKAR_NEED_WORLD();
    const std::string open = w->tmpl.openAnswers.at(0);
    // The inner request looks up the question of the open answer, since the published template
    // holds only answer uids. The outer one then reads that question's answers with embeds three
    // levels deep.
    const Reply read =
        w->client.get("/rest/v1/Answer?select=uid,question_uid,AnswerOnScan(uid,x1,y1,x2,y2,scan_page_uid,"
                      "AnswerOnScanTag(AnswerTag(uid,name)),ScanPage(uid,file_path,measurement_at))&question_uid=eq."
                          + w->client.get("/rest/v1/Answer?select=question_uid&uid=eq." + open, w->a.accessToken)
                                .json()[0]["question_uid"]
                                .get<std::string>(),
                      w->a.accessToken);
    ASSERT_EQ(read.status, 200) << read.body;
    const auto answer = read.json().at(0);
    // One entry for each of the two seeded pages, so no further page may have been saved on this
    // template before.
    ASSERT_EQ(answer["AnswerOnScan"].size(), 2u);
    const auto onScan = answer["AnswerOnScan"][0];
    // A scanned answer belongs to one page, so this embed is an object and not an array.
    ASSERT_TRUE(onScan["ScanPage"].is_object());
    const std::string aos = onScan["uid"];

    const std::string tag = newUuid();
    const httplib::Headers minimal{{"Prefer", "return=minimal"}};
    ASSERT_EQ(w->client
                  .post("/rest/v1/AnswerTag", json{{"uid", tag}, {"name", "Skarga"}, {"owner_uid", kUserA}}.dump(),
                        w->a.accessToken, minimal)
                  .status,
              201);
    const httplib::Headers ignore{{"Prefer", "resolution=ignore-duplicates,return=minimal"}};
    const std::string link = json{{"answer_on_scan_uid", aos}, {"tag_uid", tag}}.dump();
    // The second round sends a link that already exists. With ignore-duplicates it must be skipped
    // without an error and still answer 201.
    for (int i = 0; i < 2; ++i) {
        const Reply r = w->client.post("/rest/v1/AnswerOnScanTag?on_conflict=answer_on_scan_uid,tag_uid", link,
                                       w->a.accessToken, ignore);
        EXPECT_EQ(r.status, 201) << r.body;
    }
    const Reply again =
        w->client.get("/rest/v1/AnswerOnScan?select=uid,AnswerOnScanTag(AnswerTag(uid,name))&uid=eq." + aos,
                      w->a.accessToken);
    // Exactly one link after two posts shows that the second insert added nothing. Comparing
    // parsed values keeps key order out of it.
    EXPECT_EQ(again.json()[0]["AnswerOnScanTag"],
              json::parse(R"([{"AnswerTag":{"uid":")" + tag + R"(","name":"Skarga"}}])"));

    // A closed answer cannot be labelled (the policy decides).
    const auto closedRows =
        w->client
            .get("/rest/v1/AnswerOnScan?select=uid,answer_uid&scan_page_uid=eq." + w->datedPageUid, w->a.accessToken)
            .json();
    // Takes the first closed answer of the dated page and stops there; the open one is skipped
    // because labelling it is allowed.
    for (const auto& row : closedRows) {
        if (row["answer_uid"] == open)
            continue;
        const Reply r = w->client.post("/rest/v1/AnswerOnScanTag",
                                       json{{"answer_on_scan_uid", row["uid"]}, {"tag_uid", tag}}.dump(),
                                       w->a.accessToken, minimal);
        EXPECT_EQ(r.status, 403) << r.body;
        break;
    }
    EXPECT_EQ(w->client
                  .del("/rest/v1/AnswerOnScanTag?answer_on_scan_uid=eq." + aos + "&tag_uid=eq." + tag, w->a.accessToken,
                       minimal)
                  .status,
              204);
    // Read as the owner of the tag, so an empty result means that the link is gone and not merely
    // hidden.
    EXPECT_EQ(
        w->client.get("/rest/v1/AnswerOnScanTag?select=tag_uid&tag_uid=eq." + tag, w->a.accessToken).json().size(), 0u);
    EXPECT_EQ(w->client.del("/rest/v1/AnswerTag?uid=eq." + tag, w->a.accessToken, minimal).status, 204);

    // return=representation gives the written rows back.
    const Reply rep =
        w->client.post("/rest/v1/AnswerTag", json{{"uid", newUuid()}, {"name", "X"}, {"owner_uid", kUserA}}.dump(),
                       w->a.accessToken, {{"Prefer", "return=representation"}});
    // Even a single written row comes back inside an array.
    EXPECT_EQ(rep.status, 201);
    EXPECT_EQ(rep.json()[0]["name"], "X");
}

// Uses B's token against rows that belong to A. Reads must come back empty, writes must be refused
// or match nothing, and A's token then confirms that the rows are unchanged.
TEST(RestTest, OrganisationBSeesAndChangesNothingOfA)
{
    VESKAR_NEED_WORLD();
    const std::string s = w->tmpl.shortUid;
    const std::string b = w->b.accessToken;
    const std::string anyAnswer = w->tmpl.answersByPage[0][0];
    const std::string questionUid =
        w->client.get("/rest/v1/Answer?select=question_uid&uid=eq." + anyAnswer, w->a.accessToken)
            .json()[0]["question_uid"];
    // Gives A a tag of its own, so that the read, delete and read-back steps below have a known
    // row to aim at.
    const std::string tagA = newUuid();
    ASSERT_EQ(w->client
                  .post("/rest/v1/AnswerTag", json{{"uid", tagA}, {"name", "Pochwała"}, {"owner_uid", kUserA}}.dump(),
                        w->a.accessToken)
                  .status,
              201);

    struct Read
    {
        std::string target;
    };
    const Read reads[] = {
        {"/rest/v1/Template?select=uid,Question(page_index)&short_uid=eq." + s},
        {"/rest/v1/Template?select=file_path&uid=eq." + w->tmpl.uid},
        {"/rest/v1/User?select=name&uid=eq." + std::string(kUserA)},
        {"/rest/v1/JOS?select=*&user_uid=eq." + std::string(kUserA)},
        {"/rest/v1/Question?select=uid&template_uid=eq." + w->tmpl.uid},
        {"/rest/v1/Answer?select=uid,question_uid,AnswerOnScan(uid)&question_uid=eq." + questionUid},
        {"/rest/v1/ScanPage?select=template_short_uid,measurement_at&template_short_uid=eq." + s},
        {"/rest/v1/AnswerOnScan?select=uid&scan_page_uid=eq." + w->datedPageUid},
        {"/rest/v1/AnswerTag?select=uid,name&owner_uid=eq." + std::string(kUserA)},
        {"/rest/v1/AnswerOnScanTag?select=tag_uid&tag_uid=eq." + tagA},
    };
    // Hidden rows are expected as 200 with an empty array, not as an error, so B cannot tell a
    // hidden row from one that does not exist.
    for (const auto& r : reads) {
        SCOPED_TRACE(r.target);
        const Reply reply = w->client.get(r.target, b);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, "[]");
    }

    // Writes to A's rows are refused or touch nothing.
    EXPECT_EQ(w->client.patch("/rest/v1/User?uid=eq." + std::string(kUserA), R"({"name":"Przejęty"})", b).status, 204);
    // A delete that matches no visible row is also 204, so the status proves nothing by itself;
    // the reads with A's token below do.
    EXPECT_EQ(w->client.del("/rest/v1/AnswerTag?uid=eq." + tagA, b).status, 204);
    EXPECT_EQ(w->client
                  .post("/rest/v1/AnswerTag", json{{"uid", newUuid()}, {"name", "x"}, {"owner_uid", kUserA}}.dump(), b)
                  .status,
              403);
    const Reply name =
        w->client.get("/rest/v1/User?select=name&uid=eq." + std::string(kUserA), w->a.accessToken, kSingle);
    EXPECT_EQ(name.json()["name"], "Szpital Testowy A");
    EXPECT_EQ(w->client.get("/rest/v1/AnswerTag?select=uid&uid=eq." + tagA, w->a.accessToken).json().size(), 1u);

    // One function call made as B. An empty code means that the call is allowed and must return an
    // empty array.
    struct Call
    {
        std::string function;
        json body;
        int status;
        std::string code;
    };
    // The second save repeats A's dated save with the same request uid, image, unit and date. It
    // must be refused as well, so the replay path may not hand A's stored page to another
    // organisation.
    const Call calls[] = {
        {"save_scan_page_with_answers",
         saveBody(w->tmpl, 0, newUuid(), "templates_copies/" + w->b.userId + "/" + newUuid() + ".png", "B0000001",
                  nullptr),
         403, "42501"},
        {"save_scan_page_with_answers",
         saveBody(w->tmpl, 0, w->datedSave, w->datedImage, "A0000002", "2024-05-06T00:00:00.000"), 403, "42501"},
        {"correct_scan_answer",
         json{{"p_save_request_uid", w->datedSave},
              {"p_answer_uid", anyAnswer},
              {"p_is_mark", true},
              {"p_restore_original", false}},
         403, "42501"},
        {"get_survey_export_manifest",
         json{{"p_template_uid", w->tmpl.uid}, {"p_date_start", nullptr}, {"p_date_end_exclusive", nullptr}}, 403,
         "42501"},
        {"get_survey_export_page_answers", json{{"p_template_uid", w->tmpl.uid}, {"p_page_uids", {w->datedPageUid}}},
         403, "42501"},
        {"create_linked_print_batch",
         json{{"p_batch_uid", newUuid()}, {"p_template_short_uid", s}, {"p_copies_count", 1}}, 403, "42501"},
        {"list_jos_for_template", json{{"p_template_short_uid", s}}, 200, ""},
        {"get_answer_marks_by_period",
         json{{"p_question_uid", questionUid},
              {"p_smoothing_type", "Q"},
              {"p_jos_short_uids", nullptr},
              {"p_date_start", nullptr},
              {"p_date_end", nullptr}},
         200, ""},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.function);
        const Reply r = w->client.rpc(c.function, c.body, b);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.code.empty()) {
            EXPECT_EQ(r.code(), c.code) << r.body;
        } else {
            EXPECT_EQ(r.body, "[]");
        }
    }
    // B's own tag on A's answer, and a publish under A's reserved short uid.
    const std::string tagB = newUuid();
    ASSERT_EQ(
        w->client.post("/rest/v1/AnswerTag", json{{"uid", tagB}, {"name", "Pochwała"}, {"owner_uid", kUserB}}.dump(), b)
            .status,
        201);
    // Read with A's token, because B would get an empty list and have no uid to try.
    const auto aos =
        w->client.get("/rest/v1/AnswerOnScan?select=uid&answer_uid=eq." + w->tmpl.openAnswers.at(0), w->a.accessToken)
            .json();
    ASSERT_FALSE(aos.empty());
    // B owns the tag but not the scanned answer, and owning one side of the link is not enough.
    EXPECT_EQ(w->client
                  .post("/rest/v1/AnswerOnScanTag",
                        json{{"answer_on_scan_uid", aos[0]["uid"]}, {"tag_uid", tagB}}.dump(), b)
                  .status,
              403);
    const std::string reserved =
        w->client.rpc("get_next_short_uid", json::object(), w->a.accessToken).json().get<std::string>();
    // The file path lies in B's own folder, so the part of this template that belongs to A is the
    // short uid reserved just above.
    const json takeover = {{"p_template",
                            {{"title", "Cudza"},
                             {"description", ""},
                             {"short_uid", reserved},
                             {"is_activate", true},
                             {"file_path", "templates/" + w->b.userId + "/" + reserved + "/template.pdf"},
                             {"survey_type", "standard"},
                             {"qr_placements", json::array()}}},
                           {"p_questions", json::array()}};
    // The function reports this refusal inside its result, so the HTTP status stays 200 and
    // success has to be read.
    const Reply publish = w->client.rpc("insert_template_complete", takeover, b, kSingle);
    EXPECT_EQ(publish.status, 200) << publish.body;
    // The default of true makes a reply without the success key fail here.
    EXPECT_EQ(publish.json().value("success", true), false) << publish.body;
    // The upload is refused too, although the folder carries B's user id, because the short uid in
    // the path is reserved by A.
    EXPECT_EQ(w->client
                  .post("/storage/v1/object/TemplateFile/templates/" + w->b.userId + "/" + reserved + "/template.pdf",
                        "%PDF", b, {{"Content-Type", "application/pdf"}})
                  .status,
              403);

    // B may have counts of its own, so the test only looks for A's template uid in the text.
    const Reply counts = w->client.rpc("get_template_scan_counts_by_year_quarter", json::object(), b);
    EXPECT_EQ(counts.body.find(w->tmpl.uid), std::string::npos);
}

// A save is identified by its request uid. Equal content under the same uid returns the first
// result, in parallel or later, and different content is an error.
TEST(RestTest, SavesAreIdempotentAlsoWhenSentConcurrently)
{
    VESKAR_NEED_WORLD();
    const std::string request = newUuid();
    const std::string image = w->client.uploadPageImage(w->a);
    const auto body = saveBody(w->tmpl, 0, request, image, "A0000003", "2024-07-01T00:00:00.000");
    std::vector<std::future<Reply>> replies;
    // launch::async gives each request its own thread. They share the body by reference, which
    // works because nobody changes it and every future is collected before the test goes on.
    for (int i = 0; i < 4; ++i)
        replies.push_back(std::async(std::launch::async, [&] {
            return w->client.rpc("save_scan_page_with_answers", body, w->a.accessToken);
        }));
    std::set<std::string> bodies;
    for (auto& f : replies) {
        const Reply r = f.get();
        EXPECT_EQ(r.status, 200) << r.body;
        bodies.insert(r.body);
    }
    // A set keeps equal strings once, so size 1 means that all four replies were identical,
    // including the page uid.
    EXPECT_EQ(bodies.size(), 1u);
    EXPECT_EQ(json::parse(*bodies.begin())["file_path"], image);

    // The same request with its answers in another order is still a replay; other marks are not.
    auto reordered = body;
    // Each answer keeps its own uid and mark; only the order in the array changes.
    std::reverse(reordered["p_answers"].begin(), reordered["p_answers"].end());
    EXPECT_EQ(w->client.rpc("save_scan_page_with_answers", reordered, w->a.accessToken).body, *bodies.begin());
    // firstMark false inverts the closed marks while uid, image, unit and date stay the same, so
    // the marks alone cause the conflict.
    const auto changed = saveBody(w->tmpl, 0, request, image, "A0000003", "2024-07-01T00:00:00.000", nullptr, false);
    const Reply cs004 = w->client.rpc("save_scan_page_with_answers", changed, w->a.accessToken);
    EXPECT_EQ(cs004.status, 400);
    EXPECT_EQ(cs004.code(), "CS004");
    // Six requests went out under this uid, four in parallel, one reordered and one changed, and
    // together they must leave one page.
    EXPECT_EQ(
        w->client.get("/rest/v1/ScanPage?select=uid&file_path=eq." + urlEncode(image), w->a.accessToken).json().size(),
        1u);
}

// The server has to follow changes to the database's functions while it runs: a function made a
// moment ago is callable, and once dropped it gives the same 404 as one that never existed.
TEST(RestTest, DroppedFunctionIsNoLongerFound)
{
    VESKAR_NEED_WORLD();
    // A direct connection as the owner, since creating and dropping functions is not done through
    // the REST interface here.
    PgConnection owner(w->client.database);
    // CREATE OR REPLACE copes with a probe left by a run that ended before the drop. Execution is
    // taken from PUBLIC and granted to authenticated, the role of signed-in users.
    owner.exec("CREATE OR REPLACE FUNCTION public.localbase_probe(p_value integer) RETURNS integer LANGUAGE sql AS "
               "'SELECT p_value + 1'; REVOKE EXECUTE ON FUNCTION public.localbase_probe(integer) FROM PUBLIC; "
               "GRANT EXECUTE ON FUNCTION public.localbase_probe(integer) TO authenticated");
    const Reply before = w->client.rpc("localbase_probe", json{{"p_value", 41}}, w->a.accessToken);
    owner.exec("DROP FUNCTION public.localbase_probe(integer)");
    const Reply after = w->client.rpc("localbase_probe", json{{"p_value", 41}}, w->a.accessToken);
    EXPECT_EQ(before.status, 200);
    // 41 + 1, returned as a bare number.
    EXPECT_EQ(before.body, "42");
    EXPECT_EQ(after.status, 404);
    EXPECT_EQ(after.code(), "PGRST202");
}
