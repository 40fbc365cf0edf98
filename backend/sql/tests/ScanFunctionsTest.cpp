/*
 * Checks how saving a scanned page and correcting one of its answers behave when called as SQL
 * functions under a user's identity. ScanWorld sets up the templates, units and printed copies and
 * builds valid argument sets; the tests change one detail at a time and compare the SQLSTATE,
 * where an empty one means success. Results are then cross-checked by reading the tables through
 * owner(). Replay and locking rules are covered by sending the same request uid again and by
 * raced(), which makes two connections compete. The correction cases build on each other's stored
 * state, so their order matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "SqlTestSupport.h"

using namespace veskar::sqltest;

namespace {

// One organisation with a standard template, a linked-pages template, two units and printed copies.
struct ScanWorld
{
    // The default initialisers run in declaration order, and later members use earlier ones:
    // templates and units need the two users, and the printed copies need the short uid of their
    // template. Moving a member above one it reads would use an unconstructed value.
    std::string user = newUser();
    std::string stranger = newUser();
    TemplateFixture standard = publishTemplate(user, "standard", 1);
    TemplateFixture linked = publishTemplate(user, "linkedPages", 2);
    TemplateFixture otherLinked = publishTemplate(user, "linkedPages", 2);
    TemplateFixture foreign = publishTemplate(stranger, "linkedPages", 2);
    std::string unit = newJos(user, "Chirurgia");
    std::string unit2 = newJos(user, "Pediatria");
    std::string foreignUnit = newJos(stranger, "Obca");
    // Four copies let one test keep its cases apart. In the first test copy 0 is saved up front,
    // copy 1 serves refused requests, copy 2 the unexpected answer, and copy 3 a successful save.
    std::vector<std::string> copies = printBatch(user, linked.shortUid, 4);
    std::vector<std::string> otherCopies = printBatch(user, otherLinked.shortUid, 1);
    std::vector<std::string> foreignCopies = printBatch(stranger, foreign.shortUid, 1);

    // Every call makes a new request uid and a new page image, so two results of this method are
    // two separate saves, never a replay. To repeat a save, keep the returned Json and send it
    // again. The first three answers get the marks true, false and null, which the correction test
    // relies on.
    Json standardArgs(const Json& date = "2024-05-06T00:00:00.000")
    {
        return saveArgs(newUuid(), 0, nullptr, unit, standard.shortUid, newPageImage(user),
                        answersFor(standard.answersByPage[0], {true, false, nullptr}), date);
    }
    // The page number is used twice, as the page index sent and to pick that page's answers, so
    // the two agree unless a test changes one on purpose. The unit is a parameter because pages of
    // one copy must share it, and some tests break that rule.
    Json linkedArgs(size_t copy, int page, const std::string& jos)
    {
        return saveArgs(newUuid(), page, copies[copy], jos, linked.shortUid, newPageImage(user),
                        answersFor(linked.answersByPage[page], {false, true}), "2024-03-30T00:00:00.000");
    }
};

// Runs `first` in an open transaction, starts `second` on another connection, waits until it blocks
// on a lock held by the first, then commits the first and returns both outcomes.
std::pair<Result, Result> raced(const std::string& user, const std::string& function, const Json& first,
                                const Json& second)
{
    // Two connections are needed because each side of the race holds its own open transaction.
    // Both log in as authenticator and take the user's identity in beginAs.
    Db one(connectionString("authenticator"));
    Db two(connectionString("authenticator"));
    Params p1, p2;
    const auto sql1 = rpcSql(function, first, p1);
    const auto sql2 = rpcSql(function, second, p2);
    one.beginAs(user);
    // The first call has finished here but is not committed, so the row and key locks it took are
    // still held when the second call starts.
    auto r1 = one.exec(sql1, p1);
    two.beginAs(user);
    // Sent without waiting for the answer. A blocking call would never return, because the commit
    // that releases the lock is issued further down by this same thread.
    two.send(sql2, p2);
    // Polls up to 2000 times with a 5 ms pause, so about 10 seconds plus query time. If the second
    // call never shows up as blocked, the loop simply ends and the first transaction is closed
    // anyway.
    for (int i = 0; i < 2000; ++i) {
        // A third connection does the asking, since one of the others sits in an open transaction
        // and the other is busy. A wait event type of Lock in pg_stat_activity means the backend
        // is queued behind another transaction.
        const auto waiting =
            owner().exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND wait_event_type = 'Lock'",
                         {std::to_string(two.backendPid())});
        if (waiting.text() == "1")
            break;
        usleep(5000);
    }
    // Must come before receive(): the second call can only finish once this transaction ends. A
    // failed first call is rolled back, which frees its locks just the same.
    one.exec(r1.ok() ? "COMMIT" : "ROLLBACK");
    auto r2 = two.receive();
    two.exec(r2.ok() ? "COMMIT" : "ROLLBACK");
    return {r1, r2};
}

} // namespace

// Runs a table of single requests against one shared world. Accepted ones are compared with the
// stored rows, refused ones must leave the number of pages unchanged.
TEST(SaveScanPageTest, CasesAndErrorCodes)
{
    ScanWorld w;
    // Kept because a later case sends this image path again under a new request uid, to show that
    // one image cannot serve two pages.
    const auto usedImage = w.standardArgs();
    ASSERT_TRUE(rpc(w.user, "save_scan_page_with_answers", usedImage).ok());
    // Occupies page 0 of copy 0 with the first unit. The CS002 case repeats that page, and the
    // CS003 case sends page 1 of the same copy with the second unit; without this save both would
    // succeed.
    const auto savedLinked = w.linkedArgs(0, 0, w.unit);
    ASSERT_TRUE(rpc(w.user, "save_scan_page_with_answers", savedLinked).ok());
    const auto inactive = publishTemplate(w.user, "standard", 1, false);

    struct Case
    {
        const char* name;
        // A function rather than a value, so the request uid and the image are made when the case
        // runs, not while the table is being filled.
        std::function<Json()> args;
        const char* sqlstate;
        const char* message = nullptr; // a part of the message
    };
    // Takes the arguments by value and returns the changed copy. As the other fields stay valid,
    // the expected code can be traced to the one field that was replaced.
    auto with = [&](Json args, const std::string& key, const Json& value) {
        args[key] = value;
        return args;
    };
    // Same idea one level deeper: replaces a single field of the answer at position i.
    auto answer = [&](Json args, size_t i, const std::string& key, const Json& value) {
        args["p_answers"][i][key] = value;
        return args;
    };
    // The codes fall into groups. 22023 is a malformed argument, and 22P02 is PostgreSQL's own
    // failure to parse a uuid. 42501 covers templates and units that are missing as well as those
    // of another user, so the code does not tell the two apart. CS001 is a copy that is absent or
    // does not belong to the template, CS002 a page already saved, CS003 a unit differing from the
    // copy's, CS005 content that does not fit the template. Page indexes start at 0 but messages
    // count from 1, so index 1 is reported as page 2.
    const Case cases[] = {
        {"standard page", [&] { return w.standardArgs(); }, ""},
        {"undated page", [&] { return w.standardArgs(nullptr); }, ""},
        {"inactive template still accepts pages",
         [&] {
             return saveArgs(newUuid(), 0, nullptr, w.unit, inactive.shortUid, newPageImage(w.user),
                             answersFor(inactive.answersByPage[0]), nullptr);
         },
         ""},
        {"linked page 1 of copy 3", [&] { return w.linkedArgs(3, 1, w.unit); }, ""},
        {"null request uid", [&] { return with(w.standardArgs(), "p_save_request_uid", nullptr); }, "22023"},
        {"null page index", [&] { return with(w.standardArgs(), "p_page_index", nullptr); }, "22023"},
        {"negative page index", [&] { return with(w.standardArgs(), "p_page_index", -1); }, "22023"},
        {"null unit", [&] { return with(w.standardArgs(), "p_jos", nullptr); }, "22023"},
        {"null file path", [&] { return with(w.standardArgs(), "p_file_path", nullptr); }, "22023"},
        {"null answers", [&] { return with(w.standardArgs(), "p_answers", nullptr); }, "22023"},
        {"answers as object", [&] { return with(w.standardArgs(), "p_answers", Json::object()); }, "22023"},
        {"malformed request uid", [&] { return with(w.standardArgs(), "p_save_request_uid", "123"); }, "22P02"},
        {"missing template", [&] { return with(w.standardArgs(), "p_template_short_uid", "QQQQQQ"); }, "42501"},
        {"another user's template",
         [&] {
             // Template and copy belong to the stranger, while image and unit are the caller's
             // own, so the refusal cannot come from those two.
             return saveArgs(newUuid(), 0, w.foreignCopies[0], w.unit, w.foreign.shortUid, newPageImage(w.user),
                             answersFor(w.foreign.answersByPage[0]), nullptr);
         },
         "42501"},
        {"image in another user's folder",
         [&] { return with(w.standardArgs(), "p_file_path", newPageImage(w.stranger)); }, "42501"},
        {"image path escaping the folder",
         [&] {
             // The path starts with the caller's own folder, so a plain prefix comparison would
             // accept it, although the dots lead into the stranger's.
             return with(w.standardArgs(), "p_file_path",
                         "templates_copies/" + w.user + "/../" + w.stranger + "/" + newUuid() + ".png");
         },
         "22023"},
        {"image name not a uuid",
         [&] { return with(w.standardArgs(), "p_file_path", "templates_copies/" + w.user + "/page.png"); }, "22023"},
        {"image name in upper case",
         [&] {
             // Upper-case hex digits still form a valid uuid, but in an image name they are
             // refused. This differs from answer uids, whose case does not matter in the replay
             // test.
             auto name = newUuid();
             std::transform(name.begin(), name.end(), name.begin(), ::toupper);
             return with(w.standardArgs(), "p_file_path", "templates_copies/" + w.user + "/" + name + ".png");
         },
         "22023"},
        {"image not uploaded",
         [&] { return with(w.standardArgs(), "p_file_path", "templates_copies/" + w.user + "/" + newUuid() + ".png"); },
         "22023", "page image not found in storage"},
        {"image used by another page", [&] { return with(w.standardArgs(), "p_file_path", usedImage["p_file_path"]); },
         "22023"},
        {"another user's unit", [&] { return with(w.standardArgs(), "p_jos", w.foreignUnit); }, "42501"},
        {"missing unit", [&] { return with(w.standardArgs(), "p_jos", "ZZZZZZZZ"); }, "42501"},
        {"standard page with a copy", [&] { return with(w.standardArgs(), "p_survey_copy_uid", w.copies[1]); }, "CS005",
         "A standard template cannot accept a copy identity"},
        {"linked page without copy", [&] { return with(w.linkedArgs(1, 0, w.unit), "p_survey_copy_uid", nullptr); },
         "CS001"},
        {"copy of another template",
         [&] { return with(w.linkedArgs(1, 0, w.unit), "p_survey_copy_uid", w.otherCopies[0]); }, "CS001"},
        {"copy of another user's batch",
         [&] { return with(w.linkedArgs(1, 0, w.unit), "p_survey_copy_uid", w.foreignCopies[0]); }, "CS001"},
        {"copy that was never printed",
         [&] { return with(w.linkedArgs(1, 0, w.unit), "p_survey_copy_uid", newUuid()); }, "CS001"},
        {"page of a copy saved before", [&] { return w.linkedArgs(0, 0, w.unit); }, "CS002"},
        {"other page of a copy with another unit", [&] { return w.linkedArgs(0, 1, w.unit2); }, "CS003"},
        {"page beyond the template", [&] { return with(w.standardArgs(), "p_page_index", 1); }, "CS005",
         "page 2 is outside template"},
        {"an answer missing",
         [&] {
             // Drops the last answer. The message counts both directions of the mismatch, here one
             // missing and none unexpected.
             auto a = w.standardArgs();
             a["p_answers"].erase(a["p_answers"].size() - 1);
             return a;
         },
         "CS005", "1 missing, 0 unexpected"},
        {"an answer of another page",
         [&] {
             // Page 0 keeps its full set and also gets the first answer of page 1, so nothing is
             // missing and one is unexpected.
             auto a = w.linkedArgs(2, 0, w.unit);
             a["p_answers"].push_back(answersFor({w.linked.answersByPage[1][0]})[0]);
             return a;
         },
         "CS005", "0 missing, 1 unexpected"},
        {"an answer twice",
         [&] {
             // The set of uids still equals the template's, so comparing sets alone would not
             // notice this; the repetition itself has to be refused.
             auto a = w.standardArgs();
             a["p_answers"].push_back(a["p_answers"][0]);
             return a;
         },
         "CS005"},
        {"a mark on the open answer",
         [&] { return answer(w.standardArgs(), w.standard.answersByPage[0].size() - 1, "is_mark", true); }, "CS005"},
        {"mark as text", [&] { return answer(w.standardArgs(), 0, "is_mark", "true"); }, "22023"},
        {"coordinate beyond 100000", [&] { return answer(w.standardArgs(), 0, "x2", 100000.5); }, "22023"},
        {"coordinate as text", [&] { return answer(w.standardArgs(), 0, "y1", "1"); }, "22023"},
        {"answer uid not a uuid", [&] { return answer(w.standardArgs(), 0, "answer_uid", "x"); }, "22023"},
        {"answer not an object",
         [&] {
             auto a = w.standardArgs();
             a["p_answers"][0] = 5;
             return a;
         },
         "22023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto args = c.args();
        // Counted anew for each case, because accepted cases add rows as the table is worked
        // through.
        const auto before = owner().exec("SELECT count(*) FROM \"ScanPage\"").text();
        const auto r = rpc(w.user, "save_scan_page_with_answers", args);
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        if (c.message) {
            EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        }
        if (r.ok()) {
            const auto body = r.json();
            EXPECT_EQ(body["file_path"], args["p_file_path"]);
            // Joins the page to its answers and folds them into one row. The last column is true
            // when every answer has a known original reading, no correction, and a mark equal to
            // that reading. IS NOT DISTINCT FROM is needed because the third standard answer has a
            // null mark, and a plain = would yield null there.
            const auto stored = owner().exec(
                "SELECT p.owner_uid, p.jos_short_uid, p.page_index, p.measurement_at, count(a.*), "
                "       bool_and(a.omr_original_known AND NOT a.manually_corrected AND a.is_mark IS NOT DISTINCT FROM "
                "a.omr_is_mark) "
                "FROM \"ScanPage\" p JOIN \"AnswerOnScan\" a ON a.scan_page_uid = p.uid WHERE p.uid = $1 "
                "GROUP BY p.uid",
                {body["uid"].get<std::string>()});
            EXPECT_EQ(stored.text(0, 0), w.user);
            EXPECT_EQ(stored.text(0, 1), args["p_jos"]);
            EXPECT_EQ(stored.text(0, 4), std::to_string(args["p_answers"].size()));
            EXPECT_EQ(stored.text(0, 5), "t");
        } else {
            EXPECT_EQ(owner().exec("SELECT count(*) FROM \"ScanPage\"").text(), before); // nothing stored
        }
    }
}

// Each case sends a changed copy of one saved request under its original uid. If the content means
// the same, the stored result comes back; if it differs, the answer is CS004.
TEST(SaveScanPageTest, ReplaysAreRecognisedByContentNotByForm)
{
    ScanWorld w;
    const auto base = w.standardArgs();
    const auto first = rpc(w.user, "save_scan_page_with_answers", base);
    ASSERT_TRUE(first.ok()) << first.message;
    // The reply of the first save. Accepted replays must return exactly this, not a reply built
    // from what they sent.
    const auto stored = first.json();

    struct Case
    {
        const char* name;
        std::function<Json(Json)> change;
        const char* sqlstate;
    };
    const Case cases[] = {
        {"identical", [](Json a) { return a; }, ""},
        {"another image path keeps the stored one",
         [&](Json a) {
             // The image is not part of the content compared. A client that uploads again before
             // retrying therefore succeeds and gets the first path back, as the comparison with
             // the stored reply shows.
             a["p_file_path"] = newPageImage(w.user);
             return a;
         },
         ""},
        {"answers in another order",
         [](Json a) {
             std::reverse(a["p_answers"].begin(), a["p_answers"].end());
             return a;
         },
         ""},
        {"10 written as 10.0",
         [](Json a) {
             // A floating-point value is written as 10.0 where the first request had 10.
             // Coordinates must be compared as numbers, because a comparison of the raw text would
             // call this a different request.
             a["p_answers"][0]["x1"] = 10.0;
             return a;
         },
         ""},
        {"answer uid in upper case",
         [](Json a) {
             // Both spellings denote the same uuid, so they must be compared as uuids or in one
             // letter case.
             auto uid = a["p_answers"][0]["answer_uid"].get<std::string>();
             std::transform(uid.begin(), uid.end(), uid.begin(), ::toupper);
             a["p_answers"][0]["answer_uid"] = uid;
             return a;
         },
         ""},
        {"date with other fraction digits",
         [](Json a) {
             // The first request had the fraction .000; without it the timestamp is the same.
             a["p_completion_date"] = "2024-05-06T00:00:00";
             return a;
         },
         ""},
        {"another mark",
         [](Json a) {
             // This answer was saved with the mark false, so true is a real change of content.
             a["p_answers"][1]["is_mark"] = true;
             return a;
         },
         "CS004"},
        {"another box",
         [](Json a) {
             a["p_answers"][0]["y2"] = 71;
             return a;
         },
         "CS004"},
        {"another date",
         [](Json a) {
             a["p_completion_date"] = "2024-05-07T00:00:00.000";
             return a;
         },
         "CS004"},
        {"undated",
         [](Json a) {
             a["p_completion_date"] = nullptr;
             return a;
         },
         "CS004"},
        {"another unit",
         [&](Json a) {
             a["p_jos"] = w.unit2;
             return a;
         },
         "CS004"},
        {"invalid payload under a stored uid",
         [](Json a) {
             // An answer missing from a new request gives CS005. Here the uid is already stored,
             // and the expected CS004 shows that the mismatch with the saved request is what gets
             // reported.
             a["p_answers"] = Json::array();
             return a;
         },
         "CS004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = rpc(w.user, "save_scan_page_with_answers", c.change(base));
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        if (r.ok()) {
            EXPECT_EQ(r.json(), stored);
        }
    }
    // Neither accepted nor refused replays may add a page, so one row remains for the uid.
    EXPECT_EQ(owner()
                  .exec("SELECT count(*) FROM \"ScanPage\" WHERE save_request_uid = $1",
                        {base["p_save_request_uid"].get<std::string>()})
                  .text(),
              "1");
    // Another organisation presenting the same request uid learns nothing.
    auto foreign = base;
    // Gives the stranger a unit of their own, so the refusal is not about the unit.
    foreign["p_jos"] = w.foreignUnit;
    const auto refused = rpc(w.stranger, "save_scan_page_with_answers", foreign);
    // CS004 would confirm that the uid exists. The refusal reads as if no such request were
    // stored.
    EXPECT_EQ(refused.sqlstate, "42501");
    EXPECT_EQ(refused.message, "save request not found");
}

// Both calls carry identical arguments, request uid included. The later one must wait for the
// first to commit and then answer as a replay, not fail on a duplicate key.
TEST(SaveScanPageTest, ConcurrentSavesOfOneRequestStoreOnePageAndAnswerAlike)
{
    ScanWorld w;
    // One request without a printed copy and one with, since a linked page has a copy to claim as
    // well as the request uid.
    const Json requests[] = {w.standardArgs(), w.linkedArgs(3, 1, w.unit)};
    for (const auto& args : requests) {
        SCOPED_TRACE(args["p_template_short_uid"].get<std::string>());
        const auto [one, two] = raced(w.user, "save_scan_page_with_answers", args, args);
        ASSERT_TRUE(one.ok()) << one.message;
        ASSERT_TRUE(two.ok()) << two.sqlstate << " " << two.message;
        EXPECT_EQ(one.json(), two.json());
        EXPECT_EQ(owner()
                      .exec("SELECT count(*) FROM \"ScanPage\" WHERE save_request_uid = $1",
                            {args["p_save_request_uid"].get<std::string>()})
                      .text(),
                  "1");
    }
}

TEST(SaveScanPageTest, ConcurrentPagesOfOneCopyWithDifferentUnitsStoreOnlyOne)
{
    ScanWorld w;
    // Pages 0 and 1 of copy 2 do not collide as pages, but a copy belongs to a single unit. The
    // first commit fixes that unit, so the second request must see it after waiting and fail.
    const auto [one, two] =
        raced(w.user, "save_scan_page_with_answers", w.linkedArgs(2, 0, w.unit), w.linkedArgs(2, 1, w.unit2));
    EXPECT_TRUE(one.ok()) << one.message;
    EXPECT_EQ(two.sqlstate, "CS003") << two.message;
    // Two requests for the same page of a copy: the later one is CS002.
    const auto [three, four] =
        raced(w.user, "save_scan_page_with_answers", w.linkedArgs(1, 0, w.unit), w.linkedArgs(1, 0, w.unit));
    EXPECT_TRUE(three.ok()) << three.message;
    EXPECT_EQ(four.sqlstate, "CS002") << four.message;
}

// The cases run in table order on the same stored page, and each expectation includes what earlier
// cases left behind. Insert or reorder them with that in mind.
TEST(CorrectScanAnswerTest, CasesAndErrorCodes)
{
    ScanWorld w;
    auto args = w.standardArgs(); // marks: true, false, null, open
    ASSERT_TRUE(rpc(w.user, "save_scan_page_with_answers", args).ok());
    const auto request = args["p_save_request_uid"].get<std::string>();
    const auto& answers = w.standard.answersByPage[0];
    // A second page, altered directly by the owner to a state that saving does not produce: the
    // original reading of its answers is not known. It is used for the refused restore.
    auto legacy = w.standardArgs();
    ASSERT_TRUE(rpc(w.user, "save_scan_page_with_answers", legacy).ok());
    owner().exec("UPDATE \"AnswerOnScan\" SET omr_original_known = false, omr_is_mark = NULL WHERE scan_page_uid = "
                 "(SELECT uid FROM \"ScanPage\" WHERE save_request_uid = $1)",
                 {legacy["p_save_request_uid"].get<std::string>()});

    struct Case
    {
        const char* name;
        std::string caller;
        Json request;
        Json answer;
        Json isMark;
        Json restore;
        const char* sqlstate;
        // Null for refused cases, whose loop pass ends before this is read.
        Json expected; // is_mark, omr_is_mark, manually_corrected, corrected by the caller
    };
    // Answer 1 was saved as false. Setting it to true gives mark true, original false, corrected;
    // restoring brings back false and clears the correction. Answer 0 was saved as true, and
    // setting true again still counts as a correction. Answer 2 had a null reading, so restoring
    // returns it to null, not to false.
    const Case cases[] = {
        {"set a mark", w.user, request, answers[1], true, false, "", {true, false, true, true}},
        {"set it again", w.user, request, answers[1], true, false, "", {true, false, true, true}},
        {"restore", w.user, request, answers[1], nullptr, true, "", {false, false, false, false}},
        {"set the original value stays corrected",
         w.user,
         request,
         answers[0],
         true,
         false,
         "",
         {true, true, true, true}},
        {"restore ignores the mark sent", w.user, request, answers[0], false, true, "", {true, true, false, false}},
        {"set an uncertain reading", w.user, request, answers[2], false, false, "", {false, nullptr, true, true}},
        {"restore to unknown reading",
         w.user,
         request,
         answers[2],
         nullptr,
         true,
         "",
         {nullptr, nullptr, false, false}},
        {"restore without known original", w.user, legacy["p_save_request_uid"], answers[0], nullptr, true, "CA003",
         nullptr},
        {"set without a mark", w.user, request, answers[0], nullptr, false, "22023", nullptr},
        {"null restore flag", w.user, request, answers[0], true, nullptr, "22023", nullptr},
        {"null request", w.user, nullptr, answers[0], true, false, "22023", nullptr},
        {"the open answer", w.user, request, answers[3], true, false, "22023", nullptr},
        {"an answer not on the page", w.user, request, w.linked.answersByPage[0][0], true, false, "22023", nullptr},
        {"unknown request", w.user, newUuid(), answers[0], true, false, "42501", nullptr},
        {"another user's page", w.stranger, request, answers[0], true, false, "42501", nullptr},
        {"nobody signed in", "", request, answers[0], true, false, "42501", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = rpc(c.caller, "correct_scan_answer",
                           {{"p_save_request_uid", c.request},
                            {"p_answer_uid", c.answer},
                            {"p_is_mark", c.isMark},
                            {"p_restore_original", c.restore}});
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        if (!r.ok())
            continue;
        const auto body = r.json();
        // The size is checked so that a field added to the reply fails here until this test covers
        // it.
        EXPECT_EQ(body.size(), 6u) << body.dump();
        EXPECT_EQ(body["is_mark"], c.expected[0]);
        EXPECT_EQ(body["omr_is_mark"], c.expected[1]);
        // Holds for every accepted case, because the page with unknown readings appears only in a
        // refused one.
        EXPECT_EQ(body["omr_original_known"], true);
        EXPECT_EQ(body["manually_corrected"], c.expected[2]);
        if (c.expected[3].get<bool>()) {
            EXPECT_EQ(body["corrected_by"], w.user);
            EXPECT_TRUE(body["corrected_at"].is_string());
            // The time must carry an explicit UTC offset, so a client need not guess the zone.
            EXPECT_NE(body["corrected_at"].get<std::string>().find("+00:00"), std::string::npos);
        } else {
            // Restoring also erases who corrected the answer and when, leaving no trace of the
            // correction in the reply.
            EXPECT_TRUE(body["corrected_by"].is_null());
            EXPECT_TRUE(body["corrected_at"].is_null());
        }
    }
    // A correction never changes what counts as a replay of the original save.
    EXPECT_TRUE(rpc(w.user, "save_scan_page_with_answers", args).ok());
}
