/*
 * Checks that the builder turns a snapshot of a template, its scan pages and its marks into the
 * expected tables, and that it refuses contradictory snapshots with an exact reason. Whole
 * documents are dumped as text and compared with golden files, while counts and error texts are
 * checked directly. The sources below come with questions in scrambled order, and the standard one
 * without pages, which each test adds. The last tests cover the text forms of numbers, times and
 * tag lists that end up in the cells.
 */
#include "features/exports/ExportErrors.h"
#include "features/exports/domain/ResponseExportBuilder.h"
#include "features/exports/tests/ExportTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace veskar::exports {
namespace {

using namespace testing;

// A file that cannot be opened reads as an empty text, so a missing golden file shows up as a
// failed comparison with the whole dump.
QString readGolden(const QString& name)
{
    QFile file(QStringLiteral(VESKAR_EXPORTS_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

/// Compares with the golden file; VESKAR_UPDATE_GOLDEN=1 rewrites it after a reviewed change.
void expectGolden(const QString& actual, const QString& name)
{
    // Only the presence of the variable counts, so even the value 0 rewrites the file. The run
    // then returns without comparing anything and says nothing about whether the output was right.
    if (qEnvironmentVariableIsSet("VESKAR_UPDATE_GOLDEN")) {
        QFile file(QStringLiteral(VESKAR_EXPORTS_TEST_DATA "/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
        return;
    }
    // Compared as std::string so that a failure prints readable text with a line by line
    // difference.
    EXPECT_EQ(actual.toStdString(), readGolden(name).toStdString());
}

// Questions and answers are listed out of order: q2 of the second page comes first, and answer 2
// of q1 stands before answer 1. The tables must thus be ordered by page and number, not by list
// position. The tests that change questions by index rely on this order: 0 is q2, 1 is q1 and 2 is
// q3.
ResponseExportSource standardSource()
{
    ResponseExportSource source;
    source.templateUid = QStringLiteral("tpl-a");
    source.shortUid = QStringLiteral("A1");
    source.title = QStringLiteral("Ankieta wypisowa");
    source.surveyType = SurveyType::standard;
    source.pageCount = 2;
    source.questions = {
        closedQuestion(QStringLiteral("q2"), 1, 0, {answer(QStringLiteral("q2a1"), 1, QStringLiteral("Tak"), 1)}),
        closedQuestion(QStringLiteral("q1"), 0, 0,
                       {answer(QStringLiteral("q1a2"), 2, QStringLiteral("Nie"), 0.5),
                        answer(QStringLiteral("q1a1"), 1, QStringLiteral("=SUM(A1)"), 4)},
                       QStringLiteral("Jak się czujesz?")),
        openQuestion(QStringLiteral("q3"), 0, 1, QStringLiteral("q3a1")),
    };
    return source;
}

// Three linked pages with one question each: closed, open, closed. Answer b1a2 is the only closed
// answer without a value.
ResponseExportSource linkedSource()
{
    ResponseExportSource source;
    source.templateUid = QStringLiteral("tpl-b");
    source.shortUid = QStringLiteral("B1");
    source.title = QStringLiteral("Ankieta B");
    source.surveyType = SurveyType::linkedPages;
    source.pageCount = 3;
    source.questions = {
        closedQuestion(QStringLiteral("b1"), 0, 0,
                       {answer(QStringLiteral("b1a1"), 1, QStringLiteral("Dobrze"), 5),
                        answer(QStringLiteral("b1a2"), 2, QStringLiteral("Średnio")),
                        answer(QStringLiteral("b1a3"), 3, QStringLiteral("Źle"), 2)}),
        openQuestion(QStringLiteral("b2"), 1, 0, QStringLiteral("b2a1")),
        closedQuestion(QStringLiteral("b3"), 2, 0, {answer(QStringLiteral("b3a1"), 1, QStringLiteral("Tak"), 4.0)}),
    };
    // The day is inserted without padding, so use two digits: 9 would give "2026-03-9".
    const auto at = [](int day) {
        return ExportDateTime::parse(QStringLiteral("2026-03-%1T10:00:00.123456Z").arg(day));
    };
    // The times do not follow the page order: the first page of copy-1 is measured on the 12th,
    // the second on the 10th, and the third has no time.
    source.pages = {
        // A complete copy whose last page lies outside the period.
        page(QStringLiteral("p-c1-1"), 0, QStringLiteral("copy-1"), QStringLiteral("Kardiologia"), true, at(12)),
        page(QStringLiteral("p-c1-2"), 1, QStringLiteral("copy-1"), QStringLiteral("Kardiologia"), true, at(10)),
        page(QStringLiteral("p-c1-3"), 2, QStringLiteral("copy-1"), QStringLiteral("Kardiologia"), false),
        // A copy missing page 2, with the third page's index inferred from its marks.
        page(QStringLiteral("p-c2-1"), 0, QStringLiteral("copy-2"), QStringLiteral("Chirurgia")),
        page(QStringLiteral("p-c2-3"), std::nullopt, QStringLiteral("copy-2"), QStringLiteral("Chirurgia")),
        // An old page without copy id and without marks.
        page(QStringLiteral("p-old"), std::nullopt),
    };
    return source;
}

// Covers the three states of a mark, true, false and undecided. On p-c1-1 two answers of the
// closed question b1 are marked at once, and on p-c2-1 one is marked while another is undecided.
// The mark on p-c2-3 belongs to a question of the third page, which is what gives that page its
// index.
QList<ExportMark> linkedMarks()
{
    // The ids sort the other way round than the list in the mark below, and the names hold a
    // semicolon and quotes, which matter in CSV and JSON cells.
    const ExportTag yes{QStringLiteral("t-1"), QStringLiteral("Tak; ale")};
    const ExportTag no{QStringLiteral("a-2"), QStringLiteral("Nie \"wiem\"")};
    return {
        mark(QStringLiteral("p-c1-1"), QStringLiteral("b1a1"), true),
        mark(QStringLiteral("p-c1-1"), QStringLiteral("b1a2"), false),
        mark(QStringLiteral("p-c1-1"), QStringLiteral("b1a3"), true),
        mark(QStringLiteral("p-c1-2"), QStringLiteral("b2a1"), std::nullopt, {yes, no}),
        mark(QStringLiteral("p-c1-3"), QStringLiteral("b3a1"), true),
        mark(QStringLiteral("p-c2-1"), QStringLiteral("b1a1"), false),
        mark(QStringLiteral("p-c2-1"), QStringLiteral("b1a2"), true),
        mark(QStringLiteral("p-c2-1"), QStringLiteral("b1a3"), std::nullopt),
        mark(QStringLiteral("p-c2-3"), QStringLiteral("b3a1"), false),
    };
}

TEST(ResponseExportBuilderTest, LinkedPagesSnapshotGivesTheGoldenTables)
{
    const ResponseExportSource source = linkedSource();
    const auto document =
        ResponseExportBuilder::build(source, source.pages, linkedMarks(), QDate(2026, 3, 1), QDate(2026, 4, 1));
    // The counters below are read through this optional, so the test has to stop when it is empty.
    ASSERT_TRUE(document.questionExport);
    // The skipped page is p-old, which has no copy id. The incomplete copy is copy-2, which lacks
    // its second page. The answer without a value is b1a2; the open answer b2a1 has none either
    // but is not counted.
    EXPECT_EQ(document.questionExport->skippedUnlinked, 1);
    EXPECT_EQ(document.questionExport->incompleteCopies, 1);
    EXPECT_EQ(document.questionExport->answersWithoutValue, 1);
    expectGolden(dumpDocument(document), QStringLiteral("linked.txt"));
}

TEST(ResponseExportBuilderTest, StandardSnapshotGivesTheGoldenTables)
{
    ResponseExportSource source = standardSource();
    // Only s2 has a measurement time, and it carries no zone. s3 has neither an index nor marks,
    // so its position stays unknown.
    source.pages = {page(QStringLiteral("s2"), 0, std::nullopt, QStringLiteral("Kardiologia"), true,
                         ExportDateTime::parse(QStringLiteral("2026-01-05T08:30:00"))),
                    page(QStringLiteral("s1"), 1), page(QStringLiteral("s3"), std::nullopt)};
    // q1 has both answers marked on s2, and the open answer is undecided and has no tags.
    const QList<ExportMark> marks = {
        mark(QStringLiteral("s2"), QStringLiteral("q1a1"), true),
        mark(QStringLiteral("s2"), QStringLiteral("q1a2"), true),
        mark(QStringLiteral("s2"), QStringLiteral("q3a1"), std::nullopt),
        mark(QStringLiteral("s1"), QStringLiteral("q2a1"), false),
    };
    const auto document = ResponseExportBuilder::build(source, source.pages, marks);
    // Unlinked pages offer no copies to join, so a standard survey gets no question layout and its
    // dump no counters.
    EXPECT_FALSE(document.questionExport);
    ASSERT_EQ(document.tables.size(), 4);
    expectGolden(dumpDocument(document), QStringLiteral("standard.txt"));
}

TEST(ResponseExportBuilderTest, EmptySnapshotStillDescribesEveryColumn)
{
    const ResponseExportSource source = standardSource();
    const auto document = ResponseExportBuilder::build(source, {}, {});
    // The first 10 columns do not depend on the questions; the other 6 do, which makes 16 in all.
    EXPECT_EQ(document.responses().header.size(), 10 + 3 + 1 + 2); // q1: status + 2 answers, q3: status, q2: status + 1
    EXPECT_TRUE(document.responses().rows.isEmpty());
    // The dictionary has one row for each response column, even when there are no responses.
    EXPECT_EQ(document.columnDictionary().rows.size(), document.responses().header.size());
    EXPECT_TRUE(document.tables[2].rows.isEmpty());
    // Must hold before the next line reads row 3.
    ASSERT_EQ(document.tables[3].rows.size(), 13);
    // The build got no dates, so the start date has to be an empty cell, not a made-up day.
    EXPECT_EQ(document.tables[3].rows[3][1], ExportCell()); // no start date
}

// Each case takes a valid snapshot, spoils one thing and expects ResponseExportDataError with
// exactly that reason. A new case should break a single rule, since only the first failure found
// is reported.
TEST(ResponseExportBuilderTest, EveryCheckFailsWithItsReason)
{
    struct Case
    {
        const char* name;
        std::function<void(ResponseExportSource&, QList<ExportMark>&)> spoil;
        QString reason;
    };
    // The uids in the reasons follow the list order of standardSource. Setting questions[2].number
    // to 0, for example, moves q3 onto page 0, number 0, where q1 already is, and the reason names
    // q3. With 2 pages the valid indexes are 0 and 1, so index 2 is the smallest one that is too
    // high.
    const Case cases[] = {
        {"page count below one", [](auto& s, auto&) { s.pageCount = 0; },
         QStringLiteral("Invalid template page count")},
        {"question beyond the page count", [](auto& s, auto&) { s.questions[0].pageIndex = 2; },
         QStringLiteral("Invalid or duplicate question position: q2")},
        {"two questions at one position", [](auto& s, auto&) { s.questions[2].number = 0; },
         QStringLiteral("Invalid or duplicate question position: q3")},
        {"answer numbered 0", [](auto& s, auto&) { s.questions[0].answers[0].number = 0; },
         QStringLiteral("Duplicate answer definition: q2a1")},
        {"answer uid under two questions",
         [](auto& s, auto&) { s.questions[0].answers[0].uid = QStringLiteral("q1a1"); },
         QStringLiteral("Duplicate answer definition: q1a1")},
        {"duplicate page uid", [](auto& s, auto&) { s.pages[1].uid = s.pages[0].uid; },
         QStringLiteral("Duplicate scan page UID")},
        {"mark of an unknown answer",
         [](auto&, auto& m) { m << mark(QStringLiteral("s1"), QStringLiteral("zz"), true); },
         QStringLiteral("Answer outside manifested template/page: zz")},
        {"mark on another stored page",
         [](auto&, auto& m) { m << mark(QStringLiteral("s2"), QStringLiteral("q1a1"), true); },
         QStringLiteral("Answer outside manifested template/page: q1a1")},
        {"mark read twice",
         [](auto&, auto& m) {
             // The two marks disagree, true against false, so neither could be preferred without
             // guessing.
             m << mark(QStringLiteral("s1"), QStringLiteral("q1a2"), true)
               << mark(QStringLiteral("s1"), QStringLiteral("q1a2"), false);
         },
         QStringLiteral("Duplicate detection: q1a2")},
        {"tag renamed between batches",
         [](auto&, auto& m) {
             // The second mark sits on s3, whose index is unknown. On s2 the same answer would
             // already fail as belonging to another page, and the tag names would not be what is
             // tested.
             m << mark(QStringLiteral("s1"), QStringLiteral("q3a1"), std::nullopt,
                       {{QStringLiteral("t1"), QStringLiteral("Tak")}})
               << mark(QStringLiteral("s3"), QStringLiteral("q3a1"), std::nullopt,
                       {{QStringLiteral("t1"), QStringLiteral("Nie")}});
         },
         QStringLiteral("Tag renamed during export: t1")},
        {"page index beyond the page count", [](auto& s, auto&) { s.pages[0].pageIndex = 2; },
         QStringLiteral("Invalid page index: s1")},
        {"standard page with a copy id", [](auto& s, auto&) { s.pages[1].copyUid = QStringLiteral("c"); },
         QStringLiteral("A scan cannot carry a copy ID: s2")},
        {"copy over two units",
         [](auto& s, auto&) {
             // Copy ids are refused for standard surveys, so the type has to change before the
             // copy rules can be reached.
             s.surveyType = SurveyType::linkedPages;
             s.pages[0].copyUid = s.pages[1].copyUid = QStringLiteral("c9");
             // The page helper puts pages in Kardiologia by default, so changing one page is
             // enough to split the copy.
             s.pages[1].jos = QStringLiteral("Chirurgia");
         },
         QStringLiteral("Copy spans multiple JOS: c9")},
        {"copy with an unknown page",
         [](auto& s, auto&) {
             s.surveyType = SurveyType::linkedPages;
             // s3 has no index and no marks to infer one from, so its place in the copy cannot be
             // found.
             s.pages[0].copyUid = s.pages[2].copyUid = QStringLiteral("c9");
         },
         QStringLiteral("Copy contains duplicate/unknown page: c9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that the damage of one does not reach the next.
        ResponseExportSource source = standardSource();
        source.pages = {page(QStringLiteral("s1"), 0), page(QStringLiteral("s2"), 1),
                        page(QStringLiteral("s3"), std::nullopt)};
        QList<ExportMark> marks;
        c.spoil(source, marks);
        try {
            (void)ResponseExportBuilder::build(source, source.pages, marks);
            // Reached only when the build accepts the spoiled snapshot.
            ADD_FAILURE() << "no failure";
        } catch (const ResponseExportDataError& error) {
            EXPECT_EQ(error.message().toStdString(), c.reason.toStdString());
        }
    }
}

// The counterpart of the renamed tag case above: a tag must keep its name within one question, but
// t1 may be "Tak" under q3 and "Nie" under q4.
TEST(ResponseExportBuilderTest, SameTagUnderTwoQuestionsMayCarryTwoNames)
{
    ResponseExportSource source = standardSource();
    // Page 1, number 1 is free, because q2 holds number 0 there; a taken position would fail
    // first.
    source.questions << openQuestion(QStringLiteral("q4"), 1, 1, QStringLiteral("q4a1"));
    source.pages = {page(QStringLiteral("s1"), 0), page(QStringLiteral("s2"), 1)};
    const QList<ExportMark> marks = {
        mark(QStringLiteral("s1"), QStringLiteral("q3a1"), std::nullopt,
             {{QStringLiteral("t1"), QStringLiteral("Tak")}}),
        mark(QStringLiteral("s2"), QStringLiteral("q4a1"), std::nullopt,
             {{QStringLiteral("t1"), QStringLiteral("Nie")}}),
    };
    EXPECT_NO_THROW((void)ResponseExportBuilder::build(source, source.pages, marks));
}

TEST(ResponseExportBuilderTest, NumberTextsAreShortestAndWithoutTrailingZero)
{
    // Whole doubles read like integers, so 4.0 gives "4". Plain digits last up to 1e20 and down to
    // 0.000001; 1e21 and 1.5e-7 switch to an exponent without padding zeros. The last case needs
    // all 17 digits, because a shorter text would read back as a different double.
    const std::pair<ExportNumber, const char*> cases[] = {
        {std::int64_t(10), "10"},
        {1.0, "1"},
        {2.5, "2.5"},
        {4.0, "4"},
        {0.1, "0.1"},
        {-3.0, "-3"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"},
        {123456789.0, "123456789"},
        {1e20, "100000000000000000000"},
        {0.000001, "0.000001"},
        {std::int64_t(-7), "-7"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(exportNumberText(value).toStdString(), expected);
}

TEST(ResponseExportBuilderTest, DateTimeTextsKeepMicrosecondsAndTheZone)
{
    // A time without a zone stays without one, while an offset is converted to UTC and ends in Z.
    // 00:30 at +01:00 becomes 23:30 of the day before, and 23:30 at -0130 becomes 01:00 of the
    // next day. The fraction has three digits, or six when the microseconds need them.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-10", "2026-03-10T00:00:00.000"},
        {"2026-03-10T08:05:03", "2026-03-10T08:05:03.000"},
        {"2026-03-10T08:05:03.5", "2026-03-10T08:05:03.500"},
        {"2026-03-10T08:05:03.123456", "2026-03-10T08:05:03.123456"},
        {"2026-03-10T08:05:03.123Z", "2026-03-10T08:05:03.123Z"},
        {"2026-03-10T00:30:00+01:00", "2026-03-09T23:30:00.000Z"},
        {"2026-03-10 23:30:00.000001-0130", "2026-03-11T01:00:00.000001Z"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        const auto parsed = ExportDateTime::parse(QString::fromLatin1(input));
        // Stops before the parsed value is read; the trace above names the input that failed.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->text().toStdString(), expected);
    }
    // Refused are an empty text, another date order, a day or hour that does not exist, and a zone
    // after a date without a time.
    for (const char* bad : {"", "10.03.2026", "2026-02-30", "2026-03-10T25:00:00", "2026-03-10Z"})
        EXPECT_FALSE(ExportDateTime::parse(QString::fromLatin1(bad))) << bad;
}

TEST(ResponseExportBuilderTest, TagListsAreCompactJson)
{
    EXPECT_EQ(exportTagJson({QStringLiteral("Tak; ale"), QStringLiteral("Nie")}),
              QStringLiteral("[\"Tak; ale\",\"Nie\"]"));
    EXPECT_EQ(exportTagJson({QStringLiteral("cudzysłów \" i \\ ukośnik"), QStringLiteral("a\nb\x01")}),
              QStringLiteral("[\"cudzysłów \\\" i \\\\ ukośnik\",\"a\\nb\\u0001\"]"));
    // No tags still give a valid JSON array, not an empty text.
    EXPECT_EQ(exportTagJson({}), QStringLiteral("[]"));
}

} // namespace
} // namespace veskar::exports
