/*
 * Tests the database functions that reserve short uids, publish templates, create linked print
 * batches and insert JOS rows, by calling them as different users and comparing replies, SQLSTATEs
 * and stored rows. Larger tests walk a table of cases whose expected outcome stands beside the
 * input. Calls go through rpc, which commits on success, and stored rows are mostly checked over
 * the owner connection. New users keep the counts of one test apart from another's. Tests that
 * open a transaction on a shared connection have to end it before that connection is used for
 * other work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <unistd.h>

#include "SqlTestSupport.h"

using namespace veskar::sqltest;

TEST(ShortUidTest, ReservesDistinctCodesOfTheUnambiguousAlphabetForTheCaller)
{
    const auto user = newUser();
    const std::regex format("^[2-9A-HJ-NP-Z]{6}$");
    std::set<std::string> seen;
    for (int i = 0; i < 40; ++i) {
        const auto r = rpc(user, "get_next_short_uid", Json::object());
        ASSERT_TRUE(r.ok()) << r.message;
        const auto reply = r.json();
        ASSERT_TRUE(reply.is_string()) << reply.dump(); // a JSON string, never a number
        const auto code = reply.get<std::string>();
        EXPECT_TRUE(std::regex_match(code, format)) << code;
        // insert().second is false when the code was already seen, so a repeat fails here.
        EXPECT_TRUE(seen.insert(code).second) << code;
    }
    // The user is new, so the count covers exactly the 40 calls above, each committed in its own
    // transaction.
    EXPECT_EQ(owner().exec("SELECT count(*) FROM app_private.\"TemplateShortUid\" WHERE owner_uid = $1", {user}).text(),
              "40");
}

TEST(ShortUidTest, ExhaustedRetriesRaiseP0001AndStoreNothing)
{
    // Every code of the alphabet already taken for length 6 is impractical; instead let every random
    // draw collide by occupying the registry through a wrapper that makes random_code constant.
    const auto user = newUser();
    // PostgreSQL rolls back function definitions too, so the replaced random_code exists only
    // inside this transaction and other sessions never see it.
    ASSERT_TRUE(owner().exec("BEGIN").ok());
    ASSERT_TRUE(owner()
                    .exec("CREATE OR REPLACE FUNCTION app_private.random_code(n integer) RETURNS text "
                          "LANGUAGE sql AS $$ SELECT 'ZZZZZZ' $$")
                    .ok());
    // Takes the one code the replaced generator can return, so each draw collides.
    ASSERT_TRUE(owner().exec("INSERT INTO app_private.\"TemplateShortUid\" VALUES ('ZZZZZZ', NULL)").ok());
    Params params;
    // The statement is built here and run on the owner connection, because rpc would use the
    // gateway session, where the uncommitted replacement is not visible.
    const auto sql = rpcSql("get_next_short_uid", Json::object(), params);
    // Only the subject is set. beginAs would issue a BEGIN of its own and switch the role.
    ASSERT_TRUE(owner().exec("SELECT set_config('request.jwt.claim.sub', $1, true)", {user}).ok());
    const auto r = owner().exec(sql, params);
    // Comes before the checks, so that the original function is back and the connection usable
    // whatever they find.
    owner().exec("ROLLBACK");
    EXPECT_EQ(r.sqlstate, "P0001");
    EXPECT_EQ(r.message, "could not allocate a template short uid");
}

namespace {

// The inputs of one insert_template_complete call. They are valid as built, and a case then spoils
// one aspect.
struct PublishSetup
{
    std::string user;
    std::string shortUid;
    Json tpl;
    Json questions;
};

PublishSetup freshPublish(const std::string& type = "standard", int pages = 1)
{
    PublishSetup s;
    // A new user per setup means that no template exists yet, which the zero counts below depend
    // on.
    s.user = newUser();
    s.shortUid = rpc(s.user, "get_next_short_uid", Json::object()).json().get<std::string>();
    // The path must equal the file_path built by templatePayload, or the call would be refused for
    // a missing PDF.
    putObject("TemplateFile", "templates/" + s.user + "/" + s.shortUid + "/template.pdf");
    s.tpl = templatePayload(s.user, s.shortUid, type, pages);
    s.questions = questionsPayload(pages);
    return s;
}

} // namespace

TEST(InsertTemplateCompleteTest, RefusesInvalidPayloadsWithAReasonAndStoresNothing)
{
    // The change works on a valid setup, and the reason must then occur in the reply. This ties
    // each refusal to its own rule rather than to some other failure.
    struct Case
    {
        const char* name;
        std::function<void(PublishSetup&)> change;
        const char* reason; // a part of error_message
    };
    // A second account with a real reservation, for the cases where the code or path exists but
    // belongs to someone else.
    const std::string other = newUser();
    const std::string otherShort = rpc(other, "get_next_short_uid", Json::object()).json().get<std::string>();
    // Most cases break one rule by a small step. A left edge of 190.1 plus a width of 20 ends at
    // 210.1 on a page 210 mm wide, and question 1 given number 0 repeats the number of question 0.
    const Case cases[] = {
        {"template not an object", [](PublishSetup& s) { s.tpl = Json::array(); }, "template must be an object"},
        {"no questions", [](PublishSetup& s) { s.questions = Json::array(); }, "non-empty array"},
        {"501 questions",
         [](PublishSetup& s) {
             // All 501 copies also share question number 0, so the expected reason requires the
             // size limit to be checked before duplicate numbers.
             auto q = s.questions[0];
             s.questions = Json::array();
             for (int i = 0; i < 501; ++i)
                 s.questions.push_back(q);
         },
         "at most 500"},
        {"blank title", [](PublishSetup& s) { s.tpl["title"] = " \t"; }, "title"},
        {"title 2001 characters", [](PublishSetup& s) { s.tpl["title"] = std::string(2001, 'x'); },
         "title is too long"},
        {"description null", [](PublishSetup& s) { s.tpl["description"] = nullptr; }, "description"},
        {"is_activate as text", [](PublishSetup& s) { s.tpl["is_activate"] = "true"; }, "is_activate"},
        {"unknown survey type", [](PublishSetup& s) { s.tpl["survey_type"] = "linked"; }, "survey_type"},
        {"short uid never reserved", [](PublishSetup& s) { s.tpl["short_uid"] = "QQQQQQ"; },
         "not reserved by this user"},
        {"short uid of another user",
         [&](PublishSetup& s) {
             // The path is changed along with the code, so the two still agree and only the
             // ownership of the code is wrong.
             s.tpl["short_uid"] = otherShort;
             s.tpl["file_path"] = "templates/" + s.user + "/" + otherShort + "/template.pdf";
         },
         "not reserved by this user"},
        {"file path of another user",
         [&](PublishSetup& s) { s.tpl["file_path"] = "templates/" + other + "/" + s.shortUid + "/template.pdf"; },
         "file_path must be"},
        {"PDF not uploaded",
         [](PublishSetup& s) {
             // Changes the database instead of the payload: freshPublish has already registered
             // the PDF, and its row is removed again.
             owner().exec("DELETE FROM storage.objects WHERE name = $1", {s.tpl["file_path"].get<std::string>()});
         },
         "PDF not uploaded"},
        {"no placements", [](PublishSetup& s) { s.tpl["qr_placements"] = Json::array(); }, "qr_placements"},
        {"placement page index out of order", [](PublishSetup& s) { s.tpl["qr_placements"][0]["page_index"] = 1; },
         "qr_placements"},
        {"placement page index 0.5", [](PublishSetup& s) { s.tpl["qr_placements"][0]["page_index"] = 0.5; },
         "qr_placements"},
        {"placement box leaves the page", [](PublishSetup& s) { s.tpl["qr_placements"][0]["left_mm"] = 190.1; },
         "qr_placements"},
        {"placement width as text", [](PublishSetup& s) { s.tpl["qr_placements"][0]["width_mm"] = "20"; },
         "qr_placements"},
        {"question on a page without placement", [](PublishSetup& s) { s.questions[0]["page_index"] = 1; },
         "page_index"},
        {"question number twice", [](PublishSetup& s) { s.questions[1]["question_number"] = 0; }, "used twice"},
        {"negative question number", [](PublishSetup& s) { s.questions[0]["question_number"] = -1; },
         "question_number"},
        {"unknown question type", [](PublishSetup& s) { s.questions[0]["type"] = "single"; }, "unknown type"},
        {"answers absent", [](PublishSetup& s) { s.questions[0].erase("answers"); }, "1 to 62"},
        {"63 answers",
         [](PublishSetup& s) {
             // The copies are renumbered 1 to 63 without gaps, so only their count breaks a rule.
             auto a = s.questions[0]["answers"][0];
             s.questions[0]["answers"] = Json::array();
             for (int i = 1; i <= 63; ++i) {
                 a["answer_number"] = i;
                 s.questions[0]["answers"].push_back(a);
             }
         },
         "1 to 62"},
        {"answer numbers 1, 2, 2", [](PublishSetup& s) { s.questions[0]["answers"][2]["answer_number"] = 2; },
         "answer numbers"},
        {"answer number 0", [](PublishSetup& s) { s.questions[0]["answers"][0]["answer_number"] = 0; },
         "answer numbers"},
        {"open question with two answers",
         [](PublishSetup& s) {
             // Number 2 continues the sequence correctly, which leaves the second answer itself as
             // the fault.
             auto a = s.questions[1]["answers"][0];
             a["answer_number"] = 2;
             s.questions[1]["answers"].push_back(a);
         },
         "exactly one answer"},
        {"open answer with a value", [](PublishSetup& s) { s.questions[1]["answers"][0]["assigned_value"] = 1; },
         "no value"},
        {"closed answer without value",
         [](PublishSetup& s) { s.questions[0]["answers"][0]["assigned_value"] = nullptr; }, "numeric value"},
        {"closed answer value beyond 1e9",
         [](PublishSetup& s) { s.questions[0]["answers"][0]["assigned_value"] = 2e9; }, "numeric value"},
        {"box with x1 = x2", [](PublishSetup& s) { s.questions[0]["answers"][0]["x2"] = 100.0; }, "answer box"},
        {"box beyond the page width", [](PublishSetup& s) { s.questions[0]["answers"][0]["x2"] = 2481.4; },
         "answer box"},
        {"box beyond the stored range on a very wide page",
         [](PublishSetup& s) {
             // The page is widened along with the box, so that the limit on stored coordinates is
             // reached instead of the page width.
             s.tpl["qr_placements"][0]["page_width_mm"] = 20000.0;
             s.questions[0]["answers"][0]["x2"] = 150000.0;
         },
         "answer box"},
        {"negative box", [](PublishSetup& s) { s.questions[0]["answers"][0]["y1"] = -0.5; }, "answer box"},
        {"box coordinate as text", [](PublishSetup& s) { s.questions[0]["answers"][0]["y2"] = "250"; }, "answer box"},
        {"page without questions",
         [](PublishSetup& s) {
             // The second placement is in order, but all questions stay on page index 0. The
             // message counts pages from 1, so index 1 is reported as page 2.
             s.tpl["qr_placements"].push_back(s.tpl["qr_placements"][0]);
             s.tpl["qr_placements"][1]["page_index"] = 1;
         },
         "page 2 carries no answer fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so neither edits nor stored rows carry over to the next one.
        auto s = freshPublish();
        c.change(s);
        const auto r = rpc(s.user, "insert_template_complete", {{"p_template", s.tpl}, {"p_questions", s.questions}});
        // A refusal is an ordinary reply, not an SQL error, so the statement itself has to
        // succeed.
        ASSERT_TRUE(r.ok()) << r.sqlstate << " " << r.message;
        const auto body = r.json();
        // Compares the whole object, so an extra or missing key fails too. The message is copied
        // from the reply and therefore matches itself here; its type and text are checked
        // separately below.
        EXPECT_EQ(body, Json({{"success", false},
                              {"template_uid", nullptr},
                              {"questions_count", 0},
                              {"answers_count", 0},
                              {"markers_count", 0},
                              {"error_message", body["error_message"]}}));
        ASSERT_TRUE(body["error_message"].is_string());
        EXPECT_NE(body["error_message"].get<std::string>().find(c.reason), std::string::npos) << body["error_message"];
        // The owner connection counts the template rows of this case's user, who had none before
        // the call.
        EXPECT_EQ(owner().exec("SELECT count(*) FROM \"Template\" WHERE owner_uid = $1", {s.user}).text(), "0");
    }
}

TEST(InsertTemplateCompleteTest, PublishesWithOwnerFromTheSessionAndRefusesReuse)
{
    // Two pages, so the label question exists and the payload holds three questions.
    auto s = freshPublish("linkedPages", 2);
    s.tpl["owner_uid"] = newUser(); // ignored: the owner is the caller
    // Integers written as reals by some serialisers are still integers.
    s.questions[1]["page_index"] = 1.0;
    s.questions[1]["question_number"] = 1.0;
    s.questions[1]["answers"][0]["answer_number"] = 1.0;
    s.tpl["qr_placements"][1]["page_index"] = 1.0;
    const auto reply = rpc(s.user, "insert_template_complete", {{"p_template", s.tpl}, {"p_questions", s.questions}});
    ASSERT_TRUE(reply.ok()) << reply.message;
    const auto body = reply.json();
    EXPECT_EQ(body["success"], true);
    // The scale, the label question and the open question. Their answers add up to 3 boxes, 2
    // labels and 1 open field, and each of the two placements counts as a marker.
    EXPECT_EQ(body["questions_count"], 3);
    EXPECT_EQ(body["answers_count"], 3 + 2 + 1);
    EXPECT_EQ(body["markers_count"], 2);
    EXPECT_TRUE(body["error_message"].is_null());
    // Placements are compared as jsonb inside the database, where key order does not matter and
    // 1.0 equals 1. A text comparison could fail on either.
    const auto row =
        owner().exec("SELECT owner_uid, short_uid, file_path, survey_type, is_activate, qr_placements = $2::jsonb, "
                     "       app_private.page_count(uid), title FROM \"Template\" WHERE uid = $1",
                     {body["template_uid"].get<std::string>(), s.tpl["qr_placements"].dump()});
    // The payload named a different owner_uid, so this equality shows that it had no effect.
    EXPECT_EQ(row.text(0, 0), s.user);
    EXPECT_EQ(row.text(0, 1), s.shortUid);
    EXPECT_EQ(row.text(0, 2), "templates/" + s.user + "/" + s.shortUid + "/template.pdf");
    EXPECT_EQ(row.text(0, 3), "linkedPages");
    EXPECT_EQ(row.text(0, 4), "t");
    EXPECT_EQ(row.text(0, 5), "t");
    EXPECT_EQ(row.text(0, 6), "2");
    // The markup in the title is stored unchanged.
    EXPECT_EQ(row.text(0, 7), "Ankieta <b>testowa</b>");
    // An open answer keeps a null value; 2.5 and 3 keep their JSON forms.
    const auto values =
        gateway().asUser(s.user, "SELECT json_agg(a.assigned_value ORDER BY q.question_number, a.answer_number)::text "
                                 "FROM \"Answer\" a JOIN \"Question\" q ON q.uid = a.question_uid");
    // Scale values 1, 2, 3, then 1 and 0 for the labels, then the open answer. The query names no
    // template, so this exact list also depends on the user seeing only their own answers.
    EXPECT_EQ(values.text(), "[1, 2, 3, 1, 0, null]");

    // The same short uid again is refused, the template stays single.
    const auto again = rpc(s.user, "insert_template_complete", {{"p_template", s.tpl}, {"p_questions", s.questions}});
    EXPECT_EQ(again.json()["error_message"], "short uid already used");
    EXPECT_EQ(owner().exec("SELECT count(*) FROM \"Template\" WHERE owner_uid = $1", {s.user}).text(), "1");
}

TEST(InsertTemplateCompleteTest, WithoutCallerRaises42501)
{
    const auto s = freshPublish();
    // An empty user makes beginAs choose the role anon.
    EXPECT_EQ(rpc("", "insert_template_complete", {{"p_template", s.tpl}, {"p_questions", s.questions}}).sqlstate,
              "42501");
    Params params;
    const auto sql = rpcSql("insert_template_complete", {{"p_template", s.tpl}, {"p_questions", s.questions}}, params);
    // Role authenticated but no subject in the claims.
    gateway().exec("BEGIN");
    // beginAs always adds a subject for this role, so the state is set up by hand. SET LOCAL lasts
    // until the transaction ends.
    gateway().exec("SET LOCAL ROLE authenticated");
    const auto r = gateway().exec(sql, params);
    // Clears the aborted transaction and the local role before another test uses the shared
    // connection.
    gateway().exec("ROLLBACK");
    EXPECT_EQ(r.sqlstate, "42501");
}

TEST(CreateLinkedPrintBatchTest, CasesAndErrorCodes)
{
    const auto user = newUser();
    const auto stranger = newUser();
    // Four templates that differ in one respect each: usable, wrong survey type, inactive, and
    // owned by someone else.
    const auto linked = publishTemplate(user, "linkedPages", 2);
    const auto standard = publishTemplate(user, "standard", 1);
    const auto inactive = publishTemplate(user, "linkedPages", 2, false);
    const auto foreign = publishTemplate(stranger, "linkedPages", 2);
    const auto existing = newUuid();
    // This batch of 3 copies is what the replay cases below refer to, so it must exist before the
    // table runs.
    ASSERT_TRUE(rpc(user, "create_linked_print_batch",
                    {{"p_batch_uid", existing}, {"p_template_short_uid", linked.shortUid}, {"p_copies_count", 3}})
                    .ok());
    // Arguments are Json so that a case can pass null. An empty sqlstate means that success is
    // expected.
    struct Case
    {
        const char* name;
        std::string caller;
        Json batch;
        Json shortUid;
        Json count;
        const char* sqlstate;
    };
    // The limits are tested from both sides: 1 and 999 copies pass, 0 and 1000 do not. A missing
    // template and another user's give the same code. In the last case the stranger passes a
    // template of their own, so only the batch uid belongs to someone else.
    const Case cases[] = {
        {"one copy", user, newUuid(), linked.shortUid, 1, ""},
        {"999 copies", user, newUuid(), linked.shortUid, 999, ""},
        {"0 copies", user, newUuid(), linked.shortUid, 0, "22023"},
        {"1000 copies", user, newUuid(), linked.shortUid, 1000, "22023"},
        {"null batch", user, nullptr, linked.shortUid, 2, "22023"},
        {"null template", user, newUuid(), nullptr, 2, "22023"},
        {"null count", user, newUuid(), linked.shortUid, nullptr, "22023"},
        {"malformed batch uid", user, "not-a-uuid", linked.shortUid, 2, "22P02"},
        {"standard template", user, newUuid(), standard.shortUid, 2, "22023"},
        {"inactive template", user, newUuid(), inactive.shortUid, 2, "22023"},
        {"missing template", user, newUuid(), "QQQQQQ", 2, "42501"},
        {"another user's template", user, newUuid(), foreign.shortUid, 2, "42501"},
        {"replay", user, existing, linked.shortUid, 3, ""},
        {"replay with another count", user, existing, linked.shortUid, 4, "22023"},
        {"replay with another template", user, existing, inactive.shortUid, 3, "22023"},
        {"another user's batch uid", stranger, existing, foreign.shortUid, 3, "42501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            rpc(c.caller, "create_linked_print_batch",
                {{"p_batch_uid", c.batch}, {"p_template_short_uid", c.shortUid}, {"p_copies_count", c.count}});
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        // Whether a uid is taken by someone else is not told.
        if (c.sqlstate == std::string("42501")) {
            EXPECT_NE(r.message.find("not found"), std::string::npos) << r.message;
        }
        // A failed statement has no rows, and reading its JSON would throw.
        if (!r.ok())
            continue;
        const auto body = r.json();
        EXPECT_EQ(body["uid"], c.batch);
        EXPECT_EQ(body["template_short_uid"], c.shortUid);
        EXPECT_EQ(body["copies_count"], c.count);
        std::set<std::string> uids;
        const std::regex lower("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
        // Asserted rather than expected, because the checks below walk this list and would prove
        // little with a wrong length.
        ASSERT_EQ(body["copies"].size(), c.count.get<size_t>());
        for (size_t i = 0; i < body["copies"].size(); ++i) {
            // Indexes start at 0 and have no gaps.
            EXPECT_EQ(body["copies"][i]["copy_index"], i);
            const auto uid = body["copies"][i]["uid"].get<std::string>();
            EXPECT_TRUE(std::regex_match(uid, lower)) << uid;
            // The nil UUID would satisfy the pattern above, so it is excluded separately.
            EXPECT_NE(uid, "00000000-0000-0000-0000-000000000000");
            uids.insert(uid);
        }
        // The set drops duplicates, so equal sizes mean that all the uids differ.
        EXPECT_EQ(uids.size(), body["copies"].size());
    }
}

TEST(CreateLinkedPrintBatchTest, ReplayReturnsIdenticalCopiesAlsoWhenDeactivatedMeanwhile)
{
    const auto user = newUser();
    const auto linked = publishTemplate(user, "linkedPages", 2);
    const Json args = {{"p_batch_uid", newUuid()}, {"p_template_short_uid", linked.shortUid}, {"p_copies_count", 5}};
    const auto first = rpc(user, "create_linked_print_batch", args).json();
    // Runs outside a transaction block and so takes effect at once, before the replay.
    owner().exec("UPDATE \"Template\" SET is_activate = false WHERE uid = $1", {linked.uid});
    const auto second = rpc(user, "create_linked_print_batch", args);
    ASSERT_TRUE(second.ok()) << second.message;
    // Equality of the whole reply covers the copy uids and their order, so the replay did not
    // create new ones.
    EXPECT_EQ(second.json(), first);
    // A new batch of the now inactive template is refused.
    auto fresh = args;
    fresh["p_batch_uid"] = newUuid();
    EXPECT_EQ(rpc(user, "create_linked_print_batch", fresh).sqlstate, "22023");
}

TEST(CreateLinkedPrintBatchTest, ConcurrentCallsOfOneBatchGiveOneSetOfCopies)
{
    const auto user = newUser();
    const auto linked = publishTemplate(user, "linkedPages", 2);
    const Json args = {{"p_batch_uid", newUuid()}, {"p_template_short_uid", linked.shortUid}, {"p_copies_count", 4}};
    // Two separate connections are needed, because one connection cannot hold two transactions at
    // the same time and the shared gateway is a single one.
    Db first(connectionString("authenticator"));
    Db second(connectionString("authenticator"));
    Params params;
    const auto sql = rpcSql("create_linked_print_batch", args, params);
    first.beginAs(user);
    // The first transaction stays open, so its batch is written but not yet committed when the
    // second call arrives.
    const auto one = first.exec(sql, params);
    ASSERT_TRUE(one.ok()) << one.message;
    second.beginAs(user);
    // Sent asynchronously: a blocking call would wait for the first transaction, which this same
    // thread has yet to commit.
    second.send(sql, params);
    // Wait until the second call waits for the first one's row, then let the first commit.
    for (int i = 0; i < 2000; ++i) {
        // Polls up to 2000 times with 5 ms pauses, about 10 seconds. If no lock wait is ever seen
        // the test still continues, and the comparisons below decide.
        const auto waiting =
            owner().exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND wait_event_type = 'Lock'",
                         {std::to_string(second.backendPid())});
        if (waiting.text() == "1")
            break;
        usleep(5000);
    }
    // Ends the wait of the second call, so receive() can return. In the opposite order the test
    // would hang.
    ASSERT_TRUE(first.exec("COMMIT").ok());
    const auto two = second.receive();
    // receive() has drained the connection, so it accepts this command.
    second.exec("COMMIT");
    ASSERT_TRUE(two.ok()) << two.sqlstate << " " << two.message;
    // The second caller gets the copies of the first, not a set of its own.
    EXPECT_EQ(two.json(), one.json());
    // Four rows rather than eight confirm that the second call stored nothing more.
    EXPECT_EQ(owner()
                  .exec("SELECT count(*) FROM app_private.\"SurveyCopy\" WHERE batch_uid = $1",
                        {args["p_batch_uid"].get<std::string>()})
                  .text(),
              "4");
}

TEST(InsertJosTest, CasesAndErrorCodes)
{
    const auto user = newUser();
    const auto other = newUser();
    // These two rows are what the table compares with: one name taken by the caller, one taken by
    // another user.
    newJos(user, "Izba Przyjęć");
    newJos(other, "Oddział Pediatrii");
    // The owner and the name are Json so that either can be null.
    struct Case
    {
        const char* name;
        Json owner;
        Json unitName;
        const char* sqlstate;
        // Null where a case expects an error, and also for the 200-character name, whose stored
        // text is not compared.
        const char* stored; // the stored name on success
    };
    // Names are trimmed at the ends and compared without regard to case, including Polish letters,
    // while inner spaces count. Uniqueness holds per user, so the name of the other account is
    // free. Rows from successful cases remain for the later ones, which is why the accepted names
    // all differ.
    const Case cases[] = {
        {"trimmed on both ends", user, "  Oddział  Chirurgii\t", "", "Oddział  Chirurgii"},
        {"same name in other case", user, "IZBA PRZYJĘĆ", "P0001", nullptr},
        {"same name with outer spaces", user, " izba przyjęć ", "P0001", nullptr},
        {"inner spaces are significant", user, "Izba  Przyjęć", "", "Izba  Przyjęć"},
        {"another organisation's name", user, "Oddział Pediatrii", "", "Oddział Pediatrii"},
        {"empty", user, "", "22023", nullptr},
        {"only spaces", user, "   ", "22023", nullptr},
        {"null name", user, nullptr, "22023", nullptr},
        {"200 characters", user, std::string(200, 'x'), "", nullptr},
        {"201 characters", user, std::string(201, 'y'), "22023", nullptr},
        {"for another user", other, "Obca", "42501", nullptr},
        {"null owner", nullptr, "Bez właściciela", "42501", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session user is always the same; only p_user_uid varies. Naming another user or null
        // is therefore refused with 42501.
        const auto r = rpc(user, "insert_jos", {{"p_user_uid", c.owner}, {"p_name", c.unitName}});
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        if (!r.ok())
            continue;
        const auto rows = r.json();
        ASSERT_EQ(rows.size(), 1u);
        // The same alphabet as for templates, but eight characters instead of six.
        EXPECT_TRUE(std::regex_match(rows[0]["short_uid"].get<std::string>(), std::regex("^[2-9A-HJ-NP-Z]{8}$")));
        EXPECT_EQ(rows[0]["user_uid"], user);
        for (const char* key : {"uid", "short_uid", "user_uid", "name", "created_at"})
            EXPECT_TRUE(rows[0].contains(key));
        if (c.stored) {
            EXPECT_EQ(rows[0]["name"], c.stored);
        }
    }
    const auto duplicate = rpc(user, "insert_jos", {{"p_user_uid", user}, {"p_name", "izba przyjęć"}});
    // The message quotes the name as it was passed, in lower case, not the spelling stored
    // earlier.
    EXPECT_EQ(duplicate.message, "JOS \"izba przyjęć\" already exists");
}
