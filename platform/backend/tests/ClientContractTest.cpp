// The client against the real local server: one row per request form the application sends.

#include "LocalServer.h"

#include "veskar/backend/BackendFailures.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using namespace veskar::backend;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

namespace {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::string str(const QString& text)
{
    return text.toStdString();
}

// What the rows share: A's client and what earlier rows made.
struct World
{
    // Null until the test signs in; the rows share this one client, so its session carries over
    // from row to row until F37 signs it out.
    std::shared_ptr<BackendClient> a;
    QString uid;
    QString shortUid; // standard template, one page
    QString templateUid;
    QString linkedShortUid; // linked-pages template, two pages
    QString pdfPath;
    QList<QString> answerUids; // of the standard template's closed question
    QString questionUid;
    QString openAnswerUid;
    QString openQuestionUid;
    QString saveRequest;
    QString pageUid;
    QString answerOnScanUid;
    QString tagUid;
};

// Gives one placement for each page, with page_index counted from 0, on a 210 by 297 mm (A4) page.
// F2 relies on the count: placements(2) must come back as two entries.
ordered_json placements(int pages)
{
    ordered_json list = ordered_json::array();
    for (int p = 0; p < pages; ++p)
        list.push_back({{"page_index", p},
                        {"page_width_mm", 210.0},
                        {"page_height_mm", 297.0},
                        {"left_mm", 10.0},
                        {"top_mm", 10.0},
                        {"width_mm", 20.0},
                        {"height_mm", 20.0}});
    return list;
}

// Labels go on open answers only, so the standard template gets one.
ordered_json questions(int pages, bool withOpen)
{
    // The result holds one closed question per page plus, with withOpen, one open question: (1,
    // true) gives two, which F7 counts, and (2, false) gives two, which F1 counts.
    ordered_json list = ordered_json::array();
    for (int p = 0; p < pages; ++p) {
        ordered_json answers = ordered_json::array();
        // Boxes are 30 wide and start 40 apart, so they do not overlap: x runs 100 to 130, 140 to
        // 170 and 180 to 210. answer_number counts from 1, while page_index and question_number
        // count from 0.
        for (int a = 0; a < 3; ++a)
            answers.push_back({{"content", "Odpowiedź " + std::to_string(a + 1)},
                               {"assigned_value", a + 1},
                               {"answer_number", a + 1},
                               {"x1", 100.0 + a * 40},
                               {"y1", 100.0},
                               {"x2", 130.0 + a * 40},
                               {"y2", 130.0}});
        list.push_back({{"content", "Pytanie & (test), \"cytat\""},
                        {"page_index", p},
                        {"question_number", p},
                        {"type", "multiNumeric"},
                        {"answers", answers}});
    }
    if (withOpen) {
        // The open question sits on the last page and takes the next free number: with one page,
        // page_index 0 and question_number 1.
        ordered_json open = ordered_json::array();
        open.push_back({{"content", "OPEN"},
                        {"assigned_value", nullptr},
                        {"answer_number", 1},
                        {"x1", 100.0},
                        {"y1", 2000.0},
                        {"x2", 2000.0},
                        {"y2", 2600.0}});
        list.push_back({{"content", "Uwagi"},
                        {"page_index", pages - 1},
                        {"question_number", pages},
                        {"type", "openAnswer"},
                        {"answers", open}});
    }
    return list;
}

// No upsert: publish writes to a path that holds a newly issued short uid, so the upload is
// expected to have nothing to replace.
FileOptions pdfOptions()
{
    return {QStringLiteral("application/pdf"), 3600, false};
}

FileOptions pngOptions()
{
    return {QStringLiteral("image/png"), 3600, true};
}

// F12, F31 (x-upsert false), F13.
QCoro::Task<QString> publish(World& w, int pages, const char* surveyType, QString* uidOut)
{
    // The order matters: the short uid forms part of the storage path, and the PDF is uploaded
    // before the template row that names it in file_path.
    const ordered_json shortUid = co_await w.a->rpc(QStringLiteral("get_next_short_uid"));
    EXPECT_TRUE(shortUid.is_string());
    const QString code = QString::fromStdString(shortUid.get<std::string>());
    const QString path = QStringLiteral("templates/%1/%2/template.pdf").arg(w.uid, code);
    const QString key =
        co_await w.a->storage(QStringLiteral("TemplateFile")).upload(path, QByteArray("%PDF-1.4 test"), pdfOptions());
    EXPECT_EQ(key, QStringLiteral("TemplateFile/") + path);
    ordered_json tmpl = ordered_json::object();
    tmpl["title"] = "Ankieta Łódź & co " + str(code);
    tmpl["description"] = "";
    tmpl["short_uid"] = str(code);
    tmpl["is_activate"] = true;
    tmpl["file_path"] = str(path);
    tmpl["survey_type"] = surveyType;
    tmpl["qr_placements"] = placements(pages);
    ordered_json params = ordered_json::object();
    params["p_template"] = tmpl;
    // surveyType is a char pointer, so it is made a std::string first; comparing the pointer with
    // the literal would compare addresses.
    params["p_questions"] = questions(pages, std::string(surveyType) == "standard");
    const ordered_json made = co_await w.a->rpc(QStringLiteral("insert_template_complete"), params, true);
    EXPECT_TRUE(made.value("success", false)) << made.dump();
    if (uidOut)
        *uidOut = QString::fromStdString(made.value("template_uid", std::string()));
    co_return code;
}

QCoro::Task<QString> uploadPageImage(World& w)
{
    // A new uuid on each call keeps the images apart, so F33 can delete its own without touching
    // the page that F10 saved. The returned path has no bucket prefix, which is the form that
    // p_file_path in F10 and remove in F33 are given.
    const QString path = QStringLiteral("templates_copies/%1/%2.png").arg(w.uid, newUuid());
    const QByteArray bytes("\x89PNG test");
    co_await w.a->storage(QStringLiteral("TemplateFile")).upload(path, bytes, pngOptions());
    co_return path;
}

// ASSERT_* returns from the function, which a coroutine may not do.
#define CO_ASSERT_TRUE(condition)                                                                                      \
    if (!(condition)) {                                                                                                \
        ADD_FAILURE() << "failed: " #condition;                                                                        \
        co_return;                                                                                                     \
    }
// On failure both arguments are evaluated again, by EXPECT_EQ to print the values, so pass
// expressions without side effects. co_return ends the row at once, which protects a following
// access such as rows[0].
#define CO_ASSERT_EQ(a, b)                                                                                             \
    if (!((a) == (b))) {                                                                                               \
        EXPECT_EQ(a, b);                                                                                               \
        co_return;                                                                                                     \
    }

using Row = std::pair<const char*, std::function<QCoro::Task<>(World&)>>;

} // namespace

// Runs the rows in table order against one signed-in account. Rows hand uids to later ones through
// World, so the order is part of the test: F7 finds the answers that F10 saves, F10 makes the page
// that the later scan and export rows read, F24 makes the label that F23, F26, F27 and F25 use,
// and F37 comes last because it signs the client out. Moving or dropping a row can make later ones
// fail.
TEST(ClientContractTest, SpeaksEveryRequestForm)
{
    VESKAR_NEED_SERVER(server);
    World world;
    world.a = signedInClient(*server, kAccountA);
    world.uid = QString::fromLatin1(kAccountA.id);
    // Both templates are published before the table is run. wait returns the finished coroutine's
    // result, so templateUid has been written by then; the second call passes nullptr because no
    // row uses that template's uid.
    world.shortUid = wait(publish(world, 1, "standard", &world.templateUid));
    world.linkedShortUid = wait(publish(world, 2, "linkedPages", nullptr));
    // Repeats the path pattern used in publish; if one changes the other must too, or F9, F14 and
    // F15 compare against a wrong path.
    world.pdfPath = QStringLiteral("templates/%1/%2/template.pdf").arg(world.uid, world.shortUid);

    // The lambdas capture nothing and get their state from the World reference, which stays valid
    // through each suspension because the loop below waits for one row to finish before it starts
    // the next.
    const std::vector<Row> steps = {
        {"F1 template list",
         [](World& w) -> QCoro::Task<> {
             const auto rows =
                 co_await w.a->from(QStringLiteral("Template"))
                     .select(QStringLiteral(
                         "uid,short_uid,title,description,created_at,is_activate,survey_type,Question(page_index)"))
                     .order(QStringLiteral("created_at"), false)
                     .execute();
             CO_ASSERT_TRUE(rows.is_array());
             // The list may also hold templates from other runs, so the row is searched for by its
             // code and not by position; found catches a list without it.
             bool found = false;
             for (const auto& row : rows) {
                 if (row["short_uid"] == str(w.linkedShortUid)) {
                     found = true;
                     EXPECT_EQ(row["Question"].size(), 2u);
                     EXPECT_TRUE(row["Question"][0].contains("page_index"));
                 }
             }
             EXPECT_TRUE(found);
         }},
        {"F2 QR placements, single",
         [](World& w) -> QCoro::Task<> {
             const auto row = co_await w.a->from(QStringLiteral("Template"))
                                  .select(QStringLiteral("qr_placements"))
                                  .eq(QStringLiteral("short_uid"), w.linkedShortUid)
                                  .single()
                                  .execute();
             EXPECT_EQ(row["qr_placements"].size(), 2u);
         }},
        {"F3 organisation name",
         [](World& w) -> QCoro::Task<> {
             const auto row = co_await w.a->from(QStringLiteral("User"))
                                  .select(QStringLiteral("name"))
                                  .eq(QStringLiteral("uid"), w.uid)
                                  .single()
                                  .execute();
             EXPECT_EQ(row["name"], "Szpital Testowy A");
         }},
        {"F4 organisation name update",
         [](World& w) -> QCoro::Task<> {
             ordered_json values = ordered_json::object();
             // Writes the same name that F3 expects, so the account is left as it was and the test
             // can be run again.
             values["name"] = "Szpital Testowy A";
             const auto reply =
                 co_await w.a->from(QStringLiteral("User")).update(values).eq(QStringLiteral("uid"), w.uid).execute();
             // The update yields JSON null, not the changed rows, so success shows by the lack of
             // an exception.
             EXPECT_TRUE(reply.is_null());
         }},
        {"F5 units, all columns",
         [](World& w) -> QCoro::Task<> {
             const auto rows = co_await w.a->from(QStringLiteral("JOS"))
                                   .select()
                                   .eq(QStringLiteral("user_uid"), w.uid)
                                   .order(QStringLiteral("created_at"))
                                   .execute();
             CO_ASSERT_TRUE(rows.is_array());
             // A lower bound, because F6 adds a unit on each run and no row removes one.
             CO_ASSERT_TRUE(rows.size() >= 3u);
             EXPECT_TRUE(rows[0].contains("created_at"));
         }},
        {"F6 insert_jos",
         [](World& w) -> QCoro::Task<> {
             ordered_json params = ordered_json::object();
             params["p_user_uid"] = str(w.uid);
             // The comma, brackets, ampersand and quotes must come back unchanged; the eight
             // random characters keep the names of repeated runs apart.
             params["p_name"] = "Oddział, (test) & \"" + str(newUuid().left(8)) + "\"";
             const auto rows = co_await w.a->rpc(QStringLiteral("insert_jos"), params);
             CO_ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(rows[0]["name"], params["p_name"]);
         }},
        {"F7 template structure",
         [](World& w) -> QCoro::Task<> {
             // Embeds two levels under the aliases questions and answers, hence the lower-case
             // keys read below; without an alias, as in F1, the key is the table's name.
             const auto row =
                 co_await w.a->from(QStringLiteral("Template"))
                     .select(QStringLiteral("short_uid,uid,survey_type,questions:Question(*,answers:Answer(*))"))
                     .eq(QStringLiteral("short_uid"), w.shortUid)
                     .maybeSingle();
             CO_ASSERT_TRUE(row.has_value());
             CO_ASSERT_EQ((*row)["questions"].size(), 2u);
             for (const auto& question : (*row)["questions"]) {
                 const QString uid = QString::fromStdString(question["uid"].get<std::string>());
                 // No order is asked for, so the questions are told apart by type and not by
                 // position.
                 if (question["type"] == "openAnswer") {
                     w.openQuestionUid = uid;
                     w.openAnswerUid = QString::fromStdString(question["answers"][0]["uid"].get<std::string>());
                     continue;
                 }
                 w.questionUid = uid;
                 for (const auto& answer : question["answers"])
                     w.answerUids << QString::fromStdString(answer["uid"].get<std::string>());
             }
             EXPECT_EQ(w.answerUids.size(), 3);
             // No match must give an empty optional, not an exception. The ampersand has to be
             // escaped in the query, or it would end the filter's value at NOSUCH.
             const auto none = co_await w.a->from(QStringLiteral("Template"))
                                   .select(QStringLiteral("uid"))
                                   .eq(QStringLiteral("short_uid"), QStringLiteral("NOSUCH&X"))
                                   .maybeSingle();
             EXPECT_FALSE(none.has_value());
         }},
        {"F8 unit names",
         [](World& w) -> QCoro::Task<> {
             const auto rows = co_await w.a->from(QStringLiteral("JOS"))
                                   .select(QStringLiteral("short_uid,name"))
                                   .eq(QStringLiteral("user_uid"), w.uid)
                                   .order(QStringLiteral("created_at"))
                                   .execute();
             // Counts the fields of one unit, not the units: with two columns selected, the object
             // must hold just those two.
             EXPECT_EQ(rows[0].size(), 2u);
         }},
        {"F9 PDF path, at most one",
         [](World& w) -> QCoro::Task<> {
             const auto row = co_await w.a->from(QStringLiteral("Template"))
                                  .select(QStringLiteral("file_path"))
                                  .eq(QStringLiteral("short_uid"), w.shortUid)
                                  .maybeSingle();
             EXPECT_EQ((*row)["file_path"], str(w.pdfPath));
         }},
        {"F10 save a scanned page",
         [](World& w) -> QCoro::Task<> {
             const QString image = co_await uploadPageImage(w);
             w.saveRequest = newUuid();
             ordered_json answers = ordered_json::array();
             for (int i = 0; i < w.answerUids.size(); ++i)
                 answers.push_back({{"answer_uid", str(w.answerUids[i])},
                                    {"x1", 10.5},
                                    {"y1", 20},
                                    {"x2", 40.25},
                                    {"y2", 50},
                                    {"is_mark", i == 0}});
             // The open answer is sent with is_mark null, neither marked nor unmarked, and brings
             // the page to four answers, which F29 counts.
             answers.push_back({{"answer_uid", str(w.openAnswerUid)},
                                {"x1", 100},
                                {"y1", 2000},
                                {"x2", 2000},
                                {"y2", 2600},
                                {"is_mark", nullptr}});
             ordered_json params = ordered_json::object();
             params["p_save_request_uid"] = str(w.saveRequest);
             params["p_page_index"] = 0;
             params["p_survey_copy_uid"] = nullptr;
             // The same unit uid is expected in F19 and used as a filter in F21, so the three must
             // change together.
             params["p_jos"] = "A0000002";
             params["p_template_short_uid"] = str(w.shortUid);
             params["p_file_path"] = str(image);
             params["p_answers"] = answers;
             // This date must lie within the range that F21 asks for, 2024-01-01 to 2024-12-31.
             params["p_completion_date"] = "2024-05-06T00:00:00.000";
             const auto saved = co_await w.a->rpc(QStringLiteral("save_scan_page_with_answers"), params);
             EXPECT_EQ(saved["file_path"], str(image));
             w.pageUid = QString::fromStdString(saved["uid"].get<std::string>());
         }},
        {"F11 correct an answer",
         [](World& w) -> QCoro::Task<> {
             ordered_json params = ordered_json::object();
             params["p_save_request_uid"] = str(w.saveRequest);
             // Index 1 was saved as false in F10, so setting it to true is a real change, and
             // manually_corrected must show it.
             params["p_answer_uid"] = str(w.answerUids[1]);
             params["p_is_mark"] = true;
             params["p_restore_original"] = false;
             const auto state = co_await w.a->rpc(QStringLiteral("correct_scan_answer"), params);
             EXPECT_EQ(state["is_mark"], true);
             EXPECT_EQ(state["manually_corrected"], true);
         }},
        {"F14 catalogue PDF path; a foreign uid is PGRST116",
         [](World& w) -> QCoro::Task<> {
             const auto row = co_await w.a->from(QStringLiteral("Template"))
                                  .select(QStringLiteral("file_path"))
                                  .eq(QStringLiteral("uid"), w.templateUid)
                                  .eq(QStringLiteral("owner_uid"), w.uid)
                                  .single()
                                  .execute();
             EXPECT_EQ(row["file_path"], str(w.pdfPath));
             // A random uid matches no row, and single() turns that into a PostgrestException;
             // maybeSingle() in F7 gives an empty optional for the same case.
             try {
                 co_await w.a->from(QStringLiteral("Template"))
                     .select(QStringLiteral("file_path"))
                     .eq(QStringLiteral("uid"), newUuid())
                     .eq(QStringLiteral("owner_uid"), w.uid)
                     .single()
                     .execute();
                 ADD_FAILURE() << "no failure";
             } catch (const PostgrestException& e) {
                 EXPECT_EQ(e.code(), QStringLiteral("PGRST116"));
             }
         }},
        {"F15 printing PDF path, single",
         [](World& w) -> QCoro::Task<> {
             const auto row = co_await w.a->from(QStringLiteral("Template"))
                                  .select(QStringLiteral("file_path"))
                                  .eq(QStringLiteral("short_uid"), w.shortUid)
                                  .single()
                                  .execute();
             EXPECT_EQ(row["file_path"], str(w.pdfPath));
         }},
        {"F16 linked print batch",
         [](World& w) -> QCoro::Task<> {
             ordered_json params = ordered_json::object();
             const QString batch = newUuid();
             params["p_batch_uid"] = str(batch);
             params["p_template_short_uid"] = str(w.linkedShortUid);
             params["p_copies_count"] = 2;
             const auto reply = co_await w.a->rpc(QStringLiteral("create_linked_print_batch"), params);
             EXPECT_EQ(reply["uid"], str(batch));
             EXPECT_EQ(reply["copies"].size(), 2u);
         }},
        {"F17 results structure",
         [](World& w) -> QCoro::Task<> {
             const auto rows =
                 co_await w.a->from(QStringLiteral("Template"))
                     .select(QStringLiteral("uid,short_uid,title,is_activate,created_at,Question(uid,content,question_"
                                            "number,type,Answer(uid,content,answer_number,assigned_value))"))
                     .eq(QStringLiteral("owner_uid"), w.uid)
                     .execute();
             EXPECT_GE(rows.size(), 2u);
         }},
        {"F18 scan dates, paged",
         [](World& w) -> QCoro::Task<> {
             // Paging by offset needs a fixed order, or rows could repeat or go missing between
             // pages; ordering by uid gives that. This asks for the first page, rows 0 to 999.
             const auto rows = co_await w.a->from(QStringLiteral("ScanPage"))
                                   .select(QStringLiteral("template_short_uid,measurement_at"))
                                   .order(QStringLiteral("uid"), true, false)
                                   .offset(0)
                                   .limit(1000)
                                   .execute();
             EXPECT_GE(rows.size(), 1u);
         }},
        {"F19 units of a template",
         [](World& w) -> QCoro::Task<> {
             ordered_json params = ordered_json::object();
             params["p_template_short_uid"] = str(w.shortUid);
             const auto rows = co_await w.a->rpc(QStringLiteral("list_jos_for_template"), params);
             // One unit, because F10 saved the only page of this freshly published template.
             CO_ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(rows[0]["jos_short_uid"], "A0000002");
         }},
        {"F20 scan counts by quarter",
         [](World& w) -> QCoro::Task<> {
             const auto rows = co_await w.a->rpc(QStringLiteral("get_template_scan_counts_by_year_quarter"));
             EXPECT_TRUE(rows.is_array());
         }},
        {"F21 marks by period",
         [](World& w) -> QCoro::Task<> {
             ordered_json params = ordered_json::object();
             params["p_question_uid"] = str(w.questionUid);
             params["p_smoothing_type"] = "Q";
             params["p_jos_short_uids"] = ordered_json::array({"A0000002"});
             params["p_date_start"] = "2024-01-01";
             params["p_date_end"] = "2024-12-31";
             const auto rows = co_await w.a->rpc(QStringLiteral("get_answer_marks_by_period"), params);
             // Three rows fit the closed question's three answers. F10 marked the first and F11
             // the second, so the unmarked third must be reported too.
             EXPECT_EQ(rows.size(), 3u);
             // Nulls in place of the unit list and the dates must be accepted as well, and give
             // the same three rows because the template has a single saved page.
             params["p_jos_short_uids"] = nullptr;
             params["p_date_start"] = nullptr;
             params["p_date_end"] = nullptr;
             EXPECT_EQ((co_await w.a->rpc(QStringLiteral("get_answer_marks_by_period"), params)).size(), 3u);
         }},
        {"F22 answer details with nested embeds",
         [](World& w) -> QCoro::Task<> {
             // The embeds reach four tables deep, from Answer through AnswerOnScan and
             // AnswerOnScanTag to AnswerTag, with ScanPage beside the tag links. The open question
             // has one answer, so maybeSingle fits.
             const auto row = co_await w.a->from(QStringLiteral("Answer"))
                                  .select(QStringLiteral(
                                      "uid,question_uid,AnswerOnScan(uid,x1,y1,x2,y2,scan_page_uid,AnswerOnScanTag("
                                      "AnswerTag(uid,name)),ScanPage(uid,file_path,measurement_at))"))
                                  .eq(QStringLiteral("question_uid"), w.openQuestionUid)
                                  .maybeSingle();
             CO_ASSERT_TRUE(row.has_value());
             CO_ASSERT_EQ((*row)["AnswerOnScan"].size(), 1u);
             EXPECT_EQ((*row)["AnswerOnScan"][0]["ScanPage"]["uid"], str(w.pageUid));
             w.answerOnScanUid = QString::fromStdString((*row)["AnswerOnScan"][0]["uid"].get<std::string>());
         }},
        {"F24 add a label",
         [](World& w) -> QCoro::Task<> {
             // Stands before F23 because that row reads the label made here. The client makes the
             // uid itself, since the insert's reply is null and would not tell it.
             w.tagUid = newUuid();
             ordered_json row = ordered_json::object();
             row["uid"] = str(w.tagUid);
             row["name"] = "Pochwała, \"ważna\" & pilna";
             row["owner_uid"] = str(w.uid);
             const auto reply = co_await w.a->from(QStringLiteral("AnswerTag")).insert(row).execute();
             EXPECT_TRUE(reply.is_null());
         }},
        {"F23 labels",
         [](World& w) -> QCoro::Task<> {
             // The second uid is random and matches nothing, so a list of two must give one row.
             const QStringList uids{w.tagUid, newUuid()};
             const auto rows = co_await w.a->from(QStringLiteral("AnswerTag"))
                                   .select(QStringLiteral("uid,name"))
                                   .eq(QStringLiteral("owner_uid"), w.uid)
                                   .in(QStringLiteral("uid"), uids)
                                   .execute();
             CO_ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(rows[0]["name"], "Pochwała, \"ważna\" & pilna");
         }},
        {"F26 assign a label twice",
         [](World& w) -> QCoro::Task<> {
             ordered_json row = ordered_json::object();
             row["answer_on_scan_uid"] = str(w.answerOnScanUid);
             row["tag_uid"] = str(w.tagUid);
             // The second insert meets the pair stored by the first; onConflict names the two
             // columns that form it, and the repeat must pass without an exception. F29 then looks
             // for a row with exactly one tag, so a doubled link would show there.
             for (int i = 0; i < 2; ++i) {
                 co_await w.a->from(QStringLiteral("AnswerOnScanTag"))
                     .insert(row)
                     .onConflict(QStringLiteral("answer_on_scan_uid,tag_uid"))
                     .execute();
             }
         }},
        {"F28 export manifest",
         [](World& w) -> QCoro::Task<> {
             ordered_json params = ordered_json::object();
             params["p_template_uid"] = str(w.templateUid);
             params["p_date_start"] = nullptr;
             params["p_date_end_exclusive"] = nullptr;
             const auto manifest = co_await w.a->rpc(QStringLiteral("get_survey_export_manifest"), params);
             EXPECT_EQ(manifest["pages"].size(), 1u);
         }},
        {"F29 export page answers",
         [](World& w) -> QCoro::Task<> {
             ordered_json params = ordered_json::object();
             params["p_template_uid"] = str(w.templateUid);
             params["p_page_uids"] = ordered_json::array({str(w.pageUid)});
             const auto rows = co_await w.a->rpc(QStringLiteral("get_survey_export_page_answers"), params);
             // Three closed answers and one open one, as saved in F10.
             CO_ASSERT_EQ(rows.size(), 4u);
             bool tagged = false;
             // Just the open answer carries the label, and its place in the list is not relied on,
             // so one hit anywhere is enough. This has to run after F26 and before F27.
             for (const auto& row : rows)
                 tagged = tagged || row["tags"].size() == 1;
             EXPECT_TRUE(tagged);
         }},
        {"F27 unassign the label",
         [](World& w) -> QCoro::Task<> {
             // Both filters are needed to name one link: the answer's uid alone would unlink all
             // its labels, and the tag's alone would take the label off every answer.
             co_await w.a->from(QStringLiteral("AnswerOnScanTag"))
                 .remove()
                 .eq(QStringLiteral("answer_on_scan_uid"), w.answerOnScanUid)
                 .eq(QStringLiteral("tag_uid"), w.tagUid)
                 .execute();
         }},
        {"F25 remove the label",
         [](World& w) -> QCoro::Task<> {
             // Follows F27, so the link made in F26 is already gone. The deletion is checked by
             // reading the uid back.
             co_await w.a->from(QStringLiteral("AnswerTag")).remove().eq(QStringLiteral("uid"), w.tagUid).execute();
             const auto rows = co_await w.a->from(QStringLiteral("AnswerTag"))
                                   .select(QStringLiteral("uid"))
                                   .eq(QStringLiteral("uid"), w.tagUid)
                                   .execute();
             EXPECT_TRUE(rows.empty());
         }},
        {"F30 F32 download and update the logo (two spellings of one key)",
         [](World& w) -> QCoro::Task<> {
             auto users = w.a->storage(QStringLiteral("Users"));
             const QByteArray logo = co_await users.download(w.uid + QStringLiteral("/hospital_logo.png"));
             EXPECT_TRUE(logo.startsWith("\x89PNG"));
             const FileOptions options{QStringLiteral("image/png"), 0, false};
             // The leading slash is dropped by normaliseStorageKey, so this writes to the key read
             // above; the same bytes go back, leaving the logo unchanged for the next run.
             const QString key =
                 co_await users.update(QStringLiteral("/") + w.uid + QStringLiteral("/hospital_logo.png"), logo,
                                       options);
             EXPECT_EQ(key, QStringLiteral("Users/") + w.uid + QStringLiteral("/hospital_logo.png"));
             const QByteArray common = co_await users.download(QStringLiteral("/common/hospital_logo_default.png"));
             EXPECT_FALSE(common.isEmpty());
         }},
        {"F33 remove an unused page image",
         [](World& w) -> QCoro::Task<> {
             const QString image = co_await uploadPageImage(w);
             // The second key was never uploaded; the request must still succeed and report just
             // the one object removed.
             const QStringList keys{image, image + QStringLiteral("x")};
             const auto removed = co_await w.a->storage(QStringLiteral("TemplateFile")).remove(keys);
             CO_ASSERT_EQ(removed.size(), 1u);
             EXPECT_EQ(removed[0]["name"], str(image));
         }},
        {"F34 public read of the update feed bucket only",
         [](World& w) -> QCoro::Task<> {
             // The PDF was uploaded to TemplateFile, so a 404 there means that the public path
             // does not serve an object that does exist. In VeloUpdate this test stores nothing
             // under that path.
             for (const char* bucket : {"VeloUpdate", "TemplateFile"}) {
                 try {
                     co_await w.a->storage(QString::fromLatin1(bucket)).downloadPublic(w.pdfPath);
                     ADD_FAILURE() << bucket;
                 } catch (const StorageException& e) {
                     EXPECT_EQ(e.statusCode(), QStringLiteral("404")) << bucket;
                 }
             }
         }},
        {"F36 refresh and F38 user",
         [](World& w) -> QCoro::Task<> {
             // Copied before the refresh, which replaces the stored session; the new refresh token
             // must differ from it.
             const QString before = w.a->currentSession()->refreshToken;
             const Session session = co_await w.a->refreshSession();
             EXPECT_NE(session.refreshToken, before);
             const User user = co_await w.a->fetchUser();
             EXPECT_EQ(user.id, w.uid);
             EXPECT_EQ(user.email, QString::fromLatin1(kAccountA.email));
         }},
        {"F37 sign out, then the refresh token is dead",
         [](World& w) -> QCoro::Task<> {
             // Copied first, since signOut clears the session it is read from.
             const QString refresh = w.a->currentSession()->refreshToken;
             co_await w.a->signOut();
             EXPECT_FALSE(w.a->currentSession().has_value());
             try {
                 // A second client presents the token this session had.
                 auto other = BackendClient::create(w.a->config());
                 const QUrl url = other->endpoint(QByteArray("/auth/v1/token"), QByteArray("grant_type=refresh_token"));
                 ordered_json body = ordered_json::object();
                 body["refresh_token"] = str(refresh);
                 const QList<std::pair<QByteArray, QByteArray>> headers{
                     {QByteArray("Content-Type"), QByteArray("application/json")}};
                 // send hands back an HTTP error status in the reply, so the 400 can be compared
                 // here; the catch is for a request that fails without a reply.
                 const HttpReply reply =
                     co_await other->send(QByteArray("POST"), url, headers, QByteArray::fromStdString(body.dump()),
                                          BackendClient::Auth::ApiKey);
                 EXPECT_EQ(reply.status, 400);
             } catch (...) {
                 ADD_FAILURE() << "transport failure";
             }
         }},
    };
    // A thrown exception is recorded and the loop goes on, so one broken row can cause failures in
    // later rows that lack its uids; look at the first failure first.
    for (const auto& [name, row] : steps) {
        SCOPED_TRACE(name);
        try {
            wait(row(world));
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << " threw " << e.what();
        }
        // Stops only on a fatal failure, such as one raised by an ASSERT in a helper. ADD_FAILURE,
        // EXPECT and the CO_ASSERT macros record non-fatal ones, so after those the next row still
        // runs.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(ClientContractTest, SignInRefusesAWrongPasswordWithItsStatus)
{
    VESKAR_NEED_SERVER(server);
    struct Case
    {
        const char* name;
        QString email;
        QString password;
        // Empty means that the sign-in must succeed; otherwise this is the status the
        // AuthException must carry.
        std::optional<int> status;
    };
    // The address must match whatever its letter case, while the password is taken exactly: a
    // trailing space must not be trimmed away. An unknown address gives the same 400 as a wrong
    // password, so the status does not tell which of the two was wrong.
    const Case cases[] = {
        {"right password", QString::fromLatin1(kAccountB.email), QString::fromLatin1(kAccountB.password), std::nullopt},
        {"e-mail in other case", QStringLiteral("PIOTR.LIS@szpital-b.test"), QString::fromLatin1(kAccountB.password),
         std::nullopt},
        {"wrong password", QString::fromLatin1(kAccountB.email), QStringLiteral("Veskar-test-B3"), 400},
        {"password with a trailing space", QString::fromLatin1(kAccountB.email),
         QString::fromLatin1(kAccountB.password) + QLatin1Char(' '), 400},
        {"unknown e-mail", QStringLiteral("nikt@szpital-b.test"), QString::fromLatin1(kAccountB.password), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client for each case keeps a session from an earlier success out of the checks
        // for a later refusal.
        auto client = makeClient(*server);
        int events = 0;
        // The comparison yields 1 for SignedIn and 0 for other events, so events counts sign-ins
        // alone.
        QObject::connect(client.get(), &BackendClient::authStateChanged,
                         [&](AuthChangeEvent e) { events += e == AuthChangeEvent::SignedIn; });
        try {
            const AuthResponse reply = wait(client->signInWithPassword(c.email, c.password));
            // Reached only after a successful sign-in, so a case that expects a status fails here.
            EXPECT_FALSE(c.status.has_value());
            EXPECT_EQ(reply.user->id, QString::fromLatin1(kAccountB.id));
            EXPECT_EQ(client->currentUser()->id, QString::fromLatin1(kAccountB.id));
            EXPECT_EQ(events, 1);
        } catch (const AuthException& e) {
            // For a case meant to succeed, c.status is empty and the comparison with the thrown
            // status fails, which reports the unwanted refusal.
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(c.password)) << "the password leaked into the error";
            EXPECT_FALSE(client->currentSession().has_value());
            EXPECT_EQ(events, 0);
        }
    }
}
