/*
 * Checks that the database keeps two neighbouring organisations apart in its tables, its functions
 * and its stored objects. Each test builds a fresh Neighbours, in which A owns data that B then
 * tries to reach. Foreign rows are hidden, so reads count 0 and updates or deletes affect 0 rows
 * without an error, while inserting a forbidden row fails with SQLSTATE 42501. The table and
 * storage tests pass lists of Case to runCases, and the function test loops over its own list of
 * calls made as B. Each test ends by reading A's data through owner(), to show that the refused
 * attempts changed nothing.
 */
#include <gtest/gtest.h>

#include "SqlTestSupport.h"

using namespace veskar::sqltest;

namespace {

// Organisation A with something in every table and bucket; B is the neighbour trying to reach it.
struct Neighbours
{
    // Members are initialised in the order of their declaration, and later ones use earlier ones:
    // the templates, units and paths need a and b, and pdf needs standard. Moving a member above
    // one it depends on would read an object that is not yet constructed.
    std::string a = newUser();
    std::string b = newUser();
    TemplateFixture standard = publishTemplate(a, "standard", 1);
    TemplateFixture linked = publishTemplate(a, "linkedPages", 2);
    TemplateFixture bLinked = publishTemplate(b, "linkedPages", 2);
    // Both units carry the same name, so nothing but the returned identifier tells them apart.
    std::string unit = newJos(a, "Bez jednostki");
    std::string bUnit = newJos(b, "Bez jednostki");
    // Kept as a member so that B can later present the same batch uid with a template of its own.
    std::string batch = newUuid();
    std::string copy;
    // Kept so that B can repeat A's save request and try to correct the page that it created.
    std::string request = newUuid();
    std::string image = newPageImage(a);
    std::string pageUid;
    std::string openOnScan;   // A's stored open answer
    std::string closedOnScan; // A's stored closed answer
    std::string tag = newUuid();
    std::string bTag = newUuid();
    std::string logo = a + "/hospital_logo.png";
    std::string pdf = "templates/" + a + "/" + standard.shortUid + "/template.pdf";

    // Follows the dependencies between the rows: the page must be saved before its answers can be
    // looked up, and both the answer and the label must exist before they are linked.
    Neighbours()
    {
        // One copy is requested, so the first entry of the reply is the copy that B later tries to
        // use.
        copy = rpc(a, "create_linked_print_batch",
                   {{"p_batch_uid", batch}, {"p_template_short_uid", linked.shortUid}, {"p_copies_count", 1}})
                   .json()["copies"][0]["uid"]
                   .get<std::string>();
        pageUid = rpc(a, "save_scan_page_with_answers",
                      saveArgs(request, 0, nullptr, unit, standard.shortUid, image,
                               answersFor(standard.answersByPage[0], {true}), "2024-05-06T00:00:00.000"))
                      .json()["uid"]
                      .get<std::string>();
        // The save reply is used only for the page uid, so the two stored answers are looked up
        // here by page and template answer. One is open and one closed because labels are accepted
        // on open answers only.
        openOnScan = owner()
                         .exec("SELECT uid FROM \"AnswerOnScan\" WHERE scan_page_uid = $1 AND answer_uid = $2",
                               {pageUid, standard.openAnswerUid})
                         .text();
        closedOnScan = owner()
                           .exec("SELECT uid FROM \"AnswerOnScan\" WHERE scan_page_uid = $1 AND answer_uid = $2",
                                 {pageUid, standard.answersByPage[0][0]})
                           .text();
        // Both organisations use the same label name, so the tests also cover names that repeat
        // across owners. The rows are inserted as A and as B, and so pass through the same rules
        // that the tests examine.
        gateway().asUser(a, "INSERT INTO \"AnswerTag\" (uid, name, owner_uid) VALUES ($1, 'Pochwała', $2)", {tag, a});
        gateway().asUser(b, "INSERT INTO \"AnswerTag\" (uid, name, owner_uid) VALUES ($1, 'Pochwała', $2)", {bTag, b});
        gateway().asUser(a, "INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2)",
                         {openOnScan, tag});
        // The object must exist, or a count of 0 for B would not show that it is hidden.
        putObject("Users", logo);
    }
};

struct Case
{
    const char* name;
    // An empty string runs the statement without a signed-in user.
    std::string caller;
    std::string sql;
    Params params;
    // An empty string means that the statement must succeed.
    const char* sqlstate;
    std::string expected; // count(*) of a SELECT, or rows affected by a write
};

// Runs the statements in list order against the same data, so a case sees the changes made by
// those before it. Lists that upload and then remove an object depend on this.
void runCases(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = gateway().asUser(c.caller, c.sql, c.params);
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        // There is a count to compare only if the statement succeeded and was meant to. A wrong
        // SQLSTATE has already been reported above, and the loop goes on to the next case.
        if (!r.ok() || !std::string(c.sqlstate).empty())
            continue;
        // rfind with position 0 matches at the start only, so this is a prefix test. It is
        // case-sensitive: a query written as "select" would be judged by its affected rows instead
        // of its count.
        if (c.sql.rfind("SELECT", 0) == 0) {
            EXPECT_EQ(r.text(), c.expected);
        } else {
            EXPECT_EQ(std::to_string(r.affected), c.expected);
        }
    }
}

} // namespace

// Runs each read as A and as B, then B's attempts to write and a few of A's own, and finally
// checks A's rows.
TEST(IsolationTest, TablesShowAndChangeNothingOfAnotherOrganisation)
{
    Neighbours n;
    struct Read
    {
        const char* table;
        const char* filter;
        std::string value;
        // What A must count with the same filter. Without this non-zero check, a filter that
        // matches nothing would make B's 0 look like isolation.
        const char* ownCount;
    };
    // The counts follow from the fixture: filtering Template by owner gives 2, the standard and
    // the linked one, while filtering by short uid picks out one of them.
    const Read reads[] = {
        {"User", "uid", n.a, "1"},
        {"JOS", "user_uid", n.a, "1"},
        {"Template", "owner_uid", n.a, "2"},
        {"Template", "short_uid", n.standard.shortUid, "1"},
        {"Question", "template_uid", n.standard.uid, "2"},
        {"Answer", "question_uid", n.standard.questionUids[0], "3"},
        {"ScanPage", "owner_uid", n.a, "1"},
        {"AnswerOnScan", "scan_page_uid", n.pageUid, "4"},
        {"AnswerTag", "owner_uid", n.a, "1"},
        {"AnswerOnScanTag", "tag_uid", n.tag, "1"},
    };
    std::vector<Case> cases;
    for (const auto& r : reads) {
        // Table and column names cannot be bound as parameters, so they are joined into the text
        // and only the value is $1. The first row gives SELECT count(*) FROM "User" WHERE "uid" =
        // $1. The quotes matter because PostgreSQL folds unquoted names to lower case.
        const std::string sql = std::string("SELECT count(*) FROM \"") + r.table + "\" WHERE \"" + r.filter + "\" = $1";
        cases.push_back({r.table, n.a, sql, {r.value}, "", r.ownCount});
        cases.push_back({r.table, n.b, sql, {r.value}, "", "0"});
    }
    // Without filters (the template list and scan dates): only B's own rows.
    cases.push_back(
        {"template list", n.b, "SELECT count(*) FROM \"Template\" WHERE owner_uid <> auth.uid()", {}, "", "0"});
    // B has saved no page here, so the count must be 0 whoever owns the rows in the table.
    cases.push_back({"scan dates", n.b, "SELECT count(*) FROM \"ScanPage\"", {}, "", "0"});
    // B's UPDATE and DELETE find no visible row and affect 0, but an INSERT has nothing to hide
    // behind and must fail with 42501. That holds even with ON CONFLICT DO NOTHING on a pair that
    // already exists, where A's identical statement quietly affects 0 rows. The unfiltered delete
    // stays last: it must remove exactly one label, B's own, which an earlier case still uses.
    const std::vector<Case> writes = {
        {"rename A", n.b, "UPDATE \"User\" SET name = 'B was here' WHERE uid = $1", {n.a}, "", "0"},
        {"label owned by A",
         n.b,
         "INSERT INTO \"AnswerTag\" (uid, name, owner_uid) VALUES (gen_random_uuid(), 'x', $1)",
         {n.a},
         "42501",
         ""},
        {"delete A's label", n.b, "DELETE FROM \"AnswerTag\" WHERE uid = $1", {n.tag}, "", "0"},
        {"own label on A's answer",
         n.b,
         "INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2)",
         {n.openOnScan, n.bTag},
         "42501",
         ""},
        {"A's label on A's answer",
         n.b,
         "INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2) "
         "ON CONFLICT (answer_on_scan_uid, tag_uid) DO NOTHING",
         {n.openOnScan, n.tag},
         "42501",
         ""},
        {"A's label on A's other answer",
         n.b,
         "INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2)",
         {n.closedOnScan, n.tag},
         "42501",
         ""},
        {"unassign A's label",
         n.b,
         "DELETE FROM \"AnswerOnScanTag\" WHERE answer_on_scan_uid = $1 AND tag_uid = $2",
         {n.openOnScan, n.tag},
         "",
         "0"},
        // A's own rules: labels only on open answers; assigning twice is ignored.
        {"A labels a closed answer",
         n.a,
         "INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2)",
         {n.closedOnScan, n.tag},
         "42501",
         ""},
        {"A assigns again, ignoring duplicates",
         n.a,
         "INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2) "
         "ON CONFLICT (answer_on_scan_uid, tag_uid) DO NOTHING",
         {n.openOnScan, n.tag},
         "",
         "0"},
        {"A's label with B as owner",
         n.a,
         "INSERT INTO \"AnswerTag\" (uid, name, owner_uid) VALUES (gen_random_uuid(), 'x', $1)",
         {n.b},
         "42501",
         ""},
        {"B without filter deletes labels", n.b, "DELETE FROM \"AnswerTag\" WHERE uid IS NOT NULL", {}, "", "1"},
    };
    // Appended after the reads, so that the expected counts are taken from the untouched fixture.
    cases.insert(cases.end(), writes.begin(), writes.end());
    runCases(cases);
    // A's data is intact.
    EXPECT_EQ(owner().exec("SELECT name FROM \"User\" WHERE uid = $1", {n.a}).text(), "");
    // Exactly the link made by the fixture: B has not removed it and A's second assignment has not
    // doubled it.
    EXPECT_EQ(owner().exec("SELECT count(*) FROM \"AnswerOnScanTag\" WHERE tag_uid = $1", {n.tag}).text(), "1");
    // A's label has survived B's delete without a filter.
    EXPECT_EQ(owner().exec("SELECT count(*) FROM \"AnswerTag\" WHERE owner_uid = $1", {n.a}).text(), "1");
}

// Calls each function as B with at least one identifier that belongs to A, or with none where the
// function takes no arguments. Depending on the function, the right outcome is an SQL error, an
// empty list or a reply that reports failure.
TEST(IsolationTest, FunctionsRefuseOrHideAnotherOrganisationsObjects)
{
    Neighbours n;
    // B draws a short uid of its own as well, so the refusal below concerns whose uid is used and
    // not B having none.
    const auto bShort = rpc(n.b, "get_next_short_uid", Json::object()).json().get<std::string>();
    const auto aReserved = rpc(n.a, "get_next_short_uid", Json::object()).json().get<std::string>();
    // The PDF is put in B's folder under A's short uid, so a missing file cannot be what stops the
    // publication.
    putObject("TemplateFile", "templates/" + n.b + "/" + aReserved + "/template.pdf");
    auto stolenShort = templatePayload(n.b, aReserved, "standard", 1);
    struct FnCase
    {
        const char* name;
        const char* function;
        Json args;
        const char* sqlstate;
        // An empty array is not null, so the read functions below are checked for returning no
        // rows at all.
        Json reply; // checked when not null
    };
    // Most page cases swap a single item for A's and keep the rest B's own, so that the refusal
    // can be traced to that item. The repeated save request instead sends A's original arguments
    // unchanged: B must get 42501, not the reply for the page already saved. A foreign copy is
    // reported with its own code, CS001.
    const FnCase cases[] = {
        {"unit for A", "insert_jos", {{"p_user_uid", n.a}, {"p_name", "Wtyczka"}}, "42501", nullptr},
        {"publish under A's short uid",
         "insert_template_complete",
         {{"p_template", stolenShort}, {"p_questions", questionsPayload(1)}},
         "",
         nullptr},
        {"batch of A's template",
         "create_linked_print_batch",
         {{"p_batch_uid", newUuid()}, {"p_template_short_uid", n.linked.shortUid}, {"p_copies_count", 1}},
         "42501",
         nullptr},
        {"A's batch uid",
         "create_linked_print_batch",
         {{"p_batch_uid", n.batch}, {"p_template_short_uid", n.bLinked.shortUid}, {"p_copies_count", 1}},
         "42501",
         nullptr},
        {"page of A's template", "save_scan_page_with_answers",
         saveArgs(newUuid(), 0, nullptr, n.bUnit, n.standard.shortUid, newPageImage(n.b),
                  answersFor(n.standard.answersByPage[0]), nullptr),
         "42501", nullptr},
        {"page with A's unit", "save_scan_page_with_answers",
         saveArgs(newUuid(), 0, nullptr, n.unit, n.bLinked.shortUid, newPageImage(n.b),
                  answersFor(n.bLinked.answersByPage[0]), nullptr),
         "42501", nullptr},
        {"page with A's copy", "save_scan_page_with_answers",
         saveArgs(newUuid(), 0, n.copy, n.bUnit, n.bLinked.shortUid, newPageImage(n.b),
                  answersFor(n.bLinked.answersByPage[0]), nullptr),
         "CS001", nullptr},
        {"page with A's image", "save_scan_page_with_answers",
         saveArgs(newUuid(), 0, nullptr, n.bUnit, n.bLinked.shortUid, n.image, answersFor(n.bLinked.answersByPage[0]),
                  nullptr),
         "42501", nullptr},
        {"A's save request uid", "save_scan_page_with_answers",
         saveArgs(n.request, 0, nullptr, n.unit, n.standard.shortUid, n.image,
                  answersFor(n.standard.answersByPage[0], {true}), "2024-05-06T00:00:00.000"),
         "42501", nullptr},
        {"correct A's page",
         "correct_scan_answer",
         {{"p_save_request_uid", n.request},
          {"p_answer_uid", n.standard.answersByPage[0][0]},
          {"p_is_mark", false},
          {"p_restore_original", false}},
         "42501",
         nullptr},
        {"marks of A's question",
         "get_answer_marks_by_period",
         {{"p_question_uid", n.standard.questionUids[0]},
          {"p_smoothing_type", "Q"},
          {"p_jos_short_uids", nullptr},
          {"p_date_start", nullptr},
          {"p_date_end", nullptr}},
         "",
         Json::array()},
        {"units of A's template",
         "list_jos_for_template",
         {{"p_template_short_uid", n.standard.shortUid}},
         "",
         Json::array()},
        {"counts", "get_template_scan_counts_by_year_quarter", Json::object(), "", Json::array()},
        {"manifest of A's template",
         "get_survey_export_manifest",
         {{"p_template_uid", n.standard.uid}, {"p_date_start", nullptr}, {"p_date_end_exclusive", nullptr}},
         "42501",
         nullptr},
        {"A's page through B's template",
         "get_survey_export_page_answers",
         {{"p_template_uid", n.bLinked.uid}, {"p_page_uids", Json::array({n.pageUid})}},
         "42501",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = rpc(n.b, c.function, c.args);
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        if (r.ok() && !c.reply.is_null()) {
            EXPECT_EQ(r.json(), c.reply);
        }
        // This function reports a refusal inside its reply and not as an SQL error, so an empty
        // SQLSTATE alone would not show that nothing was published. The conversion to std::string
        // makes this a comparison of text and not of pointers.
        if (r.ok() && std::string(c.function) == "insert_template_complete") {
            EXPECT_EQ(r.json()["success"], false);
            EXPECT_EQ(r.json()["error_message"], "short uid is not reserved by this user");
        }
    }
    (void)bShort;
    // Nothing of A's changed.
    const auto state = owner().exec(
        "SELECT (SELECT count(*) FROM \"JOS\" WHERE user_uid = $1), (SELECT count(*) FROM \"ScanPage\" WHERE owner_uid "
        "= $1), "
        "(SELECT bool_and(NOT manually_corrected) FROM \"AnswerOnScan\" WHERE scan_page_uid = $2), "
        "(SELECT count(*) FROM app_private.\"SurveyCopy\" c JOIN app_private.\"PrintBatch\" b ON b.uid = c.batch_uid "
        " WHERE b.owner_uid = $1)",
        {n.a, n.pageUid});
    // In order: one unit, so "Wtyczka" was not added; one page; no answer corrected by hand; one
    // printed copy. PostgreSQL writes true as "t", and bool_and over no rows gives null, so the
    // third value also shows that the answers still exist.
    EXPECT_EQ(state.rows[0], (std::vector<std::optional<std::string>>{"1", "1", "t", "1"}));
}

// Runs plain SQL on storage.objects, so the policies are tested without the HTTP routes. It
// separates another organisation's files, the caller's own files and files that published
// templates or saved pages refer to.
TEST(IsolationTest, StoragePoliciesConfineEveryoneToTheirOwnFolders)
{
    Neighbours n;
    // No saved page refers to this image, unlike n.image. A may therefore replace and remove it,
    // while the same statements on n.image affect 0 rows.
    const auto unusedImage = newPageImage(n.a);
    const auto reserved = rpc(n.a, "get_next_short_uid", Json::object()).json().get<std::string>();
    // Only the path is built here. The object comes into being with the case "A uploads the draft
    // PDF", which the removal after it needs.
    const auto draftPdf = "templates/" + n.a + "/" + reserved + "/template.pdf";
    putObject("VeloUpdate", "releases.win.json");
    const std::string count = "SELECT count(*) FROM storage.objects WHERE bucket_id = $1 AND name = $2";
    const std::string insert = "INSERT INTO storage.objects (bucket_id, name) VALUES ($1, $2)";
    // On an existing object this takes the update branch, yet a row that the caller may not touch
    // raises 42501, where the plain update below just affects 0 rows. B's upsert of its own logo
    // covers the permitted branch, since the case before it has inserted that object.
    const std::string upsert = "INSERT INTO storage.objects (bucket_id, name) VALUES ($1, $2) "
                               "ON CONFLICT (bucket_id, name) DO UPDATE SET updated_at = now()";
    // Changing the timestamp is enough to stand for replacing a file, because the policies decide
    // on the row and not on its content.
    const std::string update = "UPDATE storage.objects SET updated_at = now() WHERE bucket_id = $1 AND name = $2";
    const std::string remove = "DELETE FROM storage.objects WHERE bucket_id = $1 AND name = $2";
    const std::string bLogo = n.b + "/hospital_logo.png";
    // The uuid is part of what is tested: the same folder with the name "x.png" is refused.
    const std::string bImage = "templates_copies/" + n.b + "/" + newUuid() + ".png";
    // The order matters: B's attempts on A's unused image come before A replaces and removes it,
    // and uploads come before the upserts or removals that need them. A signed-in user who may not
    // see an object counts 0, but a caller without a user gets 42501 even for a SELECT.
    const std::vector<Case> cases = {
        // B against A's objects.
        {"B reads A's logo", n.b, count, {"Users", n.logo}, "", "0"},
        {"B uploads as A's logo", n.b, insert, {"Users", n.logo}, "42501", ""},
        {"B upserts A's logo", n.b, upsert, {"Users", n.logo}, "42501", ""},
        {"B replaces A's logo", n.b, update, {"Users", n.logo}, "", "0"},
        {"B removes A's logo", n.b, remove, {"Users", n.logo}, "", "0"},
        {"B reads A's PDF", n.b, count, {"TemplateFile", n.pdf}, "", "0"},
        {"B reads A's page image", n.b, count, {"TemplateFile", n.image}, "", "0"},
        {"B uploads into A's folder",
         n.b,
         insert,
         {"TemplateFile", "templates_copies/" + n.a + "/" + newUuid() + ".png"},
         "42501",
         ""},
        {"B replaces A's unused image", n.b, update, {"TemplateFile", unusedImage}, "", "0"},
        {"B removes A's unused image", n.b, remove, {"TemplateFile", unusedImage}, "", "0"},
        {"B removes A's draft PDF", n.b, remove, {"TemplateFile", draftPdf}, "", "0"},
        // Everyone's own folders.
        {"B reads the default logo", n.b, count, {"Users", "common/hospital_logo_default.png"}, "", "1"},
        {"B replaces the default logo", n.b, update, {"Users", "common/hospital_logo_default.png"}, "", "0"},
        {"B uploads the default logo", n.b, upsert, {"Users", "common/hospital_logo_default.png"}, "42501", ""},
        {"B uploads its logo", n.b, insert, {"Users", bLogo}, "", "1"},
        {"B upserts its logo", n.b, upsert, {"Users", bLogo}, "", "1"},
        {"B uploads another name", n.b, insert, {"Users", n.b + "/other.png"}, "42501", ""},
        {"B uploads a page image", n.b, insert, {"TemplateFile", bImage}, "", "1"},
        {"B uploads a badly named image",
         n.b,
         insert,
         {"TemplateFile", "templates_copies/" + n.b + "/x.png"},
         "42501",
         ""},
        {"B uploads a PDF for a short uid it never reserved",
         n.b,
         insert,
         {"TemplateFile", "templates/" + n.b + "/" + reserved + "/template.pdf"},
         "42501",
         ""},
        // Referenced objects stay.
        {"A replaces a saved page's image", n.a, update, {"TemplateFile", n.image}, "", "0"},
        {"A removes a saved page's image", n.a, remove, {"TemplateFile", n.image}, "", "0"},
        {"A overwrites a published PDF", n.a, update, {"TemplateFile", n.pdf}, "", "0"},
        {"A removes a published PDF", n.a, remove, {"TemplateFile", n.pdf}, "", "0"},
        {"A uploads a PDF for a published short uid",
         n.a,
         insert,
         {"TemplateFile", "templates/" + n.a + "/" + n.linked.shortUid + "/x/template.pdf"},
         "42501",
         ""},
        {"A uploads the draft PDF", n.a, insert, {"TemplateFile", draftPdf}, "", "1"},
        {"A removes the draft PDF after a refusal", n.a, remove, {"TemplateFile", draftPdf}, "", "1"},
        {"A replaces an unused image", n.a, update, {"TemplateFile", unusedImage}, "", "1"},
        {"A removes an unused image", n.a, remove, {"TemplateFile", unusedImage}, "", "1"},
        // The update feed is written by administrators only and read through the public route.
        {"A writes the update feed", n.a, insert, {"VeloUpdate", "releases.win.json"}, "42501", ""},
        {"A reads the update feed as a user", n.a, count, {"VeloUpdate", "releases.win.json"}, "", "0"},
        {"anon reads anything", "", count, {"Users", "common/hospital_logo_default.png"}, "42501", ""},
    };
    runCases(cases);
    // The gateway itself serves public buckets only.
    EXPECT_EQ(gateway().exec(count, {"VeloUpdate", "releases.win.json"}).text(), "1");
    EXPECT_EQ(gateway().exec(count, {"Users", "common/hospital_logo_default.png"}).text(), "0");
    // Read through owner() to confirm that A's logo and page image outlasted the attempts to
    // replace and remove them.
    EXPECT_EQ(owner().exec(count, {"Users", n.logo}).text(), "1");
    EXPECT_EQ(owner().exec(count, {"TemplateFile", n.image}).text(), "1");
}
