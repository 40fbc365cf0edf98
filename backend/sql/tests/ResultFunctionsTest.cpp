/*
 * Tests the SQL functions that report on and export stored scan pages, calling them through rpc()
 * as different users and comparing replies or SQLSTATE codes. The tests share one ResultsWorld,
 * built on the first world() call, whose pages sit on or near quarter boundaries so that an error
 * of one day changes a result. Expected values are written by hand from those pages, so changing a
 * date, mark or unit there means recomputing the case tables. Pages go by short names, which two
 * maps translate to and from database uids. The label test adds tags to that shared data, while
 * the others only read it.
 */
#include <gtest/gtest.h>

#include <map>

#include "SqlTestSupport.h"

using namespace veskar::sqltest;

namespace {

// One organisation's stored pages around quarter boundaries, plus a second organisation.
class ResultsWorld
{
public:
    // Members are initialised in the order they are declared, so users must stay above the
    // templates and units made for them, and linked above the copies printed from it.
    std::string user = newUser();
    std::string stranger = newUser();
    TemplateFixture standard = publishTemplate(user, "standard", 1);
    TemplateFixture linked = publishTemplate(user, "linkedPages", 2);
    TemplateFixture foreign = publishTemplate(stranger, "standard", 1);
    std::string izba = newJos(user, "Izba");
    std::string chirurgia = newJos(user, "Chirurgia");
    // Two printed copies, addressed as 0 and 1 by saveLinked().
    std::vector<std::string> copies = printBatch(user, linked.shortUid, 2);
    std::map<std::string, std::string> label; // page uid -> name used in the cases
    std::map<std::string, std::string> uid;   // name -> page uid

    ResultsWorld()
    {
        // Fixed titles make the summary and manifest replies predictable. Where both templates
        // have pages in the same quarter, the expected rows put "A standard" before "B linked".
        owner().exec("UPDATE \"Template\" SET title = 'A standard' WHERE uid = $1", {standard.uid});
        owner().exec("UPDATE \"Template\" SET title = 'B linked' WHERE uid = $1", {linked.uid});
        // s5 falls on the last day of 2023-Q4, and s3 one second before the end of the first day
        // of 2024-Q1. A comparison with midnight would lose s3 when that day is the end bound.
        saveStandard("s5", chirurgia, "2023-12-31T00:00:00.000", {true, false, false});
        saveStandard("s3", chirurgia, "2024-01-01T23:59:59.000", {false, false, false});
        // The null mark for the third answer must count as not marked: with s3's false, 2024-Q1
        // expects 0 for position 3.
        saveStandard("s1", izba, "2024-03-31T00:00:00.000", {true, false, nullptr});
        saveStandard("s2", izba, "2024-04-01T00:00:00.000", {true, true, false});
        // The undated page has all three answers marked, so wrongly counting it would raise every
        // position by one in some period.
        saveStandard("s4", izba, nullptr, {true, true, true});
        // Copy 0 straddles a quarter boundary, with page 0 on 30 March and page 1 on 2 April. That
        // lets the export tests tell selection by copy from selection by page. Copy 1 has only its
        // first page stored.
        saveLinked("c0p0", 0, 0, "2024-03-30T00:00:00.000");
        saveLinked("c0p1", 0, 1, "2024-04-02T00:00:00.000");
        saveLinked("c1p0", 1, 0, "2024-04-03T00:00:00.000");
        // An imported page without copy and page index.
        const auto legacy = owner().exec(
            "INSERT INTO \"ScanPage\" (save_request_uid, owner_uid, template_short_uid, jos_short_uid, file_path, "
            "measurement_at) VALUES (gen_random_uuid(), $1, $2, $3, $4, '2024-02-01') RETURNING uid",
            {user, linked.shortUid, izba, newPageImage(user)});
        // This page was stored with a bare date, which the manifest is later expected to return as
        // midnight, 2024-02-01T00:00:00.
        remember("legacy", legacy.text());
        // The second organisation has a unit of the same name and a fully marked page on the same
        // day as s1. The page is not passed to remember(), so if it turned up in a manifest the
        // label lookup would throw.
        const auto foreignUnit = newJos(stranger, "Izba");
        rpc(stranger, "save_scan_page_with_answers",
            saveArgs(newUuid(), 0, nullptr, foreignUnit, foreign.shortUid, newPageImage(stranger),
                     answersFor(foreign.answersByPage[0], {true, true, true}), "2024-03-31T00:00:00.000"));
    }

    // Fills both directions together: uid turns case names into call arguments, and label turns
    // returned uids back into names. Names must be unique, because a repeated one would replace
    // the earlier uid.
    void remember(const std::string& name, const std::string& pageUid)
    {
        label[pageUid] = name;
        uid[name] = pageUid;
    }
    // Stores page 0 of the standard template without a copy uid. The marks follow the answer
    // positions: s2's {true, true, false} comes back as 1, 1, 0 for 2024-Q2. A fresh request uid
    // each time keeps the saves separate.
    void saveStandard(const std::string& name, const std::string& jos, const Json& date, const std::vector<Json>& marks)
    {
        const auto r = rpc(user, "save_scan_page_with_answers",
                           saveArgs(newUuid(), 0, nullptr, jos, standard.shortUid, newPageImage(user),
                                    answersFor(standard.answersByPage[0], marks), date));
        remember(name, r.json()["uid"].get<std::string>());
    }
    // Stores one page of a printed copy with a single marked answer. The unit follows from the
    // copy: 0 belongs to Izba and 1 to Chirurgia. The arguments index copies and answersByPage
    // directly, so both must stay within 0 and 1.
    void saveLinked(const std::string& name, size_t copy, int page, const Json& date)
    {
        const auto r = rpc(user, "save_scan_page_with_answers",
                           saveArgs(newUuid(), page, copies[copy], copy == 0 ? izba : chirurgia, linked.shortUid,
                                    newPageImage(user), answersFor(linked.answersByPage[page], {true}), date));
        remember(name, r.json()["uid"].get<std::string>());
    }
};

// The data is created on the first call, not at program start, so the database is not touched
// until a test asks for it. Later calls in the same process return the same object, so a test that
// changed its pages would affect those after it.
ResultsWorld& world()
{
    static ResultsWorld w;
    return w;
}

} // namespace

// Counts marks for one question per quarter and answer position. The fixture has five standard
// pages, four of them dated, and each case picks bounds that keep or drop particular ones.
TEST(AnswerMarksByPeriodTest, BothBoundsAreInclusiveDaysAndUndatedPagesNeverCount)
{
    auto& w = world();
    struct Case
    {
        const char* name;
        Json units;
        Json start;
        Json end;
        const char* rows; // quarter|position|marked, in reply order
    };
    // For "everything", 2023-Q4 comes from s5 and 2024-Q2 from s2, while 2024-Q1 adds s3 and s1:
    // position 1 gives 0 + 1 = 1, and positions 2 and 3 give 0. Positions without marks still get
    // a row as long as the quarter has a page. "days between pages" starts the day after s3 and
    // ends the day before s1, so it has no rows at all. A null unit list means no filter, whereas
    // an empty list matches nothing.
    const Case cases[] = {
        {"everything", nullptr, nullptr, nullptr,
         "2023-Q4|1|1,2023-Q4|2|0,2023-Q4|3|0,2024-Q1|1|1,2024-Q1|2|0,2024-Q1|3|0,2024-Q2|1|1,2024-Q2|2|1,2024-Q2|3|0"},
        {"one day, start = end", nullptr, "2024-03-31", "2024-03-31", "2024-Q1|1|1,2024-Q1|2|0,2024-Q1|3|0"},
        {"a page late in its day counts on that day", nullptr, "2024-01-01", "2024-01-01",
         "2024-Q1|1|0,2024-Q1|2|0,2024-Q1|3|0"},
        {"first day of a quarter", nullptr, "2024-04-01", nullptr, "2024-Q2|1|1,2024-Q2|2|1,2024-Q2|3|0"},
        {"up to the last day of a quarter", nullptr, nullptr, "2024-03-31",
         "2023-Q4|1|1,2023-Q4|2|0,2023-Q4|3|0,2024-Q1|1|1,2024-Q1|2|0,2024-Q1|3|0"},
        {"days between pages", nullptr, "2024-01-02", "2024-03-30", ""},
        {"one unit", Json::array({w.chirurgia}), nullptr, nullptr,
         "2023-Q4|1|1,2023-Q4|2|0,2023-Q4|3|0,2024-Q1|1|0,2024-Q1|2|0,2024-Q1|3|0"},
        {"both units and a start", Json::array({w.chirurgia, w.izba}), "2024-04-01", "2024-12-31",
         "2024-Q2|1|1,2024-Q2|2|1,2024-Q2|3|0"},
        {"empty unit list", Json::array(), nullptr, nullptr, ""},
        {"another organisation's unit", Json::array({"B0000001"}), nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = rpc(w.user, "get_answer_marks_by_period",
                           {{"p_question_uid", w.standard.questionUids[0]},
                            {"p_smoothing_type", "Q"},
                            {"p_jos_short_uids", c.units},
                            {"p_date_start", c.start},
                            {"p_date_end", c.end}});
        ASSERT_TRUE(r.ok()) << r.message;
        // The reply is flattened into one string in the order received, so the final comparison
        // checks order as well as values. For example, s2's second answer becomes "2024-Q2|2|1".
        std::string rows;
        for (const auto& row : r.json()) {
            EXPECT_EQ(row.size(), 5u);
            const auto position = row["answer_position"].get<int>();
            // Positions start at 1 and the fixture's answer list at 0, hence the subtraction.
            EXPECT_EQ(row["answer_uid"], w.standard.answersByQuestion[0][position - 1]);
            EXPECT_EQ(row["answer_content"], std::to_string(position));
            rows += (rows.empty() ? "" : ",") + row["smoothed_date"].get<std::string>() + "|" + std::to_string(position)
                    + "|" + std::to_string(row["marked_ct"].get<int>());
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// A question the caller does not own and one that does not exist both give an empty array instead
// of an error, unlike the export functions, which refuse with 42501.
TEST(AnswerMarksByPeriodTest, ForeignOrMissingQuestionsGiveNothingAndOnlyQuarterlySmoothingExists)
{
    auto& w = world();
    const Json args = {{"p_question_uid", w.standard.questionUids[0]}, {"p_smoothing_type", "Q"}};
    EXPECT_EQ(rpc(w.stranger, "get_answer_marks_by_period", args).json(), Json::array());
    auto missing = args;
    missing["p_question_uid"] = newUuid();
    EXPECT_EQ(rpc(w.user, "get_answer_marks_by_period", missing).json(), Json::array());
    // The type is matched by case, so "q" is refused just like "M" and null. 22023 is the SQLSTATE
    // for an invalid parameter value.
    for (const Json& smoothing : {Json("M"), Json("q"), Json(nullptr)}) {
        auto wrong = args;
        wrong["p_smoothing_type"] = smoothing;
        EXPECT_EQ(rpc(w.user, "get_answer_marks_by_period", wrong).sqlstate, "22023") << smoothing;
    }
}

// Covers two summaries: the units that have pages for a template, and the number of pages per
// template and quarter.
TEST(ScanSummaryTest, UnitsOfATemplateAndCountsPerQuarter)
{
    auto& w = world();
    struct Case
    {
        std::string caller;
        std::string shortUid;
        Json expected;
    };
    // Each unit appears once although several pages share it: Chirurgia has s5 and s3, Izba has
    // s1, s2 and s4. The units are expected in name order, not in the order they were created.
    // Foreign and unknown templates give an empty list.
    const Case cases[] = {
        {w.user, w.standard.shortUid,
         Json::array({{{"jos_short_uid", w.chirurgia}, {"jos_name", "Chirurgia"}},
                      {{"jos_short_uid", w.izba}, {"jos_name", "Izba"}}})},
        {w.user, w.foreign.shortUid, Json::array()},
        {w.stranger, w.standard.shortUid, Json::array()},
        {w.user, "QQQQQQ", Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortUid);
        EXPECT_EQ(rpc(c.caller, "list_jos_for_template", {{"p_template_short_uid", c.shortUid}}).json(), c.expected);
    }
    const auto counts = rpc(w.user, "get_template_scan_counts_by_year_quarter", Json::object()).json();
    // Builds one expected row, so the comparison below covers whole objects and an extra or
    // missing field fails too.
    auto row = [&](const TemplateFixture& t, const char* title, int year, int quarter, int n) {
        return Json{{"template_uid", t.uid},
                    {"template_title", title},
                    {"year", year},
                    {"quarter", quarter},
                    {"scan_count", n}};
    };
    // Pages are counted, not copies. In 2024-Q1 the standard template has s3 and s1, and the
    // linked one has c0p0 and the legacy page. In 2024-Q2 the standard one has s2 and the linked
    // one c0p1 and c1p0. The undated s4 is in no row. Rows run by year and quarter first, then by
    // template.
    EXPECT_EQ(counts, Json::array({row(w.standard, "A standard", 2023, 4, 1), row(w.standard, "A standard", 2024, 1, 2),
                                   row(w.linked, "B linked", 2024, 1, 2), row(w.standard, "A standard", 2024, 2, 1),
                                   row(w.linked, "B linked", 2024, 2, 2)}));
    EXPECT_EQ(rpc(newUser(), "get_template_scan_counts_by_year_quarter", Json::object()).json(), Json::array());
}

// The end bound here is exclusive, unlike in get_answer_marks_by_period: the first quarter is
// written as 2024-01-01 to 2024-04-01, which leaves out s2 on 1 April.
TEST(ExportManifestTest, SelectsPagesOrWholeCopiesOfThePeriodWithExclusiveEnd)
{
    auto& w = world();
    struct Case
    {
        const char* name;
        const TemplateFixture* tpl;
        Json start;
        Json endExclusive;
        std::map<std::string, bool> pages; // name -> in_selected_period
    };
    // One page inside the period brings in its whole copy, and in_selected_period tells which
    // pages really match. For the second quarter, c0p1 on 2 April pulls in c0p0 from 30 March with
    // the flag false. The legacy page has no copy, so it is chosen by its own date alone. With
    // both bounds null, the undated s4 is included and flagged true, but a single bound is enough
    // to drop it.
    const Case cases[] = {
        {"standard, whole period: undated page too",
         &w.standard,
         nullptr,
         nullptr,
         {{"s1", true}, {"s2", true}, {"s3", true}, {"s4", true}, {"s5", true}}},
        {"standard, first quarter: end day excluded",
         &w.standard,
         "2024-01-01",
         "2024-04-01",
         {{"s1", true}, {"s3", true}}},
        {"standard, only a start", &w.standard, "2024-04-01", nullptr, {{"s2", true}}},
        {"standard, only an end", &w.standard, nullptr, "2024-01-01", {{"s5", true}}},
        {"standard, empty range", &w.standard, "2024-04-01", "2024-04-01", {}},
        {"linked, second quarter: whole copy 0",
         &w.linked,
         "2024-04-01",
         "2024-07-01",
         {{"c0p0", false}, {"c0p1", true}, {"c1p0", true}}},
        {"linked, first quarter: copy 0 and the legacy page",
         &w.linked,
         "2024-01-01",
         "2024-04-01",
         {{"c0p0", true}, {"c0p1", false}, {"legacy", true}}},
        {"linked, whole period",
         &w.linked,
         nullptr,
         nullptr,
         {{"c0p0", true}, {"c0p1", true}, {"c1p0", true}, {"legacy", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            rpc(w.user, "get_survey_export_manifest",
                {{"p_template_uid", c.tpl->uid}, {"p_date_start", c.start}, {"p_date_end_exclusive", c.endExclusive}});
        ASSERT_TRUE(r.ok()) << r.message;
        const auto body = r.json();
        std::map<std::string, bool> pages;
        std::string previous;
        for (const auto& page : body["pages"]) {
            ASSERT_TRUE(page.contains("in_selected_period"));
            const auto uid = page["uid"].get<std::string>();
            // The empty start value sorts before every uid. Because the comparison is strict, a
            // page listed twice fails as well.
            EXPECT_LT(previous, uid); // ordered by uid
            previous = uid;
            // at() throws for a uid the fixture did not name, so a page from elsewhere cannot slip
            // into the result unnoticed.
            pages[w.label.at(uid)] = page["in_selected_period"].get<bool>();
        }
        EXPECT_EQ(pages, c.pages);
    }
}

// Checks the fields of the manifest themselves, with both bounds null so that every linked page is
// present, including the one without a copy.
TEST(ExportManifestTest, DescribesTheTemplateAndPagesInTheClientsShape)
{
    auto& w = world();
    const auto body =
        rpc(w.user, "get_survey_export_manifest",
            {{"p_template_uid", w.linked.uid}, {"p_date_start", nullptr}, {"p_date_end_exclusive", nullptr}})
            .json();
    EXPECT_EQ(body["template_uid"], w.linked.uid);
    EXPECT_EQ(body["short_uid"], w.linked.shortUid);
    EXPECT_EQ(body["title"], "B linked");
    EXPECT_EQ(body["survey_type"], "linkedPages");
    EXPECT_EQ(body["page_count"], 2);
    ASSERT_EQ(body["questions"].size(), 3u);
    // The third entry has number 2, so a question's number is not its place in the array.
    // page_index counts from 0, which makes 1 the second page.
    const auto& open = body["questions"][2];
    EXPECT_EQ(open["number"], 2);
    EXPECT_EQ(open["page_index"], 1);
    EXPECT_EQ(open["is_open"], true);
    // An open question still carries one answer entry, with fixed content and no assigned value.
    // That gives the text field an answer uid which stored rows and labels can refer to.
    EXPECT_EQ(open["answers"], Json::array({{{"uid", w.linked.openAnswerUid},
                                             {"number", 1},
                                             {"content", "OPEN-QUESTION"},
                                             {"assigned_value", nullptr}}}));
    EXPECT_EQ(body["questions"][0]["answers"][2]["assigned_value"], 3);
    EXPECT_EQ(body["questions"][0]["is_open"], false);
    // Only two pages are checked in detail: the legacy one for its null fields and c0p1 for a
    // normal page of a copy. Times come back without the .000 they were saved with.
    for (const auto& page : body["pages"]) {
        const auto name = w.label.at(page["uid"].get<std::string>());
        SCOPED_TRACE(name);
        if (name == "legacy") {
            EXPECT_TRUE(page["copy_uid"].is_null());
            EXPECT_TRUE(page["page_index"].is_null());
            EXPECT_EQ(page["measured_at"], "2024-02-01T00:00:00");
            EXPECT_EQ(page["jos"], "Izba");
        } else if (name == "c0p1") {
            EXPECT_EQ(page["copy_uid"], w.copies[0]);
            EXPECT_EQ(page["page_index"], 1);
            EXPECT_EQ(page["measured_at"], "2024-04-02T00:00:00");
            EXPECT_EQ(page["jos"], "Izba");
        }
    }
    // Repeats the call for the standard template, which holds the two remaining date forms: s4
    // with no date and s3 with a time other than midnight.
    const auto undated =
        rpc(w.user, "get_survey_export_manifest",
            {{"p_template_uid", w.standard.uid}, {"p_date_start", nullptr}, {"p_date_end_exclusive", nullptr}})
            .json();
    for (const auto& page : undated["pages"]) {
        if (page["uid"] == w.uid.at("s4")) {
            EXPECT_TRUE(page["measured_at"].is_null());
        }
        if (page["uid"] == w.uid.at("s3")) {
            EXPECT_EQ(page["measured_at"], "2024-01-01T23:59:59");
        }
    }
}

// 42501 is the SQLSTATE for insufficient privilege. A random uid gets the same code as another
// user's template, so the reply does not reveal whether a template exists. A null uid is refused
// as an invalid parameter instead.
TEST(ExportManifestTest, RefusesForeignMissingAndNullTemplates)
{
    auto& w = world();
    struct Case
    {
        std::string caller;
        Json tpl;
        const char* sqlstate;
    };
    const Case cases[] = {
        {w.stranger, w.standard.uid, "42501"}, {w.user, w.foreign.uid, "42501"},
        {w.user, newUuid(), "42501"},          {w.user, nullptr, "22023"},
        {"", w.standard.uid, "42501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tpl.dump());
        EXPECT_EQ(rpc(c.caller, "get_survey_export_manifest",
                      {{"p_template_uid", c.tpl}, {"p_date_start", nullptr}, {"p_date_end_exclusive", nullptr}})
                      .sqlstate,
                  c.sqlstate);
    }
}

// Each stored answer of the requested pages should give one row, carrying the tags its caller
// owns. The tags are attached to a single answer, the open one on s1, so every other row must have
// an empty list.
TEST(ExportPageAnswersTest, RowsPerStoredAnswerWithOnlyTheCallersLabels)
{
    auto& w = world();
    // Tags hang on a stored answer of one page, not on the template's answer, so the row that
    // joins s1 and the open answer has to be looked up first.
    const auto openOnS1 = owner()
                              .exec("SELECT uid FROM \"AnswerOnScan\" WHERE scan_page_uid = $1 AND answer_uid = $2",
                                    {w.uid.at("s1"), w.standard.openAnswerUid})
                              .text();
    const auto skarga = newUuid(), pochwala = newUuid(), foreignTag = newUuid();
    // The caller's own tags are added through asUser() as that user, so this also checks that an
    // ordinary user may create and attach them.
    for (const auto& [tag, name] : {std::pair{skarga, "Skarga"}, std::pair{pochwala, "Pochwała"}}) {
        ASSERT_TRUE(gateway()
                        .asUser(w.user, "INSERT INTO \"AnswerTag\" (uid, name, owner_uid) VALUES ($1, $2, $3)",
                                {tag, std::string(name), w.user})
                        .ok());
        ASSERT_TRUE(gateway()
                        .asUser(w.user, "INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2)",
                                {openOnS1, tag})
                        .ok());
    }
    // A foreign label forced onto the page by an administrator never shows in this export.
    owner().exec("INSERT INTO \"AnswerTag\" (uid, name, owner_uid) VALUES ($1, 'Obca', $2)", {foreignTag, w.stranger});
    owner().exec("INSERT INTO \"AnswerOnScanTag\" (answer_on_scan_uid, tag_uid) VALUES ($1, $2)",
                 {openOnS1, foreignTag});

    // s1 is listed twice to show that repeated uids do not repeat rows. The four answers per page
    // are the three markable ones and the open one.
    const auto r = rpc(w.user, "get_survey_export_page_answers",
                       {{"p_template_uid", w.standard.uid},
                        {"p_page_uids", Json::array({w.uid.at("s2"), w.uid.at("s1"), w.uid.at("s1")})}});
    ASSERT_TRUE(r.ok()) << r.message;
    const auto rows = r.json();
    ASSERT_EQ(rows.size(), 8u); // duplicates ignored: 2 pages x 4 answers
    for (size_t i = 1; i < rows.size(); ++i) {
        // Joins page and answer uid into one sort key. UUID text has a fixed length, so comparing
        // the joined strings orders by page first and then by answer. The strict comparison also
        // rules out duplicate rows.
        const auto key = [](const Json& x) {
            return x["scan_page_uid"].get<std::string>() + x["answer_uid"].get<std::string>();
        };
        EXPECT_LT(key(rows[i - 1]), key(rows[i]));
    }
    for (const auto& row : rows) {
        ASSERT_TRUE(row["tags"].is_array());
        if (row["scan_page_uid"] == w.uid.at("s1") && row["answer_uid"] == w.standard.openAnswerUid) {
            // Skarga was inserted first but Pochwała is expected first, so the tags are ordered by
            // name. The open answer has no mark, hence the null below.
            EXPECT_EQ(row["tags"],
                      Json::array({{{"uid", pochwala}, {"name", "Pochwała"}}, {{"uid", skarga}, {"name", "Skarga"}}}));
            EXPECT_TRUE(row["is_marked"].is_null());
        } else {
            EXPECT_EQ(row["tags"], Json::array());
        }
        // Index 1 is the second answer of the page, which s2 stored as marked.
        if (row["scan_page_uid"] == w.uid.at("s2") && row["answer_uid"] == w.standard.answersByPage[0][1]) {
            EXPECT_EQ(row["is_marked"], true);
        }
    }
    // An empty page list is a valid request with an empty reply, whereas a null list is refused in
    // the next test.
    EXPECT_EQ(rpc(w.user, "get_survey_export_page_answers",
                  {{"p_template_uid", w.standard.uid}, {"p_page_uids", Json::array()}})
                  .json(),
              Json::array());
}

TEST(ExportPageAnswersTest, RefusesPagesOutsideTheCallersTemplate)
{
    auto& w = world();
    // The same uid 1001 times. Being refused although it names a single page shows that the limit
    // applies to the entries sent, before duplicates are dropped.
    Json tooMany = Json::array();
    for (int i = 0; i < 1001; ++i)
        tooMany.push_back(w.uid.at("s1"));
    struct Case
    {
        const char* name;
        std::string caller;
        Json tpl;
        Json pages;
        const char* sqlstate;
    };
    // The first two cases fix the limit from both sides: 1000 entries pass and 1001 do not. One
    // page from another template is enough to refuse the whole request, even next to a valid one.
    // The foreign template is refused with an empty page list too, so the ownership check does not
    // depend on any page being named.
    const Case cases[] = {
        {"1000 uids", w.user, w.standard.uid, Json(std::vector<std::string>(1000, w.uid.at("s1"))), ""},
        {"1001 uids", w.user, w.standard.uid, tooMany, "22023"},
        {"null list", w.user, w.standard.uid, nullptr, "22023"},
        {"a page of another template", w.user, w.standard.uid, Json::array({w.uid.at("s1"), w.uid.at("c0p0")}),
         "42501"},
        {"an unknown page", w.user, w.standard.uid, Json::array({newUuid()}), "42501"},
        {"another user's template", w.user, w.foreign.uid, Json::array(), "42501"},
        {"another user asks for the pages", w.stranger, w.standard.uid, Json::array({w.uid.at("s1")}), "42501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            rpc(c.caller, "get_survey_export_page_answers", {{"p_template_uid", c.tpl}, {"p_page_uids", c.pages}});
        // The message is printed on a mismatch, because the code alone may not show which check
        // refused the call.
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
    }
}
