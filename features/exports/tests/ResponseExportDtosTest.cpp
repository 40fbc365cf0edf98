/*
 * Checks how server replies become export data: the manifest through a general JSON tree, the far
 * more uniform answer rows through a streaming scanner. Manifest tests start from one valid reply
 * and alter a fresh copy, expecting either mapped values or a specific error type. The scanner is
 * held against the general parser, which decides for each text whether it is valid and what it
 * contains. The last tests replace the network call with a fake that records its batches, to check
 * the batch size, how many run at once, the order of the result and the stop after a failure.
 */
#include "features/exports/ExportErrors.h"
#include "features/exports/infrastructure/ResponseExportDtos.h"
#include "features/exports/infrastructure/StrictJsonScanner.h"
#include "features/exports/infrastructure/SupabaseResponseExportRepository.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>

namespace veskar::exports {
namespace {

// A valid reply that packs in the odd but legal forms: whole numbers written as 3.0 and 2.0, an
// integer and a fractional assigned value beside a null one, markup in texts, and a page with
// nulls for its copy, index and date. It is parsed anew on each call, so a test may damage its own
// copy freely.
Json manifest()
{
    return Json::parse(R"({
        "template_uid": "tpl", "short_uid": "T1", "title": "**Ankieta** wypisowa", "survey_type": "linkedPages",
        "page_count": 3.0,
        "questions": [
            {"uid": "q1", "number": 0, "page_index": 0, "content": "__Jak__ było?", "is_open": false,
             "answers": [{"uid": "a1", "number": 1, "content": "++Dobrze++", "assigned_value": 2},
                         {"uid": "a2", "number": 2.0, "content": "Źle", "assigned_value": 2.5},
                         {"uid": "a3", "number": 3, "content": "Nie wiem", "assigned_value": null}]},
            {"uid": "q2", "number": 1, "page_index": 0, "content": "Uwagi", "is_open": true,
             "answers": [{"uid": "a4", "number": 1, "content": "tekst ze skanu"}]}
        ],
        "pages": [
            {"uid": "p1", "copy_uid": "c1", "page_index": 0, "jos": "Kardiologia",
             "measured_at": "2026-03-10T10:00:00.5+01:00", "in_selected_period": true},
            {"uid": "p2", "copy_uid": null, "page_index": null, "jos": "Kardiologia", "measured_at": null,
             "in_selected_period": false}
        ]})");
}

TEST(ResponseExportDtosTest, ManifestIsMappedWithMarkupRemovedAndNumbersKept)
{
    const ResponseExportSource source = ResponseExportDto::fromJson(manifest()).toEntity();
    EXPECT_EQ(source.title, QStringLiteral("Ankieta wypisowa"));
    EXPECT_EQ(source.surveyType, SurveyType::linkedPages);
    // Sent as 3.0: a whole number is accepted for an integer field even when it is written with a
    // decimal point.
    EXPECT_EQ(source.pageCount, 3);
    ASSERT_EQ(source.questions.size(), 2);
    EXPECT_EQ(source.questions[0].content, QStringLiteral("Jak było?"));
    EXPECT_EQ(source.questions[0].answers[0].content, QStringLiteral("Dobrze"));
    // The assigned value keeps its kind: 2 stays an integer and 2.5 a real number, while null
    // gives no value instead of 0.
    EXPECT_EQ(source.questions[0].answers[0].assignedValue, ExportNumber(std::int64_t(2)));
    EXPECT_EQ(source.questions[0].answers[1].number, 2);
    EXPECT_EQ(source.questions[0].answers[1].assignedValue, ExportNumber(2.5));
    EXPECT_FALSE(source.questions[0].answers[2].assignedValue);
    EXPECT_EQ(source.questions[1].answers[0].content, QString()); // an open answer carries no text
    ASSERT_EQ(source.pages.size(), 2);
    EXPECT_EQ(source.pages[0].copyUid, QStringLiteral("c1"));
    // Times are normalised to UTC with milliseconds: 10:00:00.5 at +01:00 becomes 09:00:00.500Z.
    EXPECT_EQ(source.pages[0].measuredAt->text(), QStringLiteral("2026-03-10T09:00:00.500Z"));
    EXPECT_FALSE(source.pages[1].copyUid);
    EXPECT_FALSE(source.pages[1].pageIndex);
    EXPECT_FALSE(source.pages[1].inSelectedPeriod);

    // A null count and an absent one mean the same: not known. Neither is an error, unlike a
    // missing title.
    Json noCount = manifest();
    noCount["page_count"] = nullptr;
    EXPECT_FALSE(ResponseExportDto::fromJson(noCount).toEntity().pageCount);
    noCount.erase("page_count");
    EXPECT_FALSE(ResponseExportDto::fromJson(noCount).toEntity().pageCount);
}

TEST(ResponseExportDtosTest, MalformedRepliesFail)
{
    struct Case
    {
        const char* name;
        // Damages the manifest in place. It takes the whole tree by reference, so a case can even
        // replace the root.
        std::function<void(Json&)> spoil;
    };
    const Case cases[] = {
        {"no object", [](Json& j) { j = Json::array(); }},
        {"pages no array", [](Json& j) { j["pages"] = Json::object(); }},
        {"missing title", [](Json& j) { j.erase("title"); }},
        {"unknown survey type", [](Json& j) { j["survey_type"] = "linked"; }},
        {"number as text", [](Json& j) { j["questions"][0]["number"] = "1"; }},
        {"is_open missing", [](Json& j) { j["questions"][0].erase("is_open"); }},
        {"assigned value as text", [](Json& j) { j["questions"][0]["answers"][0]["assigned_value"] = "2"; }},
        {"jos missing", [](Json& j) { j["pages"][0].erase("jos"); }},
        {"unparsable date", [](Json& j) { j["pages"][0]["measured_at"] = "10.03.2026"; }},
        {"flag as text", [](Json& j) { j["pages"][0]["in_selected_period"] = "true"; }},
    };
    // Reading and mapping are inside one expectation, so it does not matter which of the two steps
    // notices the damage, as long as the error type is right.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = manifest();
        c.spoil(json);
        EXPECT_THROW((void)ResponseExportDto::fromJson(json).toEntity(), ExportReplyFormatError);
    }
}

// A missing flag has its own error type, so it can be told apart from a garbled reply. A flag that
// is present but of the wrong type, such as the text "true" above, stays an ordinary format error.
// One page without it is enough, and it is already noticed while reading, before toEntity().
TEST(ResponseExportDtosTest, PageWithoutThePeriodFlagNeedsAMigration)
{
    Json json = manifest();
    json["pages"][1].erase("in_selected_period");
    EXPECT_THROW((void)ResponseExportDto::fromJson(json), ResponseExportMigrationError);
}

// The rows also cover what the reader has to tolerate: unknown keys with nested values, which must
// be skipped as a whole, and keys in another order.
TEST(ResponseExportDtosTest, PageAnswerRowsAreRead)
{
    const auto marks = exportMarksFromText(R"([
        {"scan_page_uid": "p1", "answer_uid": "a1", "is_marked": true, "tags": [], "extra": {"x": [1, {}]}},
        {"scan_page_uid": "p1", "answer_uid": "a4", "is_marked": null, "note": [[]],
         "tags": [{"uid": "t1", "name": "Tak", "color": null}, {"uid": "t2", "name": "Nie"}]},
        {"tags": [], "answer_uid": "a2", "scan_page_uid": "p2", "is_marked": true, "is_marked": null}])");
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0].isMarked, true);
    EXPECT_TRUE(marks[0].tags.isEmpty());
    EXPECT_FALSE(marks[1].isMarked);
    ASSERT_EQ(marks[1].tags.size(), 2);
    EXPECT_EQ(marks[1].tags[0].uid, QStringLiteral("t1"));
    EXPECT_EQ(marks[1].tags[1].name, QStringLiteral("Nie"));
    EXPECT_EQ(marks[2].scanPageUid, QStringLiteral("p2"));
    EXPECT_EQ(marks[2].answerUid, QStringLiteral("a2"));
    // The key appears twice in this row, first true and then null. The last one wins, and it has
    // to clear the earlier value, not merely leave it alone.
    EXPECT_FALSE(marks[2].isMarked);
    EXPECT_TRUE(exportMarksFromText("[]").isEmpty());
}

// Covers empty text, a wrong outer type, rows that are not objects, missing keys, values of the
// wrong type, a text that breaks off and content after the end. Syntax and shape problems alike
// must reach the caller as ExportReplyFormatError. A 1 is not taken for true, and null tags are
// not taken for an empty list.
TEST(ResponseExportDtosTest, MalformedPageAnswerRowsFail)
{
    const char* const cases[] = {
        "",
        "{}",
        "null",
        "[1]",
        "[[]]",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1"}])",
        R"([{"scan_page_uid": "p1", "tags": []}])",
        R"([{"answer_uid": "a1", "tags": []}])",
        R"([{"scan_page_uid": 1, "answer_uid": "a1", "tags": []}])",
        R"([{"scan_page_uid": "p1", "answer_uid": null, "tags": []}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "is_marked": "true", "tags": []}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "is_marked": 1, "tags": []}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "tags": {}}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "tags": null}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "tags": ["t1"]}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "tags": [{"uid": "t1"}]}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "tags": [{"uid": "t1", "name": 2}]}])",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "tags": []})",
        R"([{"scan_page_uid": "p1", "answer_uid": "a1", "tags": []}] [])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)exportMarksFromText(text), ExportReplyFormatError);
    }
}

/// Everything the scanner reports, as one line of text, for comparison with the general parser's tree.
struct EventLog
{
    std::string text;
    void null() { text += "null "; }
    void boolean(bool value) { text += value ? "true " : "false "; }
    void number(JsonNumberKind kind, std::string_view digits)
    {
        // The digits stay behind the kind as they were reported; the comparison cuts them out
        // later.
        text += (kind == JsonNumberKind::integer ? "int:" : "real:") + std::string(digits) + ' ';
    }
    // Writing the value through dump() escapes quotes and control characters, so the log stays
    // readable. It also throws on broken UTF-8, so such text slipping through the scanner fails
    // the test.
    void string(std::string_view value) { text += "s:" + Json(std::string(value)).dump() + ' '; }
    void key(std::string_view name) { text += "k:" + Json(std::string(name)).dump() + ' '; }
    void startObject() { text += "{ "; }
    void endObject() { text += "} "; }
    void startArray() { text += "[ "; }
    void endArray() { text += "] "; }
};

/// The same events from a tree of the general parser (which keeps an object's keys in order).
void logTree(const Json& json, EventLog& log)
{
    if (json.is_object()) {
        log.startObject();
        for (const auto& [name, value] : json.items()) {
            log.key(name);
            logTree(value, log);
        }
        log.endObject();
    } else if (json.is_array()) {
        log.startArray();
        for (const Json& value : json)
            logTree(value, log);
        log.endArray();
    } else if (json.is_null()) {
        log.null();
    } else if (json.is_boolean()) {
        log.boolean(json.get<bool>());
    } else if (json.is_string()) {
        log.string(json.get<std::string>());
    } else {
        // No digits here: the tree holds a converted number, not the text it was written as.
        log.number(json.is_number_float() ? JsonNumberKind::real : JsonNumberKind::integer, "");
    }
}

TEST(ResponseExportDtosTest, ScannerAcceptsAndDecodesExactlyWhatTheGeneralParserDoes)
{
    // No expected outcome is listed, because the general parser supplies it; a new case needs just
    // its text. The groups are separators and nesting, number forms, literals, whitespace and
    // trailing content, escapes with surrogate pairs, and raw bytes that are not valid UTF-8. The
    // strings are built from C literals, so a raw zero byte would cut a case short; write it as an
    // escape.
    const std::string cases[] = {
        "[]",
        " {} ",
        "\xEF\xBB\xBF[1]",
        "[1,2]",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:2}",
        "{\"a\":}",
        "[01]",
        "[-0]",
        "[-]",
        "[1.]",
        "[.5]",
        "[1e5]",
        "[1E+5]",
        "[1e-]",
        "[-1.25e-3]",
        "[1x]",
        "[truex]",
        "[tru]",
        "[nul]",
        "[true false]",
        "[\"a\" \"b\"]",
        "\f[]",
        "[]\n\t\r ",
        "[] x",
        "[][]",
        "",
        "   ",
        "[",
        "{\"a\":[{\"b\":null}]}",
        "\"\\u0041\\u00e9\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",
        "\"\\u00\"",
        "\"\\x\"",
        "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
        "\"tab\there\"",
        "\"zażółć\"",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF0\x9F\x98\x80\"",
        "\"\xE2\x82\"",
        "\"\x80\"",
        "\"\xFF\"",
        "\"unterminated",
        "\"a\\",
        "[\"\\u0000\"]",
        "[[[[[[[[[[]]]]]]]]]]",
        "[1]]",
        "{]",
        "[}",
        "nulll",
        "-",
        "0",
        "-0.0e0",
    };
    for (const std::string& text : cases) {
        // Some cases are not valid UTF-8, and a plain dump() would throw on them before the test
        // had begun, so bad bytes are replaced in the trace text.
        SCOPED_TRACE(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
        const bool accepted = Json::accept(text);
        EventLog scanned;
        bool scannedOk = true;
        try {
            scanJson(text, scanned);
        } catch (const JsonSyntaxError&) {
            // Only the scanner's own error counts as a rejection. Another exception leaves the
            // loop and fails the test.
            scannedOk = false;
        }
        ASSERT_EQ(scannedOk, accepted);
        // A rejected text may have reported some events before the error, and there is no tree to
        // compare them with.
        if (!accepted)
            continue;
        EventLog expected;
        logTree(Json::parse(text), expected);
        // Number texts are the scanner's own; the kinds must agree.
        std::string withoutDigits = scanned.text;
        // Cuts the digits after "int:" and "real:" so both logs have the same form: "[ int:12 ] "
        // becomes "[ int: ] ". The tag is the text between the previous space and the colon. At
        // the very start rfind() finds nothing, and adding 1 to npos wraps round to 0, the right
        // start. Strings and keys carry the tags "s" and "k" and stay whole.
        for (std::size_t at = 0; (at = withoutDigits.find(':', at)) != std::string::npos; ++at) {
            const std::size_t start = withoutDigits.rfind(' ', at) + 1;
            const std::string_view tag(withoutDigits.data() + start, at - start);
            if (tag == "int" || tag == "real")
                withoutDigits.erase(at + 1, withoutDigits.find(' ', at) - at - 1);
        }
        EXPECT_EQ(withoutDigits, expected.text);
    }
}

// Stands in for the call that fetches one batch of marks and counts how many calls overlap. It
// answers each page with one mark, so the result shows which pages were asked for and in what
// order.
struct FakeBatches
{
    QList<QStringList> calls;
    int inFlight = 0;
    int maxInFlight = 0;
    int failOnCall = -1;

    MarkBatchFetch fetch()
    {
        // The capture lives in the callable, not in the running coroutine, so the callable and
        // this object must both outlast the calls. In the tests the temporary lasts until the
        // blocking wait has returned.
        return [this](QStringList uids) -> QCoro::Task<QList<ExportMark>> {
            // The call's number is its position in the list, taken before the list grows.
            const int call = int(calls.size());
            calls << uids;
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            // Later calls of a group answer first: the result must still follow call order.
            co_await async::sleep(std::chrono::milliseconds(30 - 10 * (call % 3)));
            // Lowered before the failure is thrown, so a failed call is not counted as still
            // running.
            --inFlight;
            if (call == failOnCall)
                throw std::runtime_error("batch failed");
            QList<ExportMark> rows;
            for (const QString& uid : uids)
                rows << ExportMark{uid, QStringLiteral("a"), true, {}};
            co_return rows;
        };
    }
};

// Numbered from p0, so the position of a mark in a result can be checked against its page.
QStringList uids(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("p%1").arg(i);
    return out;
}

TEST(ResponseExportDtosTest, PageAnswersAreFetchedInGroupsOfThreeCalls)
{
    FakeBatches fake;
    const auto marks = async::blockingWait(fetchMarksInGroups(uids(301), fake.fetch()));
    // 301 pages make three batches of 100 and one of a single page. The first three run together
    // and the fourth waits for them, so the overlap peaks at 3. Call 2 answers after 10 ms and
    // call 0 after 30, yet the marks must run from p0 to p300.
    ASSERT_EQ(fake.calls.size(), 4);
    EXPECT_EQ(fake.calls[0].size(), 100);
    EXPECT_EQ(fake.calls[1].size(), 100);
    EXPECT_EQ(fake.calls[2].size(), 100);
    EXPECT_EQ(fake.calls[3], QStringList{QStringLiteral("p300")});
    EXPECT_EQ(fake.maxInFlight, 3);
    ASSERT_EQ(marks.size(), 301);
    for (int i = 0; i < marks.size(); ++i)
        ASSERT_EQ(marks[i].scanPageUid, QStringLiteral("p%1").arg(i));

    // Exactly one full batch must not cause a second, empty call, and no pages must cause no call
    // at all.
    FakeBatches single;
    (void)async::blockingWait(fetchMarksInGroups(uids(100), single.fetch()));
    EXPECT_EQ(single.calls.size(), 1);
    FakeBatches none;
    EXPECT_TRUE(async::blockingWait(fetchMarksInGroups({}, none.fetch())).isEmpty());
    EXPECT_TRUE(none.calls.isEmpty());
}

TEST(ResponseExportDtosTest, AFailedCallStopsTheNextGroup)
{
    FakeBatches fake;
    // 700 pages would take seven calls. Call 1 fails after 20 ms, while call 0 still needs another
    // 10.
    fake.failOnCall = 1;
    EXPECT_THROW(async::blockingWait(fetchMarksInGroups(uids(700), fake.fetch())), std::runtime_error);
    EXPECT_EQ(fake.calls.size(), 3); // the group ended, the next never started
    // The error comes out only after the other calls of the group have ended. A call still running
    // would otherwise return to a fake that no longer exists.
    EXPECT_EQ(fake.inFlight, 0);
}

} // namespace
} // namespace veskar::exports
