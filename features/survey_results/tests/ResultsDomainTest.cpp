/*
 * Checks the survey results domain code as plain values in and plain values out, with no
 * repository or event loop. Period objects are tested for their day bounds and labels first, then
 * for how they filter scanned pages and feed the dashboard's selection. Further tests cover
 * question scores, label colours, chart rows and statistics, and the boxes and labels of open
 * answers. Most tests run a local table of cases under SCOPED_TRACE, so a failure names its row.
 * The tests share no state; the two helpers only print a value or build a question.
 */
#include "features/survey_results/domain/ChartModel.h"
#include "features/survey_results/domain/Dashboard.h"
#include "features/survey_results/domain/OpenAnswers.h"
#include "features/survey_results/domain/Periods.h"
#include "features/survey_results/domain/SeriesColorResolver.h"

#include <QDebug>

#include <gtest/gtest.h>

#include <cmath>

using namespace veskar::results;

namespace {

// Returns what the type's QDebug operator prints. nospace() turns off the blank QDebug puts after
// each streamed item, which would otherwise end up in the compared text. The QDebug object is a
// temporary, so it is finished with the string before the return.
QString text(const auto& value)
{
    QString out;
    QDebug(&out).nospace() << value;
    return out;
}

// Builds a closed question whose content is derived from its uid, for example "Q q1" for q1. The
// answers matter only to the score tests; the ordering tests leave them empty.
Question closedQuestion(QString uid, int number, bool numeric = false, QList<Answer> answers = {})
{
    return {uid, QStringLiteral("Q ") + uid, number, QuestionResponseType::closed, answers, numeric};
}

} // namespace

// A period has an exclusive end for comparisons and an inclusive end for display, one day apart.
// The whole period has neither bound, which is expressed by empty optionals and not by extreme
// dates.
TEST(PeriodsTest, SummaryPeriodBoundsAndLabels)
{
    struct Case
    {
        const char* name;
        SummaryPeriod period;
        std::optional<QDate> start, exclusive, inclusive;
        QString label;
    };
    // The rows sit where adding a day or a quarter can go wrong. Q4 2024 ends before 1 January
    // 2025, so the year must roll over. The day after 28 February is the 29th in 2024 but 1 March
    // in 2023, and a range ending on 31 December 2023 has its exclusive end in 2024.
    const Case cases[] = {
        {"whole", SummaryPeriod::whole(), {}, {}, {}, QStringLiteral("Cały okres")},
        {"Q4 2024", SummaryPeriod::quarter(2024, 4), QDate(2024, 10, 1), QDate(2025, 1, 1), QDate(2024, 12, 31),
         QStringLiteral("Q4 2024")},
        {"Q1 2024", SummaryPeriod::quarter(2024, 1), QDate(2024, 1, 1), QDate(2024, 4, 1), QDate(2024, 3, 31),
         QStringLiteral("Q1 2024")},
        {"leap range", SummaryPeriod::range(QDate(2024, 2, 27), QDate(2024, 2, 28)), QDate(2024, 2, 27),
         QDate(2024, 2, 29), QDate(2024, 2, 28), QStringLiteral("27.02.2024 – 28.02.2024")},
        {"February 2023", SummaryPeriod::range(QDate(2023, 2, 1), QDate(2023, 2, 28)), QDate(2023, 2, 1),
         QDate(2023, 3, 1), QDate(2023, 2, 28), QStringLiteral("01.02.2023 – 28.02.2023")},
        {"year end", SummaryPeriod::range(QDate(2023, 12, 1), QDate(2023, 12, 31)), QDate(2023, 12, 1),
         QDate(2024, 1, 1), QDate(2023, 12, 31), QStringLiteral("01.12.2023 – 31.12.2023")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.period.dateStart(), c.start);
        EXPECT_EQ(c.period.dateEndExclusive(), c.exclusive);
        EXPECT_EQ(c.period.dateEndInclusive(), c.inclusive);
        EXPECT_EQ(c.period.label(), c.label);
    }
    // A default-constructed period must mean no restriction, so code that has not chosen a period
    // yet behaves as if the whole period were picked.
    EXPECT_EQ(SummaryPeriod::whole(), SummaryPeriod());
    EXPECT_NE(SummaryPeriod::quarter(2024, 1), SummaryPeriod::quarter(2024, 2));
    EXPECT_EQ(text(SummaryPeriod::quarter(2024, 3)), QStringLiteral("SummaryPeriod.quarter(year: 2024, quarter: 3)"));
    EXPECT_EQ(text(SummaryPeriod::whole()), QStringLiteral("SummaryPeriod.whole()"));
}

// Unlike SummaryPeriod, this type exposes just an inclusive end, so Q2 2024 ends on 30 June and
// not on 1 July. Quarters are named with Roman numerals here, while SummaryPeriod writes Q2.
TEST(PeriodsTest, TimePeriodNamesAndDays)
{
    struct Case
    {
        const char* name;
        TimePeriod period;
        QString displayName;
        std::optional<QDate> start, end;
    };
    // The range row passes times of day on purpose: 15:00 on the first day and 01:00 on the last.
    // Both bounds come out as bare dates, so the time neither shortens the range nor shows in the
    // name.
    const Case cases[] = {
        {"all", TimePeriod::all(), QStringLiteral("Wszystkie okresy"), {}, {}},
        {"year", TimePeriod::ofYear(2023), QStringLiteral("Cały rok 2023"), QDate(2023, 1, 1), QDate(2023, 12, 31)},
        {"quarter", TimePeriod::ofQuarter(2024, 2), QStringLiteral("II kwartał 2024"), QDate(2024, 4, 1),
         QDate(2024, 6, 30)},
        {"Q4", TimePeriod::ofQuarter(2024, 4), QStringLiteral("IV kwartał 2024"), QDate(2024, 10, 1),
         QDate(2024, 12, 31)},
        {"range",
         TimePeriod::range(QDateTime(QDate(2024, 3, 1), QTime(15, 0)), QDateTime(QDate(2024, 3, 15), QTime(1, 0))),
         QStringLiteral("01.03.2024 – 15.03.2024"), QDate(2024, 3, 1), QDate(2024, 3, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.period.displayName(), c.displayName);
        EXPECT_EQ(c.period.dateStart(), c.start);
        EXPECT_EQ(c.period.dateEnd(), c.end);
    }
    EXPECT_TRUE(TimePeriod::all().isAll());
    // A range whose start lies after its end is refused. An invalid QTime next to a valid date
    // makes QDateTime use midnight, so the start is 2 March 00:00, one hour after the end at 23:00
    // on 1 March.
    EXPECT_THROW(TimePeriod::range(QDateTime(QDate(2024, 3, 2), QTime()), QDateTime(QDate(2024, 3, 1), QTime(23, 0))),
                 std::invalid_argument);
}

// Counts pages per template for a period. The start day belongs to the period and the exclusive
// end does not, so neighbouring quarters share no page.
TEST(PeriodsTest, PagesCountAtQuarterEdgesAndUndatedOnlyForTheWholePeriod)
{
    // A has one page in the last minute of Q1, one at the first instant of Q2 and one without a
    // date. B's only page falls on the first instant of Q1, which must still count.
    const QList<ScanDate> pages = {
        {"A", QDateTime(QDate(2024, 3, 31), QTime(23, 59))},
        {"A", QDateTime(QDate(2024, 4, 1), QTime(0, 0))},
        {"A", std::nullopt},
        {"B", QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
    };
    struct Case
    {
        const char* name;
        SummaryPeriod period;
        int a, b;
    };
    // The whole period gives A 3 because it also takes the undated page. Each quarter gives A
    // exactly 1, so the two quarters add up to 2 and not 3. The one-day range shows that its last
    // day counts up to 23:59.
    const Case cases[] = {
        {"whole", SummaryPeriod::whole(), 3, 1},
        {"Q1", SummaryPeriod::quarter(2024, 1), 1, 1},
        {"Q2", SummaryPeriod::quarter(2024, 2), 1, 0},
        {"one day", SummaryPeriod::range(QDate(2024, 3, 31), QDate(2024, 3, 31)), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto counts = fillCounts(pages, c.period);
        EXPECT_EQ(counts.value("A"), c.a);
        EXPECT_EQ(counts.value("B"), c.b);
    }
}

// Counts arrive per template and quarter and are merged per quarter: Q2 gets 5 from A and 4 from
// B, making 9, and Q1 gets 3. The result keeps the order in which quarters first appear and is not
// sorted by date, so a caller that needs another order has to supply the rows in it.
TEST(PeriodsTest, AvailablePeriodsSumTemplatesPerQuarterInFirstSeenOrder)
{
    const QList<TemplateScanCount> counts = {{"A", "a", 2024, 2, 5}, {"B", "b", 2024, 1, 3}, {"B", "b", 2024, 2, 4}};
    const auto periods = availablePeriods(counts);
    ASSERT_EQ(periods.size(), 2);
    EXPECT_EQ(periods[0], (TimePeriodWithCount{TimePeriod::ofQuarter(2024, 2), 9}));
    EXPECT_EQ(periods[1], (TimePeriodWithCount{TimePeriod::ofQuarter(2024, 1), 3}));
    EXPECT_TRUE(availablePeriods({}).isEmpty());
}

// The date is taken from the local clock without a conversion to UTC. At 23:30 such a conversion
// would give 6 March in any zone west of Greenwich. An empty optional stays empty, so the
// parameter can mean no bound.
TEST(PeriodsTest, RpcDateIsTheLocalCalendarDay)
{
    EXPECT_EQ(toRpcDateParam(std::optional(QDateTime(QDate(2024, 3, 5), QTime(23, 30)))), QStringLiteral("2024-03-05"));
    EXPECT_EQ(toRpcDateParam(std::optional<QDateTime>()), std::nullopt);
    EXPECT_EQ(toRpcDateParam(std::optional(QDate(2024, 12, 31))), QStringLiteral("2024-12-31"));
}

// The number decides first and the uid breaks ties: x has 0, while a and b share 2 and are ordered
// by uid although b was added first. The open question numbered 1 would land in the middle if it
// were not filtered out.
TEST(ResultsModelTest, ClosedQuestionsInOrderByNumberThenUid)
{
    Template t;
    t.questions = {closedQuestion("b", 2),
                   closedQuestion("x", 0),
                   closedQuestion("a", 2),
                   {"o", "open", 1, QuestionResponseType::open, {}, false}};
    QStringList uids;
    for (const Question& q : t.closedQuestionsInOrder())
        uids << q.uid;
    EXPECT_EQ(uids, (QStringList{"x", "a", "b"}));
}

// Walks the fallback chain for the selected survey: the previous id if it still exists, then the
// first survey with pages in the period, then simply the first. Surveys are ordered newest first
// before any of this, so the input order {b, a} has no effect.
TEST(DashboardTest, SelectionPrefersPreviousThenFirstWithPagesThenFirst)
{
    Template a{"idA",
               "A",
               "Nowa",
               true,
               QDateTime(QDate(2024, 6, 1), QTime()),
               {closedQuestion("q2", 2), closedQuestion("q1", 1)}};
    Template b{"idB", "B", "Stara", true, QDateTime(QDate(2023, 6, 1), QTime()), {}};
    // Pages refer to a template by its short uid "B", while selection works with the id "idB". The
    // four pages lie in February, so they count for the whole period and not for Q2.
    QList<ScanDate> pages(4, ScanDate{"B", QDateTime(QDate(2024, 2, 1), QTime())});

    // With no previous choice, idA is first in the list but has no pages, so idB with 4 wins. Its
    // template has no questions, hence the empty question list.
    auto state = buildSurveyResults({b, a}, pages, SummaryPeriod::whole(), std::nullopt);
    ASSERT_EQ(state.surveys.size(), 2);
    EXPECT_EQ(state.surveys[0].id, "idA");
    EXPECT_EQ(state.surveys[1].fillCount, 4);
    EXPECT_EQ(state.selectedSurvey->id, "idB");
    EXPECT_TRUE(state.questions.isEmpty());

    // The previous choice is kept although idA has no pages at all. Its questions come back sorted
    // by number, q1 before q2, the reverse of how they were declared.
    state = buildSurveyResults({b, a}, pages, SummaryPeriod::quarter(2024, 2), QStringLiteral("idA"));
    EXPECT_EQ(state.selectedSurvey->id, "idA");
    ASSERT_EQ(state.questions.size(), 2);
    EXPECT_EQ(state.questions[0].id, "q1");

    state = buildSurveyResults({b, a}, pages, SummaryPeriod::quarter(2024, 2), QStringLiteral("gone"));
    EXPECT_EQ(state.selectedSurvey->id, "idA"); // nobody has pages in Q2: the first (newest)

    state = buildSurveyResults({}, {}, SummaryPeriod::whole(), std::nullopt);
    EXPECT_FALSE(state.selectedSurvey);
}

// A numeric scale is averaged over marks on answers that have a value. Other closed questions get
// no average, a maximum of 0 and a plain sum of marks.
TEST(DashboardTest, ScoresOfScalesAndOtherClosedQuestions)
{
    const QList<Answer> scale = {{"a1", "1", 1, 1}, {"a2", "2", 2, 2}, {"a3", "3", 3, 3}, {"ax", "?", 4, std::nullopt}};
    const Question numeric = closedQuestion("n", 0, true, scale);
    struct Case
    {
        const char* name;
        Question question;
        QList<AnswerMarkCount> counts;
        std::optional<double> average;
        double max;
        int responses;
    };
    // The first row averages (1*2 + 2*0 + 3*2) / 4 = 2. Without marks the average is absent, which
    // avoids dividing by zero, yet the maximum is still 3 because it comes from the question's
    // answers and not from the counts. The seven marks on ax carry no value, so they enter neither
    // the average nor the responses. In the last row 3 + 5 gives 8 responses, and the value
    // assigned to "Tak" is ignored.
    const Case cases[] = {
        {"scale", numeric, {{"a1", "1", 2}, {"a2", "2", 0}, {"a3", "3", 2}}, 2.0, 3, 4},
        {"scale without marks", numeric, {{"a1", "1", 0}}, std::nullopt, 3, 0},
        {"marks on an answer without value", numeric, {{"ax", "?", 7}, {"a3", "3", 1}}, 3.0, 3, 1},
        {"not a scale",
         closedQuestion("c", 0, false, {{"t", "Tak", 1, 1}}),
         {{"t", "Tak", 3}, {"n", "Nie", 5}},
         std::nullopt,
         0,
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuestionScore score = scoreOf(c.question, c.counts);
        EXPECT_EQ(score.average, c.average);
        EXPECT_EQ(score.maxScale, c.max);
        EXPECT_EQ(score.responses, c.responses);
    }
}

// Labels are matched by a normalised form: lower case, runs of spaces reduced to one, outer spaces
// and punctuation removed. Labels with no fixed colour fall back to a palette entry computed from
// the text.
TEST(SeriesColorResolverTest, NormalisationAndPaletteIndex)
{
    struct Case
    {
        QString label;
        QString normalized;
    };
    // Outer spaces go before outer punctuation, and there is no second trim. "( tak )" therefore
    // keeps the spaces that were inside the brackets, while "(tak)" becomes a clean "tak".
    const Case cases[] = {
        {QStringLiteral("  Tak!!  "), QStringLiteral("tak")},
        {QStringLiteral("\"tak\""), QStringLiteral("tak")},
        {QStringLiteral("Raczej   TAK."), QStringLiteral("raczej tak")},
        {QStringLiteral("( tak )"), QStringLiteral(" tak ")},
        {QStringLiteral("(tak)"), QStringLiteral("tak")},
        {QStringLiteral("?!.,"), QString()},
        {QStringLiteral("ŻÓŁW"), QStringLiteral("żółw")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(SeriesColorResolver::normalize(c.label), c.normalized);
        // Normalising twice should change nothing, but " tak " is the exception: a second pass
        // would trim the spaces the first one left, so that row is skipped.
        if (!c.normalized.startsWith(QLatin1Char(' '))) {
            EXPECT_EQ(SeriesColorResolver::normalize(c.normalized), c.normalized);
        }
    }
    // The indexes and colours are pinned so that a change to the index computation or the order of
    // the palette shows up here instead of silently recolouring charts.
    EXPECT_EQ(SeriesColorResolver::fallbackIndexOf("abc"), 1);
    EXPECT_EQ(SeriesColorResolver::fallbackIndexOf("a"), 5);
    EXPECT_EQ(SeriesColorResolver::fallbackIndexOf(""), 7);
    EXPECT_EQ(SeriesColorResolver::resolve("abc"), 0xFFC026D3u);
    // The leftover spaces keep this label from matching the fixed colour of "tak", so it takes a
    // palette colour, whereas " TAK " on the next line is trimmed and does match.
    EXPECT_EQ(SeriesColorResolver::resolve("( tak )"), 0xFF0D9488u);
    EXPECT_EQ(SeriesColorResolver::resolve(" TAK "), 0xFF18794Eu);
}

// Resolving labels together adds one rule to resolving them singly: different labels that would
// share a colour are told apart where possible. Results stay in the order of the input.
TEST(SeriesColorResolverTest, CollisionsDarkenFixedColoursAndProbeThePalette)
{
    // The shared colour 0xA15C05 is 161, 92, 5 in decimal. Three quarters of that is 120.75, 69
    // and 3.75, and dropping the fractions gives 120, 69, 3.
    const std::uint32_t darkened = 0xFF000000u | (120u << 16) | (69u << 8) | 3u;
    // It is "raczej" that gets darkened whichever label comes first, so reordering the answers
    // does not swap their colours. Alone, it keeps the undarkened colour.
    EXPECT_EQ(SeriesColorResolver::resolveAll({"czasami", "raczej"}), (QList<std::uint32_t>{0xFFA15C05u, darkened}));
    EXPECT_EQ(SeriesColorResolver::resolveAll({"RACZEJ", "Czasami"}), (QList<std::uint32_t>{darkened, 0xFFA15C05u}));
    EXPECT_EQ(SeriesColorResolver::resolveAll({"raczej"}), (QList<std::uint32_t>{0xFFA15C05u}));
    // Labels that normalise to the same text count as one label and not as a collision, so all
    // four keep the same colour.
    EXPECT_EQ(SeriesColorResolver::resolveAll({"Tak", "tak.", " TAK ", "\"tak\""}),
              QList<std::uint32_t>(4, 0xFF18794Eu));

    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << QStringLiteral("odpowiedź %1").arg(i);
    const auto colours = SeriesColorResolver::resolveAll(many);
    // Twelve different labels yield nine distinct colours: past that point colours repeat, so
    // callers cannot use a colour as a unique key.
    EXPECT_EQ(QSet<std::uint32_t>(colours.begin(), colours.end()).size(), 9);
}

TEST(ChartModelTest, AnswerCountsPercentagesColoursAndValues)
{
    // The total is 3 + 1 + 0 = 4, which gives 75, 25 and 0 percent. The second argument maps
    // answer uids to values: b has the real value 0, while c is not in the map and must stay empty
    // instead of turning into 0.
    const auto rows = toAnswerCounts({{"a", "Tak", 3}, {"b", "Nie", 1}, {"c", "Nie wiem", 0}}, {{"a", 1}, {"b", 0}});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_DOUBLE_EQ(rows[0].percentage, 75.0);
    EXPECT_DOUBLE_EQ(rows[1].percentage, 25.0);
    EXPECT_DOUBLE_EQ(rows[2].percentage, 0.0);
    EXPECT_EQ(rows[0].color.rgba(), 0xFF18794Eu);
    EXPECT_EQ(rows[1].assignedValue, 0);
    EXPECT_EQ(rows[2].assignedValue, std::nullopt);
    // With a total of zero the percentage must be 0 and not the NaN that 0 / 0 would give.
    for (const AnswerCount& row : toAnswerCounts({{"a", "x", 0}, {"b", "y", 0}}))
        EXPECT_EQ(row.percentage, 0.0);
    EXPECT_TRUE(toAnswerCounts({}).isEmpty());
}

// An absent unit list means no restriction. The all-units item overrides any single unit beside
// it, so such a mixed set fetches everything and is labelled accordingly.
TEST(ChartModelTest, UnitFilterNamesAndFetchList)
{
    const JosFilterItem unitA{QStringLiteral("A1"), QStringLiteral("Izba")};
    const JosFilterItem unitB{QStringLiteral("A2"), QStringLiteral("Chirurgia")};
    ChartData chart;
    struct Case
    {
        const char* name;
        JosFilterSet set;
        QString displayName;
        std::optional<QStringList> units;
    };
    const Case cases[] = {
        {"empty", {}, QStringLiteral("Wszystkie jednostki organizacyjne"), std::nullopt},
        {"all-units item and a unit",
         {JosFilterItem::allUnits(), unitA},
         QStringLiteral("Wszystkie jednostki organizacyjne"),
         std::nullopt},
        {"one unit", {unitA}, QStringLiteral("Izba"), QStringList{"A1"}},
        {"two units", {unitA, unitB}, QStringLiteral("Wybrano: 2"), QStringList{"A1", "A2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chart.josFilters = c.set;
        EXPECT_EQ(chart.displayName(), c.displayName);
        EXPECT_EQ(unitListOf(c.set), c.units);
    }
}

TEST(ChartModelTest, NumericStatisticsAndTheirFormat)
{
    // Sets only the two fields the statistics depend on, the count and the assigned value.
    auto row = [](int count, std::optional<int> value) {
        AnswerCount r;
        r.count = count;
        r.assignedValue = value;
        return r;
    };
    struct Case
    {
        const char* name;
        QList<AnswerCount> rows;
        std::optional<NumericAnswerStats> stats;
        QString mean, median;
    };
    // Rows are weighted by their counts. "two by two" stands for 1, 1, 4, 4: the mean is 10 / 4
    // and the median (1 + 4) / 2, and since the rows come with 4 first, they have to be ordered by
    // value. In "zero counts" the value 0 is a real answer, giving 0, 0, 0, 4 with mean 1 and
    // median 0, while the five marks without a value are left out of the 4.
    const Case cases[] = {
        {"no values", {row(3, std::nullopt)}, std::nullopt, {}, {}},
        {"values without marks", {row(0, 2), row(0, 3)}, std::nullopt, {}, {}},
        {"one mark", {row(1, 3)}, NumericAnswerStats{3, 3, 1}, "3", "3"},
        {"two by two", {row(2, 4), row(2, 1)}, NumericAnswerStats{2.5, 2.5, 4}, "2.50", "2.50"},
        {"one each", {row(1, 1), row(1, 2), row(1, 10)}, NumericAnswerStats{13.0 / 3, 2, 3}, "4.33", "2"},
        {"zero counts", {row(3, 0), row(1, 4), row(5, std::nullopt)}, NumericAnswerStats{1, 0, 4}, "1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stats = NumericAnswerStats::fromAnswerCounts(c.rows);
        EXPECT_EQ(stats, c.stats);
        if (stats) {
            // Whole results are printed without decimals and others with two, so 3 stays "3" and
            // 13 / 3 becomes "4.33".
            EXPECT_EQ(formatNumericStat(stats->mean), c.mean);
            EXPECT_EQ(formatNumericStat(stats->median), c.median);
        }
    }
    EXPECT_EQ(formatNumericStat(-1.5), QStringLiteral("-1.50"));
}

TEST(OpenAnswersTest, BoundingBoxNormalisesClampsAndPrints)
{
    // Corners may be given in any order and are swapped per axis, so x1 <= x2 and y1 <= y2 hold
    // afterwards for ordinary numbers.
    EXPECT_EQ(BoundingBox::normalized(20, 30, 10, 5), (BoundingBox{10, 5, 20, 30}));
    // NaN is passed on and not replaced by a number. It has to be tested with isnan because NaN is
    // unequal even to itself.
    EXPECT_TRUE(std::isnan(BoundingBox::normalized(std::nan(""), 1, 2, 3).x1));
    EXPECT_EQ(BoundingBox::normalized(-5, -5, 50, 50).clampTo(40, 30), (BoundingBox{0, 0, 40, 30}));
    // A box wholly to the right of the page collapses onto its edge with zero width, so code that
    // crops must expect an empty box after clamping.
    EXPECT_EQ((BoundingBox{500, 1, 600, 2}).clampTo(400, 300).text(),
              QStringLiteral("BoundingBox(x1: 400.0, y1: 1.0, x2: 400.0, y2: 2.0)"));
    // The difference is rounded, not each corner: 20.5 - 10.4 = 10.1 gives 10, whereas rounding
    // the corners first would give 21 - 10 = 11. A half rounds up, so 2.5 gives 3.
    EXPECT_EQ((BoundingBox{10.4, 0, 20.5, 2.49}).width(), 10);
    EXPECT_EQ((BoundingBox{0, 0, 2.5, 0}).width(), 3);
}

// An entry in categoryAssignments replaces the tags stored on the image. An empty entry means that
// all labels were removed, so looking only for a non-empty set would bring the old tags back.
TEST(OpenAnswersTest, EffectiveLabelsPreferTheAssignmentEntryEvenWhenEmpty)
{
    OpenQuestionState state;
    state.images = {{"i1", "q", nullptr, {"t1"}, {}}, {"i2", "q", nullptr, {"t1", "t2"}, {}}};
    state.categories = {AnswerCategory::fromTag({"t2", "Skarga"}), AnswerCategory::fromTag({"t1", "Pochwała"})};
    state.categoryAssignments.insert("i2", {});
    EXPECT_EQ(state.effectiveLabels("i1"), QSet<QString>{"t1"});
    EXPECT_TRUE(state.effectiveLabels("i2").isEmpty());
    state.categoryAssignments.insert("i1", {"t1", "t2", "gone"});
    // Categories are listed in the order of state.categories, so t2 precedes t1, and the id
    // "gone", which matches no category, is dropped.
    const auto shown = state.categoriesOf("i1");
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].id, "t2");
    EXPECT_EQ(AnswerCategory::fromTag({"x", "TAK"}).color, QColor::fromRgba(0xFF18794E));
}
