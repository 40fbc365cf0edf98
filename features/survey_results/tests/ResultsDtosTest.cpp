/*
 * Checks how JSON rows become survey results values and how mark rows are folded into counts. The
 * parsers take numbers loosely, cutting fractions off, but reject rows with missing or wrongly
 * typed fields by throwing DtoFormatError; data that is well formed yet unusable raises
 * UnexpectedError with a detail text. The helpers build a valid template row and mark rows, which
 * the tests then vary or break in one place. Several cases separate a null value from an absent
 * key, since both occur in the input and must give the same result.
 */
#include "features/survey_results/infrastructure/ResultsDtos.h"

#include "core/AppError.h"

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::results;

namespace {

// Builds a template row that parses. A discarded Json value serves as a signal to leave the
// "Question" key out altogether, while nullptr writes the key with a null value.
Json templateRow(Json questions)
{
    Json row = {{"uid", "t"},
                {"short_uid", "ABC"},
                {"title", "T"},
                {"is_activate", true},
                {"created_at", "2024-05-06T10:00:00.123456+02:00"}};
    if (!questions.is_discarded())
        row["Question"] = std::move(questions);
    return row;
}

// The bucket is built into the text, so a test can tell which of several rows for one answer
// supplied the text that was kept.
AnswerMarkDto mark(QString bucket, int position, QString uid, int count)
{
    return {uid, uid + "-text-" + bucket, position, count, bucket};
}

// Returns the parser's message, or an empty string when the row is accepted. Other exception types
// are not caught and fail the test by themselves.
std::string failureOf(const Json& row)
{
    try {
        templateFromJson(row);
    } catch (const DtoFormatError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(ResultsDtosTest, TemplatesCastEveryValue)
{
    // Covers the forms a value can take: fraction, negative fraction, null and absent key.
    // Fractions are cut toward zero, so 3.9 becomes 3 and -1.5 becomes -1, not -2.
    const Json answers =
        Json::array({{{"uid", "a1"}, {"content", "1"}, {"answer_number", 1}, {"assigned_value", 3.9}},
                     {{"uid", "a2"}, {"content", "2"}, {"answer_number", 2.0}, {"assigned_value", -1.5}},
                     {{"uid", "a3"}, {"content", "3"}, {"answer_number", 3}, {"assigned_value", nullptr}},
                     {{"uid", "a4"}, {"content", "4"}, {"answer_number", 4}}});
    // The type string decides two things: "openAnswer" makes the question open, and of the two
    // closed types here just "multiNumeric" makes a numeric scale. A null or absent "Answer" gives
    // an empty list.
    const Json questions = Json::array(
        {{{"uid", "q1"}, {"content", "Skala"}, {"question_number", 0}, {"type", "multiNumeric"}, {"Answer", answers}},
         {{"uid", "q2"}, {"content", "Uwagi"}, {"question_number", 1}, {"type", "openAnswer"}, {"Answer", nullptr}},
         {{"uid", "q3"}, {"content", "Czy"}, {"question_number", 2}, {"type", "multiLabelWithCode"}}});
    const Template t = templateFromJson(templateRow(questions));
    // The offset is applied, so 10:00 at +02:00 is 08:00 UTC, and the microseconds .123456 are cut
    // to 123 milliseconds.
    EXPECT_EQ(t.createdAt, QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0, 123), Qt::UTC));
    ASSERT_EQ(t.questions.size(), 3);
    const auto& a = t.questions[0].answers;
    EXPECT_EQ(a[0].assignedValue, 3);
    EXPECT_EQ(a[1].assignedValue, -1);
    EXPECT_EQ(a[1].answerNumber, 2);
    EXPECT_EQ(a[2].assignedValue, std::nullopt);
    EXPECT_EQ(a[3].assignedValue, std::nullopt);
    EXPECT_TRUE(t.questions[0].isNumericScale);
    EXPECT_EQ(t.questions[1].responseType, QuestionResponseType::open);
    EXPECT_TRUE(t.questions[1].answers.isEmpty());
    EXPECT_EQ(t.questions[2].responseType, QuestionResponseType::closed);
    EXPECT_FALSE(t.questions[2].isNumericScale);
    EXPECT_TRUE(templateFromJson(templateRow(nullptr)).questions.isEmpty());
    EXPECT_TRUE(templateFromJson(templateRow(Json(Json::value_t::discarded))).questions.isEmpty());

    struct Case
    {
        const char* name;
        const char* key;
        Json value;
    };
    // Each row spoils one field of a valid template; a discarded value means that the key is
    // erased. The text "true" is not accepted in place of the boolean.
    const Case broken[] = {{"missing title", "title", Json(Json::value_t::discarded)},
                           {"number as text", "is_activate", "true"},
                           {"bad date", "created_at", "yesterday"}};
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        Json row = templateRow(nullptr);
        if (c.value.is_discarded())
            row.erase(c.key);
        else
            row[c.key] = c.value;
        // The message must name the offending key. An accepted row gives an empty message, in
        // which the key cannot be found, so it fails here too.
        EXPECT_NE(failureOf(row).find(c.key), std::string::npos);
    }
    // A unit row with a missing field and a reply that is not an array both throw; neither is
    // treated as an empty list.
    EXPECT_THROW(readRows<Jos>(Json::array({{{"jos_short_uid", "A1"}}}), &josFromJson), DtoFormatError);
    EXPECT_THROW(readRows<Jos>(Json::object(), &josFromJson), DtoFormatError);
}

// This timestamp has no offset and is read as local time. Half an hour before the end of Q1, any
// shift forward could move the page into the next quarter.
TEST(ResultsDtosTest, PageDatesAreLocalWallTime)
{
    const ScanDate dated = scanDateFromJson({{"template_short_uid", "ABC"}, {"measurement_at", "2024-03-31T23:30:00"}});
    EXPECT_EQ(dated.measurementAt->date(), QDate(2024, 3, 31));
    EXPECT_EQ(dated.measurementAt->time(), QTime(23, 30));
    EXPECT_EQ(scanDateFromJson({{"template_short_uid", "ABC"}, {"measurement_at", nullptr}}).measurementAt,
              std::nullopt);
}

// Rows are sorted by bucket before they are folded per answer. The Q1 row of B comes first, so B
// leads the result and its Q1 text is kept, with 4 + 1 = 5 marks. A follows although its position
// is lower, because its only row is in Q2.
TEST(ResultsDtosTest, MarksFoldByFirstRowAfterSorting)
{
    const QList<AnswerMarkCount> counts =
        toAnswerMarkCounts({mark("2024-Q2", 2, "B", 1), mark("2024-Q1", 2, "B", 4), mark("2024-Q2", 1, "A", 2)});
    ASSERT_EQ(counts.size(), 2);
    EXPECT_EQ(counts[0], (AnswerMarkCount{"B", "B-text-2024-Q1", 5}));
    EXPECT_EQ(counts[1], (AnswerMarkCount{"A", "A-text-2024-Q2", 2}));
    EXPECT_TRUE(toAnswerMarkCounts({}).isEmpty());
    const AnswerMarkDto row = AnswerMarkDto::fromJson({{"answer_uid", "a"},
                                                       {"answer_content", "x"},
                                                       {"answer_position", 1.0},
                                                       {"marked_ct", 2.7},
                                                       {"smoothed_date", "2024-Q1"}});
    EXPECT_EQ(row.markedCt, 2);
}

// Splits the marks by quarter in chronological order, whatever order the rows arrive in. One
// malformed key fails the whole call, even next to a valid row.
TEST(ResultsDtosTest, QuarterKeys)
{
    const auto quarters =
        toQuarterAnswerMarkCounts({mark("2025-Q1", 1, "A", 1), mark("2024-Q3", 1, "A", 2), mark("2024-Q4", 1, "A", 3)});
    ASSERT_EQ(quarters.size(), 3);
    EXPECT_EQ(quarters[0].year, 2024);
    EXPECT_EQ(quarters[0].quarter, 3);
    EXPECT_EQ(quarters[2].year, 2025);
    // The whole key has to match: four digits, a dash, Q and 1 to 4. The trailing space checks
    // that matching does not stop at a valid beginning.
    for (const char* bad : {"2024-Q5", "24-Q1", "2024-Q1 ", "2024Q1", "2024-Q0"}) {
        SCOPED_TRACE(bad);
        try {
            toQuarterAnswerMarkCounts({mark("2025-Q1", 1, "A", 1), mark(bad, 1, "A", 1)});
            // Reached only if nothing was thrown. It records the failure and lets the loop go on
            // to the remaining keys.
            ADD_FAILURE() << "accepted";
        } catch (const UnexpectedError& e) {
            EXPECT_EQ(e.details(), QStringLiteral("Unexpected quarterly smoothed_date: ") + bad);
        }
    }
}

TEST(ResultsDtosTest, OpenAnswerRows)
{
    // The corners are given in reverse, with x1 = 30 and x2 = 10, so the parsed box must be
    // normalised. The second tag link has a null tag and is skipped without an error.
    Json entry = {
        {"uid", "s1"},
        {"x1", 30},
        {"y1", 40.5},
        {"x2", 10},
        {"y2", 20},
        {"scan_page_uid", "p1"},
        {"AnswerOnScanTag",
         Json::array({{{"AnswerTag", {{"uid", "t1"}, {"name", "Pochwała"}}}}, {{"AnswerTag", nullptr}}})},
        {"ScanPage", {{"uid", "p1"}, {"file_path", "templates_copies/u/p.png"}, {"measurement_at", nullptr}}}};
    const Json row = {{"uid", "a"}, {"question_uid", "q"}, {"AnswerOnScan", Json::array({entry})}};
    const auto refs = openAnswerRefsFromJson(row);
    ASSERT_EQ(refs.size(), 1);
    EXPECT_EQ(refs[0].bbox, (BoundingBox{10, 20, 30, 40.5}));
    EXPECT_EQ(refs[0].scannedAt, std::nullopt);
    EXPECT_EQ(refs[0].answerTags, (QList<AnswerTag>{{"t1", "Pochwała"}}));
    EXPECT_EQ(refs[0].cropCacheKey(), "crop_s1");

    struct Case
    {
        const char* name;
        Json page;
        QString message;
    };
    // A missing page and an empty path are reported separately, and both messages carry the uid of
    // the entry, s1, and not that of the answer.
    const Case cases[] = {
        {"no page", nullptr, "ScanPage not found for AnswerOnScan s1"},
        {"no path", {{"uid", "p1"}, {"file_path", ""}}, "ScanPage file_path missing for AnswerOnScan s1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so that one case's damage does not reach the next.
        Json broken = row;
        broken["AnswerOnScan"][0]["ScanPage"] = c.page;
        try {
            openAnswerRefsFromJson(broken);
            ADD_FAILURE() << "accepted";
        } catch (const UnexpectedError& e) {
            EXPECT_EQ(e.details(), c.message);
        }
    }
    EXPECT_TRUE(openAnswerRefsFromJson({{"uid", "a"}, {"question_uid", "q"}, {"AnswerOnScan", nullptr}}).isEmpty());
}
