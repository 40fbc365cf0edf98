/*
 * Exercises the period picker, the unit filter and the accessible view of charts, partly as plain
 * values and partly as live widgets. PeriodPanelModel and periodPanelPlacement are checked with no
 * window at all, while the panel, calendar, selector and filter are shown, clicked and typed into.
 * Widget tests run settle() between an action and the checks on visibility, geometry or child
 * widgets. The unit filter is tested as a closed loop: its callbacks compute a new filter in
 * UnitHarness, which hands it straight back to the control. Expected texts are Polish literals and
 * several object names contain them, so a changed label can break a findChild lookup as well as a
 * comparison.
 */
#include "features/survey_results/presentation/ChartAccessibility.h"
#include "features/survey_results/presentation/ChartViews.h"
#include "features/survey_results/presentation/OverlayLayer.h"
#include "features/survey_results/presentation/PeriodPanel.h"
#include "features/survey_results/presentation/UnitFilter.h"
#include "features/survey_results/ResultsWiring.h"
#include "fakes/FakeResultsRepositories.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/ToggleSwitch.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::results;

namespace {

// Passed as the current date to the models and panels built directly here, so their expectations
// do not depend on the clock.
const QDate kToday(2024, 5, 10);

// Gives the event loop four rounds, at least 20 ms in all, because handling one event (a show, a
// layout request) can post another that needs the next round. qWait also delivers deferred
// deletes, so widgets released with deleteLater are really gone afterwards.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

// Turns rows of year, quarter and count into the panel's list, so {2024, 2, 5} means 5 scans in
// the second quarter of 2024. Rows keep their order, and repeated quarters are not merged.
QList<TimePeriodWithCount> counts(std::initializer_list<std::tuple<int, int, int>> rows)
{
    QList<TimePeriodWithCount> list;
    for (const auto& [year, quarter, count] : rows)
        list.append({TimePeriod::ofQuarter(year, quarter), count});
    return list;
}

// Sets the list alone and leaves the loading and failed flags at their defaults. An empty list
// passed through here therefore means "loaded, and there is nothing", which the panel words
// differently from loading and failure.
PeriodCounts loaded(QList<TimePeriodWithCount> list)
{
    PeriodCounts known;
    known.list = std::move(list);
    return known;
}

/// Clicks whatever widget of `window` lies under `point`, as a real click would.
void clickAt(QWidget* window, QPoint point)
{
    // childAt finds the topmost visible child at the point, so a layer covering the window
    // receives the click instead of the button under it. The tests on outside clicks depend on
    // this.
    QWidget* target = window->childAt(point);
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_NE(target, nullptr);
    // mouseClick expects coordinates local to the target, hence the mapping from the window.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, point));
}

} // namespace

// ---- period panel rules -----------------------------------------------------------------------

TEST(PeriodPanelRulesTest, OpeningStateFollowsTheCurrentPeriod)
{
    // With no dates to follow, the calendar opens at January of the current year, not at the
    // current month: 10 May 2024 gives 1 January 2024.
    const PeriodPanelModel all(TimePeriod::all(), kToday);
    EXPECT_EQ(all.preset, TimePeriod::all());
    EXPECT_TRUE(all.startText.isEmpty() && all.endText.isEmpty());
    EXPECT_EQ(all.year, 2024);
    EXPECT_EQ(all.month, QDate(2024, 1, 1));
    EXPECT_EQ(all.summaryTitle(), QStringLiteral("Wszystkie okresy"));
    EXPECT_EQ(all.summaryDates(), QString());

    // The times 15:30 and 8:00 must leave no trace in the fields or the summary. The range matches
    // no preset, and the calendar opens at the month of its start, July, not of its end.
    const PeriodPanelModel range(TimePeriod::range(QDateTime(QDate(2022, 7, 14), QTime(15, 30)),
                                                   QDateTime(QDate(2022, 9, 2), QTime(8, 0))),
                                 kToday);
    EXPECT_FALSE(range.preset.has_value());
    EXPECT_EQ(range.startText, QStringLiteral("14.07.2022"));
    EXPECT_EQ(range.endText, QStringLiteral("02.09.2022"));
    EXPECT_EQ(range.year, 2022);
    EXPECT_EQ(range.month, QDate(2022, 7, 1));
    EXPECT_EQ(range.summaryTitle(), QStringLiteral("Własny zakres"));
    EXPECT_EQ(range.summaryDates(), QStringLiteral("14.07.2022 – 02.09.2022"));

    // Quarter 4 of 2023 runs from 1 October to 31 December, so the calendar opens in October and
    // the end field shows the quarter's last day.
    const PeriodPanelModel quarter(TimePeriod::ofQuarter(2023, 4), kToday);
    EXPECT_EQ(quarter.year, 2023);
    EXPECT_EQ(quarter.month, QDate(2023, 10, 1));
    EXPECT_EQ(quarter.endText, QStringLiteral("31.12.2023"));
}

// One model goes through all these steps, so each expectation builds on the state left by the ones
// before it.
TEST(PeriodPanelRulesTest, PresetsYearsAndTheCustomRange)
{
    PeriodPanelModel m(TimePeriod::all(), kToday);
    m.selectPreset(TimePeriod::ofQuarter(2024, 2));
    EXPECT_EQ(m.startText, QStringLiteral("01.04.2024"));
    EXPECT_EQ(m.endText, QStringLiteral("30.06.2024"));
    EXPECT_EQ(m.month, QDate(2024, 4, 1));
    // A year change keeps the kind of preset and moves its dates along: the second quarter of 2024
    // becomes the second quarter of 2025, and below the whole of 2025 becomes the whole of 2023.
    m.changeYear(2025);
    EXPECT_EQ(m.preset, TimePeriod::ofQuarter(2025, 2));
    EXPECT_EQ(m.startText, QStringLiteral("01.04.2025"));
    m.selectPreset(TimePeriod::ofYear(2025));
    m.changeYear(2023);
    EXPECT_EQ(m.preset, TimePeriod::ofYear(2023));
    EXPECT_EQ(m.apply(), TimePeriod::ofYear(2023));

    // In custom mode a year change moves only the calendar.
    m.chooseCustom();
    m.changeYear(2021);
    EXPECT_FALSE(m.preset.has_value());
    // The dates are still those of the whole-year 2023 preset that was in effect when custom mode
    // was chosen.
    EXPECT_EQ(m.startText, QStringLiteral("01.01.2023"));
    EXPECT_EQ(m.month, QDate(2021, 1, 1));
    // QDateTime with a valid date and a null QTime starts at midnight, so the expected range has
    // midnight on both days, including the last one.
    EXPECT_EQ(m.apply(),
              TimePeriod::range(QDateTime(QDate(2023, 1, 1), QTime()), QDateTime(QDate(2023, 12, 31), QTime())));

    // "Wszystkie okresy" stays itself across a year change.
    m.selectPreset(TimePeriod::all());
    m.changeYear(2020);
    EXPECT_EQ(m.preset, TimePeriod::all());
}

// The first tap starts a range and empties the end, the second completes it and the third starts
// over. A second tap earlier than the first swaps the two: 10 March followed by 2 March gives 2 to
// 10 March.
TEST(PeriodPanelRulesTest, DayTapsMakeARangeInEitherOrder)
{
    PeriodPanelModel m(TimePeriod::ofQuarter(2024, 1), kToday);
    m.selectDay(QDate(2024, 3, 10));
    EXPECT_FALSE(m.preset.has_value());
    EXPECT_TRUE(m.awaitingEnd);
    EXPECT_EQ(m.hint(), QStringLiteral("Teraz wybierz datę końcową."));
    EXPECT_EQ(m.endText, QString());
    // "Zastosuj" after one tap: the end field is not a date.
    EXPECT_EQ(m.apply(), std::nullopt);
    // The start already holds 10 March, so the failed apply marks the end field alone.
    EXPECT_EQ(m.startError(), QString());
    EXPECT_EQ(m.endError(), QStringLiteral("Podaj poprawną datę: dd.mm.rrrr"));
    m.selectDay(QDate(2024, 3, 2));
    // The failed apply had turned the error display on; completing the range by a tap turns it off
    // again.
    EXPECT_FALSE(m.showErrors);
    EXPECT_EQ(m.start, QDate(2024, 3, 2));
    EXPECT_EQ(m.end, QDate(2024, 3, 10));
    EXPECT_EQ(m.hint(), QStringLiteral("Wybierz początek i koniec zakresu w kalendarzu."));
    EXPECT_EQ(m.summaryDates(), QStringLiteral("02.03.2024 – 10.03.2024"));
    EXPECT_EQ(m.apply(),
              TimePeriod::range(QDateTime(QDate(2024, 3, 2), QTime()), QDateTime(QDate(2024, 3, 10), QTime())));
    // With both ends set, a tap does not extend the range. It becomes the new start and the old
    // end is dropped, which leaves the summary with nothing after its dash.
    m.selectDay(QDate(2024, 5, 20));
    EXPECT_EQ(m.start, QDate(2024, 5, 20));
    EXPECT_EQ(m.end, std::nullopt);
    EXPECT_EQ(m.summaryDates(), QStringLiteral("20.05.2024 – "));
}

TEST(PeriodPanelRulesTest, TypedDatesAreReadStrictlyWithinTheYearBounds)
{
    // A 2024 count lies inside the default bounds, so this model accepts the years 2000 to 2100
    // and no others.
    PeriodPanelModel m(TimePeriod::all(), kToday, loaded(counts({{2024, 2, 3}})));
    struct Case
    {
        const char* text;
        bool reads;
    };
    // Each rejected text breaks one rule: a day the month lacks, day zero, missing leading zeros,
    // a year just outside the bounds, a leading space, another separator. 01.01.2000 and
    // 31.12.2100 show that both bounds are inclusive.
    for (const Case& c :
         {Case{"15.03.2024", true}, Case{"31.02.2024", false}, Case{"00.01.2024", false}, Case{"1.2.2024", false},
          Case{"15.03.1999", false}, Case{"01.01.2000", true}, Case{"31.12.2100", true}, Case{"01.01.2101", false},
          Case{" 15.03.2024", false}, Case{"15-03-2024", false}}) {
        EXPECT_EQ(m.parse(QString::fromUtf8(c.text)).has_value(), c.reads) << c.text;
    }
    // Years are listed from the newest down to the oldest.
    EXPECT_EQ(m.years().first(), 2100);
    EXPECT_EQ(m.years().last(), 2000);

    // A scan in 1998 and a range ending in 2105 widen the bounds.
    PeriodPanelModel wide(TimePeriod::range(QDateTime(QDate(2104, 1, 1), QTime()),
                                            QDateTime(QDate(2105, 2, 1), QTime())),
                          kToday, loaded(counts({{1998, 4, 1}})));
    // The lower bound comes from the scan counts and the upper one from the end of the current
    // period. That is why 15.03.1999, rejected by the first model, is read by this one.
    EXPECT_EQ(wide.firstYear(), 1998);
    EXPECT_EQ(wide.lastYear(), 2105);
    EXPECT_TRUE(wide.parse(QStringLiteral("15.03.1999")).has_value());

    // Errors appear only once "Zastosuj" was pressed in custom mode.
    m.editDates(QStringLiteral("31.02.2024"), QStringLiteral("1.2.2024"));
    EXPECT_EQ(m.startError(), QString());
    EXPECT_EQ(m.apply(), std::nullopt);
    EXPECT_EQ(m.startError(), QStringLiteral("Podaj poprawną datę: dd.mm.rrrr"));
    EXPECT_EQ(m.endError(), QStringLiteral("Podaj poprawną datę: dd.mm.rrrr"));
    // The error display is still on after the failed apply, so this edit is judged at once. Both
    // texts are real dates, which clears the start error, but the 19th is before the 20th, so the
    // end field gets the message about order. Valid typing also moves the calendar, here to May
    // 2024.
    m.editDates(QStringLiteral("20.05.2024"), QStringLiteral("19.05.2024"));
    EXPECT_EQ(m.year, 2024);
    EXPECT_EQ(m.month, QDate(2024, 5, 1));
    EXPECT_EQ(m.startError(), QString());
    EXPECT_EQ(m.endError(), QStringLiteral("Data końcowa nie może być wcześniejsza niż początkowa."));
    EXPECT_EQ(m.apply(), std::nullopt);
    // Equal dates form a valid one-day range; only an end before the start is refused.
    m.editDates(QStringLiteral("19.05.2024"), QStringLiteral("19.05.2024"));
    EXPECT_EQ(m.apply(),
              TimePeriod::range(QDateTime(QDate(2024, 5, 19), QTime()), QDateTime(QDate(2024, 5, 19), QTime())));
}

TEST(PeriodPanelRulesTest, ScanCountsAndTheStatusLine)
{
    PeriodPanelModel m(TimePeriod::ofYear(2024), kToday);
    PeriodCounts loading;
    loading.loading = true;
    m.counts = loading;
    // An absent count means "not known", which must stay distinct from a known 0, both here and
    // after a failed load.
    EXPECT_EQ(m.scanCount(2), std::nullopt);
    EXPECT_EQ(m.statusText(), QStringLiteral("Wczytywanie liczby skanów…"));
    PeriodCounts failed;
    failed.failed = true;
    m.counts = failed;
    EXPECT_EQ(m.scanCount(std::nullopt), std::nullopt);
    EXPECT_EQ(m.statusText(), QStringLiteral("Nie udało się pobrać liczby skanów. Możesz nadal wybrać daty."));
    m.counts = loaded(counts({{2024, 1, 4}, {2024, 2, 5}, {2023, 2, 7}}));
    // Counts are looked up within the model's year. A quarter without a row in a loaded list
    // counts as 0, and no quarter means the whole year: 4 + 5 = 9, leaving out the 7 scans of
    // 2023.
    EXPECT_EQ(m.scanCount(1), 4);
    EXPECT_EQ(m.scanCount(3), 0);
    EXPECT_EQ(m.scanCount(std::nullopt), 9);
    EXPECT_EQ(m.statusText(), QStringLiteral("Skany we wszystkich ankietach"));
    // Rows that are all zero read the same as an empty list: the status goes by the number of
    // scans, not by the number of rows.
    m.counts = loaded(counts({{2024, 1, 0}}));
    EXPECT_EQ(m.statusText(), QStringLiteral("Brak skanów w dostępnych okresach."));
    m.counts = loaded({});
    EXPECT_EQ(m.statusText(), QStringLiteral("Brak skanów w dostępnych okresach."));
}

// The wanted size is capped first and the position follows from the result. In the first case x is
// 900 + 200 - 700 = 400 and y is 100 + 40 + 8 = 148. In the second x would be 20 + 200 - 700 =
// -480, so the margin of 12 wins. In the third y is 900 - 12 - 500 = 388. In the last the margin
// shrinks from 12 to half of 10, which is 5, and no size is left.
TEST(PeriodPanelRulesTest, PlacementAlignsRightUnderTheAnchorAndStaysInside)
{
    struct Case
    {
        QRect anchor;
        QSize available;
        QSize wanted;
        QRect placed;
    };
    for (const Case& c : {
             // Room enough: right edges line up, 8 pixels below the button.
             Case{QRect(900, 100, 200, 40), QSize(1400, 900), QSize(700, 500), QRect(400, 148, 700, 500)},
             // Near the left edge: kept 12 inside.
             Case{QRect(20, 100, 200, 40), QSize(1400, 900), QSize(700, 500), QRect(12, 148, 700, 500)},
             // Near the bottom: moved up to stay 12 inside.
             Case{QRect(900, 700, 200, 40), QSize(1400, 900), QSize(700, 500), QRect(400, 388, 700, 500)},
             // Never wider than 740 nor taller than 590.
             Case{QRect(1200, 10, 100, 30), QSize(2000, 1400), QSize(900, 800), QRect(560, 48, 740, 590)},
             // A small window: the available size less 24.
             Case{QRect(100, 10, 100, 30), QSize(400, 300), QSize(740, 590), QRect(12, 12, 376, 276)},
             // A tiny one: never negative, margins at most half the size.
             Case{QRect(0, 0, 10, 10), QSize(10, 10), QSize(740, 590), QRect(5, 5, 0, 0)},
         }) {
        EXPECT_EQ(periodPanelPlacement(c.anchor, c.available, c.wanted), c.placed)
            << c.anchor.x() << ',' << c.anchor.y();
    }
}

// ---- period widgets ---------------------------------------------------------------------------

TEST(PeriodPanelTest, ArrangementsSwitchAtTheirWidths)
{
    // Each pair sits on either side of a switching width: the panel stacks its parts below 520
    // pixels, and the calendar shows a second month from 430. Every width gets a fresh widget, so
    // no earlier arrangement carries over.
    for (const auto& [width, stacked] : {std::pair{519, true}, std::pair{520, false}}) {
        TimePeriodPanel panel(TimePeriod::all(), {}, kToday);
        panel.resize(width, 700);
        panel.show();
        settle();
        EXPECT_EQ(panel.stacked(), stacked) << width;
    }
    for (const auto& [width, months] : {std::pair{429, 1}, std::pair{430, 2}}) {
        PeriodRangeCalendar calendar;
        calendar.resize(width, 320);
        calendar.show();
        settle();
        EXPECT_EQ(calendar.shownMonths(), months) << width;
    }
}

TEST(PeriodPanelTest, CalendarCellsTheirNamesBoundsAndMonthButtons)
{
    // This switch is static and so reaches every calendar in the process, which is why it is
    // turned on again at the end of the test.
    PeriodRangeCalendar::setAnimationsEnabled(false);
    PeriodRangeCalendar calendar;
    calendar.resize(600, 320);
    calendar.show();
    settle();
    QList<QDate> tapped;
    QList<QDate> months;
    QObject::connect(&calendar, &PeriodRangeCalendar::dayTapped, [&](const QDate& d) { tapped.append(d); });
    QObject::connect(&calendar, &PeriodRangeCalendar::monthChanged, [&](const QDate& d) { months.append(d); });
    // The arguments are the first shown month, the start and end of the chosen range, and the
    // earliest and latest dates that may be picked.
    calendar.setInputs(QDate(2000, 1, 1), QDate(2000, 1, 3), QDate(2000, 1, 5), QDate(2000, 1, 2), QDate(2000, 2, 20));
    // 1 January 2000 was a Saturday: the first row holds it in the sixth column.
    auto* first = calendar.dayButton(QDate(2000, 1, 1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("period-day-2000-01-01"));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("1 stycznia 2000"));
    EXPECT_FALSE(first->isEnabled()); // before the first date
    EXPECT_TRUE(calendar.dayButton(QDate(2000, 1, 3))->isChecked());
    // The 4th is neither end of the range; days between the ends are checked too.
    EXPECT_TRUE(calendar.dayButton(QDate(2000, 1, 4))->isChecked());
    EXPECT_FALSE(calendar.dayButton(QDate(2000, 1, 6))->isChecked());
    EXPECT_NE(calendar.dayButton(QDate(2000, 2, 29)), nullptr); // the second month is shown
    EXPECT_FALSE(calendar.dayButton(QDate(2000, 2, 21))->isEnabled());
    // 1 January lies before the earliest date, so its disabled button must report nothing; the
    // list of taps then holds the 12th alone.
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::mouseClick(calendar.dayButton(QDate(2000, 1, 12)), Qt::LeftButton);
    EXPECT_EQ(tapped, QList<QDate>{QDate(2000, 1, 12)});
    // 3 January 2000 was a Monday and belongs in the first column, so the Saturday must not lie to
    // the left of it. Subtracting 1 turns "greater than" into "at least".
    EXPECT_GT(first->mapTo(&calendar, QPoint()).x(),
              calendar.dayButton(QDate(2000, 1, 3))->mapTo(&calendar, QPoint()).x() - 1);
    // January holds the earliest date, so there is nothing to go back to. Going forward is still
    // allowed although February is already visible as the second month, because the buttons follow
    // the first shown month.
    EXPECT_FALSE(calendar.previousButton()->isEnabled());
    EXPECT_TRUE(calendar.nextButton()->isEnabled());
    calendar.nextButton()->click();
    EXPECT_EQ(months, QList<QDate>{QDate(2000, 2, 1)});
    // Feeds the reported month back in, as an owner of the calendar would. February holds the
    // latest date, so now the forward button is the disabled one.
    calendar.setInputs(QDate(2000, 2, 1), std::nullopt, std::nullopt, QDate(2000, 1, 2), QDate(2000, 2, 20));
    EXPECT_TRUE(calendar.previousButton()->isEnabled());
    EXPECT_FALSE(calendar.nextButton()->isEnabled());
    PeriodRangeCalendar::setAnimationsEnabled(true);
}

TEST(PeriodPanelTest, PanelTextsCountsAndApplying)
{
    PeriodCounts known = loaded(counts({{2024, 2, 42}, {2024, 3, 0}}));
    TimePeriodPanel panel(TimePeriod::ofQuarter(2024, 2), known, kToday);
    panel.resize(740, 600);
    panel.show();
    settle();
    auto count = [&](const QString& label) {
        auto* text = panel.findChild<QLabel*>(QStringLiteral("period-count-") + label);
        return text != nullptr && text->isVisible() ? text->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(count(QStringLiteral("II kwartał")), QStringLiteral("42"));
    EXPECT_EQ(count(QStringLiteral("III kwartał")), QStringLiteral("0"));
    // The whole-year figure is the sum of the year's rows: 42 + 0.
    EXPECT_EQ(count(QStringLiteral("Cały rok")), QStringLiteral("42"));
    EXPECT_TRUE(panel.findChild<QPushButton*>(QStringLiteral("period-preset-II kwartał"))->isChecked());
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("periodStatus"))->text(),
              QStringLiteral("Skany we wszystkich ankietach"));
    EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("period-start"))->text(), QStringLiteral("01.04.2024"));

    PeriodCounts loading;
    loading.loading = true;
    panel.setCounts(loading);
    EXPECT_EQ(count(QStringLiteral("II kwartał")), QStringLiteral("<none>"));
    PeriodCounts failed;
    failed.failed = true;
    panel.setCounts(failed);
    auto* retry = panel.findChild<QPushButton*>(QStringLiteral("periodRetry"));
    EXPECT_TRUE(retry->isVisible());
    int retries = 0;
    // The panel only asks for a retry through this signal, so the connection has to exist before
    // the click.
    QObject::connect(&panel, &TimePeriodPanel::retryRequested, [&] { ++retries; });
    retry->click();
    EXPECT_EQ(retries, 1);

    // Typing a bad end and pressing Enter shows the error and applies nothing.
    QList<TimePeriod> applied;
    QObject::connect(&panel, &TimePeriodPanel::applied, [&](const TimePeriod& p) { applied.append(p); });
    auto* end = panel.findChild<QLineEdit*>(QStringLiteral("period-end"));
    // Selecting the old text first makes the typed characters replace it instead of being added to
    // 30.06.2024.
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("31.02.2024"));
    // Typing in a date field is enough to leave the quarter preset and select the custom range.
    EXPECT_TRUE(panel.findChild<QPushButton*>(QStringLiteral("period-preset-Własny zakres"))->isChecked());
    QTest::keyClick(end, Qt::Key_Return);
    EXPECT_TRUE(applied.isEmpty());
    auto* endError = panel.findChild<QLabel*>(QStringLiteral("period-end-error"));
    EXPECT_TRUE(endError->isVisible());
    EXPECT_EQ(endError->text(), QStringLiteral("Podaj poprawną datę: dd.mm.rrrr"));
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("15.05.2024"));
    QTest::keyClick(end, Qt::Key_Return);
    // Stops the test if nothing was applied, since the next line indexes the list. The start was
    // never edited, so the result combines the quarter's 01.04.2024 with the typed end.
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].displayName(), QStringLiteral("01.04.2024 – 15.05.2024"));
}

TEST(PeriodSelectorTest, FloatingPanelOpensInsideTheWindowAndReportsOnlyChanges)
{
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* selector = new TimePeriodSelector;
    // With the button at the window's right edge, the panel has to pull itself in to keep its
    // margin of 12.
    layout->addWidget(selector, 0, Qt::AlignRight | Qt::AlignTop);
    selector->setPeriod(TimePeriod::ofQuarter(2024, 2));
    selector->setCounts(loaded(counts({{2024, 2, 5}})));
    window.show();
    settle();
    QList<TimePeriod> reported;
    // Connected after setPeriod, so the list holds what the user's actions cause and not the
    // initial setting.
    QObject::connect(selector, &TimePeriodSelector::periodChanged, [&](const TimePeriod& p) { reported.append(p); });
    EXPECT_EQ(selector->button()->text(), QStringLiteral("II kwartał 2024"));

    selector->button()->click();
    settle();
    // The popup is found among the window's own children: it is an overlay inside the window,
    // which is why its geometry can be compared with the window's size.
    auto* popup = window.findChild<QWidget*>(QStringLiteral("period-popup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    const QRect placed = popup->geometry();
    EXPECT_GE(placed.left(), 12);
    // QRect::right() and bottom() give the last pixel inside the rectangle, one less than the true
    // edge, hence the + 1.
    EXPECT_LE(placed.right() + 1, window.width() - 12);
    EXPECT_LE(placed.bottom() + 1, window.height() - 12);
    // The same period applied again reports nothing.
    selector->panel()->findChild<QPushButton*>(QStringLiteral("periodApply"))->click();
    settle();
    EXPECT_FALSE(selector->isOpen());
    EXPECT_TRUE(reported.isEmpty());

    // Escape closes without a result; so does a click outside, which reaches nothing beneath.
    selector->button()->click();
    // Picks a different preset without applying it, so that Escape has a pending choice to
    // discard.
    selector->panel()->findChild<QPushButton*>(QStringLiteral("period-preset-Cały rok"))->click();
    QTest::keyClick(window.findChild<OverlayLayer*>(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(selector->isOpen());
    EXPECT_TRUE(reported.isEmpty());
    selector->button()->click();
    settle();
    int presses = 0;
    // pressed fires as soon as the mouse goes down, so it would catch even a press that never
    // became a full click.
    QObject::connect(selector->button(), &QPushButton::pressed, [&] { ++presses; });
    // Aims at the selector's own button: a click that leaked through the layer would count as a
    // press and could open the panel again.
    clickAt(&window, selector->button()->mapTo(&window, QPoint(5, 5)));
    settle();
    EXPECT_FALSE(selector->isOpen());
    EXPECT_EQ(presses, 0);

    selector->button()->click();
    selector->panel()->findChild<QPushButton*>(QStringLiteral("period-preset-Cały rok"))->click();
    selector->panel()->findChild<QPushButton*>(QStringLiteral("periodApply"))->click();
    settle();
    // A single report is expected even though the panel was opened four times. The year 2024 comes
    // from the quarter set at the start.
    EXPECT_EQ(reported, QList<TimePeriod>{TimePeriod::ofYear(2024)});

    // Disabled, it does not open.
    selector->setDisabledFlag(true);
    // Calls openPanel directly, because a click on a disabled button does nothing and would not
    // show whether the method itself refuses.
    selector->openPanel();
    EXPECT_FALSE(selector->isOpen());
}

// ---- unit filter ------------------------------------------------------------------------------

namespace {

// The uid is read as Latin-1 and the name as UTF-8, so accented letters belong in the name only.
JosFilterItem unit(const char* uid, const char* name)
{
    return JosFilterItem{QString::fromLatin1(uid), QString::fromUtf8(name)};
}

/// A chart's filter with the holder's four rules, fed back into the control at once.
struct UnitHarness
{
    QWidget window;
    // Both widgets end up owned by the window through its layout, so these pointers are never
    // deleted here.
    JosFilterDropdown* control = nullptr;
    QPushButton* beneath = nullptr;
    QList<JosFilterItem> options{unit("j1", "Kardiologia"), unit("j2", "Chirurgia"), unit("j3", "Pediatria")};
    // Three forms matter: the all-units item, a list of single units, and an empty list, which the
    // control shows just like all units.
    JosFilterSet filters{JosFilterItem::allUnits()};
    // A changed value reaches the control only with the next push().
    bool busy = false;
    int beneathClicks = 0;

    // The callbacks capture this, so a harness must stay where it was built and must not be copied
    // or moved.
    UnitHarness()
    {
        window.resize(600, 700);
        auto* layout = new QVBoxLayout(&window);
        JosFilterActions actions;
        actions.toggle = [this](const JosFilterItem& item) {
            JosFilterSet next;
            // An item without a uid results in an empty filter. A unit first pushes out the
            // all-units item and is then added or removed: all units plus j2 gives {j2}, and
            // toggling j2 again gives an empty filter, not the all-units one.
            if (item.uid) {
                next = filters;
                next.removeAll(JosFilterItem::allUnits());
                if (next.contains(item))
                    next.removeAll(item);
                else
                    next.append(item);
            }
            push(next);
        };
        actions.selectAll = [this] {
            JosFilterSet next;
            // Lists every unit by name instead of using the all-units item, so three options give
            // three chips. The item is only the fallback when there are no units to list.
            for (const auto& o : options)
                if (o.uid)
                    next.append(o);
            push(next.isEmpty() ? JosFilterSet{JosFilterItem::allUnits()} : next);
        };
        actions.clear = [this] { push({JosFilterItem::allUnits()}); };
        actions.remove = [this](const JosFilterItem& item) {
            // Differs from toggle in its last step: removing the last unit here gives the
            // all-units item, while unticking it in the menu leaves an empty filter.
            JosFilterSet next = filters;
            next.removeAll(item);
            push(next.isEmpty() ? JosFilterSet{JosFilterItem::allUnits()} : next);
        };
        control = new JosFilterDropdown(actions);
        layout->addWidget(control);
        beneath = new QPushButton(QStringLiteral("pod spodem"));
        beneath->setMinimumHeight(300);
        layout->addWidget(beneath);
        layout->addStretch();
        QObject::connect(beneath, &QPushButton::clicked, [this] { ++beneathClicks; });
        push(filters);
        window.show();
        settle();
    }
    // Stores the new filter before handing it over, so the harness and the control agree. When a
    // callback calls this, the control gets its new inputs before that callback returns.
    void push(JosFilterSet next)
    {
        filters = std::move(next);
        control->setInputs(options, filters, busy);
    }
    bool triggerShown() const { return control->trigger()->isVisible(); }
    // Counts the chip frames whether visible or not, including any still waiting for a deferred
    // delete, so settle() has to run first for an exact number.
    int chips() const { return int(control->findChildren<QFrame*>(QStringLiteral("unitChip")).size()); }
    QString triggerText() const { return control->trigger()->accessibleName(); }
    // The menu has to be open, because menu() is used without a null check. An unknown name gives
    // null.
    QCheckBox* row(const QString& name) const
    {
        for (auto* box : control->menu()->findChildren<QCheckBox*>())
            if (box->accessibleName() == name)
                return box;
        return nullptr;
    }
};

/// Whether the switch is drawn on: its thumb in the thumb's on colour at the right end of the track.
bool drawnOn(theme::ToggleSwitch* toggle)
{
    QTest::qWait(250); // a user's toggle slides for 150 ms
    const QImage image = toggle->grab().toImage();
    // The grabbed image is measured in device pixels, so on a scaled display every widget
    // coordinate must be multiplied by this ratio.
    const double scale = image.devicePixelRatio();
    const double y = toggle->height() / 2.0;
    // Both samples sit where the centre of the thumb would be, half a track height in from each
    // end plus an inset of 2. With a track of 40 by 20, for instance, they fall at x = 12 and x =
    // 32.
    const double left = 2 + theme::ToggleSwitch::kTrackHeight / 2.0;
    const double right = 2 + theme::ToggleSwitch::kTrackWidth - theme::ToggleSwitch::kTrackHeight / 2.0;
    const QColor thumbOn = theme::StudioAppTheme::colors().onPrimary;
    const QColor atRight = image.pixelColor(int(right * scale), int(y * scale));
    const QColor atLeft = image.pixelColor(int(left * scale), int(y * scale));
    // Checking both ends prevents a switch painted in one colour all over from passing as on.
    return atRight == thumbOn && atLeft != thumbOn;
}

} // namespace

TEST(UnitFilterTest, SwitchTriggerChipsAndMenuFollowTheFilter)
{
    UnitHarness h;
    // A new chart: switch on, no trigger, no chips.
    EXPECT_TRUE(h.control->allSwitch()->isChecked());
    // isChecked() tells only the logical state; this looks at the painted pixels, which could lag
    // behind it.
    EXPECT_TRUE(drawnOn(h.control->allSwitch())) << "all units in effect draw the switch on";
    EXPECT_FALSE(h.triggerShown());
    EXPECT_EQ(h.chips(), 0);

    // Switching off shows the trigger; nothing is chosen yet, nothing changes in the chart.
    h.control->allSwitch()->click();
    settle();
    EXPECT_FALSE(drawnOn(h.control->allSwitch()));
    EXPECT_TRUE(h.triggerShown());
    EXPECT_EQ(h.triggerText(), QStringLiteral("Wybierz JOS"));
    EXPECT_EQ(h.filters, JosFilterSet{JosFilterItem::allUnits()});

    // Ticking one unit: that unit alone, the switch off, one chip; the menu stays open.
    h.control->trigger()->click();
    settle();
    // The lines below use the menu directly, so the test must stop here if it did not open.
    ASSERT_TRUE(h.control->isOpen());
    EXPECT_EQ(h.control->menu()->width(), 280);
    h.row(QStringLiteral("Chirurgia"))->click();
    settle();
    EXPECT_EQ(h.filters, JosFilterSet{unit("j2", "Chirurgia")});
    EXPECT_FALSE(h.control->allSwitch()->isChecked());
    EXPECT_EQ(h.triggerText(), QStringLiteral("Wybrano: 1"));
    EXPECT_EQ(h.chips(), 1);
    ASSERT_TRUE(h.control->isOpen());
    EXPECT_TRUE(h.row(QStringLiteral("Chirurgia"))->isChecked());

    // "Zaznacz wszystkie": three units, three chips.
    h.control->menu()->findChild<QPushButton*>(QStringLiteral("unitSelectAll"))->click();
    settle();
    EXPECT_EQ(h.triggerText(), QStringLiteral("Wybrano: 3"));
    EXPECT_EQ(h.chips(), 3);

    // An outside click closes the menu and does not reach the button beneath.
    const QPoint onBeneath = h.beneath->mapTo(&h.window, QPoint(h.beneath->width() - 20, 100)); // beside the menu
    clickAt(&h.window, onBeneath);
    settle();
    EXPECT_FALSE(h.control->isOpen());
    EXPECT_EQ(h.beneathClicks, 0);
    // Closing must remove the layer from the window, not just hide it, or it could go on
    // swallowing clicks.
    EXPECT_EQ(h.window.findChild<OverlayLayer*>(), nullptr);
    clickAt(&h.window, onBeneath);
    // The same point now reaches the button, which proves the earlier count of 0 was due to the
    // layer and not to a bad position.
    EXPECT_EQ(h.beneathClicks, 1);

    // "Wyczyść" returns to all units and takes the menu's layer away at once.
    h.control->trigger()->click();
    settle();
    h.control->menu()->findChild<QPushButton*>(QStringLiteral("unitClear"))->click();
    settle();
    EXPECT_EQ(h.filters, JosFilterSet{JosFilterItem::allUnits()});
    EXPECT_TRUE(h.control->allSwitch()->isChecked());
    EXPECT_TRUE(drawnOn(h.control->allSwitch())) << "back to all units, drawn on again";
    EXPECT_FALSE(h.control->isOpen());
    clickAt(&h.window, onBeneath);
    EXPECT_EQ(h.beneathClicks, 2);
}

TEST(UnitFilterTest, LastUnitChipsBusyAndAnEmptyUnitList)
{
    UnitHarness h;
    // Sets the filter from outside, as an owner would, without any click on the control.
    h.push({unit("j1", "Kardiologia")});
    EXPECT_FALSE(h.control->allSwitch()->isChecked());
    // Unticking the last unit gives the empty filter: switch on, trigger and chips gone.
    h.control->trigger()->click();
    settle();
    h.row(QStringLiteral("Kardiologia"))->click();
    settle();
    // The toggle rule leaves a truly empty list here. The control must treat it as all units and
    // also close the open menu.
    EXPECT_TRUE(h.filters.isEmpty());
    EXPECT_TRUE(h.control->allSwitch()->isChecked());
    EXPECT_FALSE(h.triggerShown());
    EXPECT_EQ(h.chips(), 0);
    EXPECT_FALSE(h.control->isOpen());

    // Removing the only chip gives the all-units filter; chips stay removable while busy.
    h.busy = true;
    h.push({unit("j3", "Pediatria")});
    EXPECT_FALSE(h.control->allSwitch()->isEnabled());
    EXPECT_TRUE(h.control->findChild<QWidget*>(QStringLiteral("unitBusy"))->isVisible());
    EXPECT_FALSE(h.control->trigger()->isEnabled());
    auto* remove = h.control->findChild<QToolButton*>(QStringLiteral("unitChipRemove"));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isEnabled());
    // Goes through the remove rule: {j3} without j3 is empty, which becomes the all-units item.
    remove->click();
    settle();
    EXPECT_EQ(h.filters, JosFilterSet{JosFilterItem::allUnits()});

    // A survey without units: "Ładowanie..." and an empty menu with its two buttons; "Zaznacz
    // wszystkie" then means all units.
    h.busy = false;
    h.options.clear();
    h.push({});
    h.control->allSwitch()->click();
    settle();
    EXPECT_EQ(h.triggerText(), QStringLiteral("Ładowanie..."));
    h.control->trigger()->click();
    settle();
    ASSERT_TRUE(h.control->isOpen());
    EXPECT_TRUE(h.control->menu()->findChildren<QCheckBox*>().isEmpty());
    h.control->menu()->findChild<QPushButton*>(QStringLiteral("unitSelectAll"))->click();
    settle();
    EXPECT_EQ(h.filters, JosFilterSet{JosFilterItem::allUnits()});
    // The user had turned the switch off by hand; receiving the all-units filter must turn it back
    // on.
    EXPECT_TRUE(h.control->allSwitch()->isChecked());
}

// ---- chart accessibility ----------------------------------------------------------------------

TEST(ChartAccessibilityTest, EachBarSliceOrRowIsAChildNamedByItsLabel)
{
    // Must run before the first query, since Qt keeps the interface it creates for an object and
    // returns the same one afterwards.
    installChartAccessibility();
    const QList<AnswerMarkCount> marks{{QStringLiteral("a"), QStringLiteral("Tak"), 3},
                                       {QStringLiteral("b"), QStringLiteral("Nie"), 1}};
    for (ChartType type : {ChartType::bar, ChartType::pie, ChartType::table}) {
        std::unique_ptr<AnswerChartView> view(makeChartView(type));
        // The same two rows go to every chart type, so bars, slices and table rows must all yield
        // the same number of children in the same order.
        view->setRows(toAnswerCounts(marks));
        view->resize(600, 400);
        view->show();
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(view.get());
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->role(), QAccessible::Chart);
        ASSERT_EQ(chart->childCount(), 2);
        const QStringList labels = view->accessibleLabels();
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* entry = chart->child(i);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->text(QAccessible::Name), labels[i]);
            // Screen readers walk the tree both ways, so the index and the parent of each child
            // must lead back to where it came from.
            EXPECT_EQ(chart->indexOfChild(entry), i);
            EXPECT_EQ(entry->parent(), chart);
        }
        EXPECT_TRUE(chart->child(0)->text(QAccessible::Name).startsWith(QStringLiteral("Tak: ")));
        // The interface obtained earlier is reused on purpose of the check: it must read the rows
        // live. Without rows the chart has no children, and its own name carries the message.
        view->setRows({});
        EXPECT_EQ(chart->childCount(), 0);
        EXPECT_EQ(chart->text(QAccessible::Name), QStringLiteral("Brak danych do wyświetlenia"));
    }
}

TEST(ChartJosFilterTest, AVariantOfAnotherSurveyOffersThatSurveysUnitsOrSaysWhyNot)
{
    // S2 has one unit of its own and S3 fails when its units are requested; together with the
    // page's own list these are the three sources tried below.
    auto templates = std::make_shared<results::testing::FakeTemplateRepository>();
    templates->units.insert(QStringLiteral("S2"), {Jos{QStringLiteral("x1"), QStringLiteral("Neonatologia")}});
    templates->failingUnits.insert(QStringLiteral("S3"));
    // Declared before the window, so it is destroyed after the window and the filter inside it,
    // which was built with a reference to this container.
    di::Container container;
    // Installed before the filter is created, so that the filter never sees the real repository.
    container.overrideWith(templateRepositoryProvider,
                           [templates](di::Ref&) -> std::shared_ptr<TemplateRepository> { return templates; });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* filter = new ChartJosFilter(container, JosFilterActions{});
    layout->addWidget(filter);
    window.resize(400, 500);
    window.show();
    // Opens the menu, collects the unit names and closes it again. The click flips the switch
    // instead of setting it, so each call must find the switch on. If the menu does not open, the
    // result is an empty list.
    auto offered = [filter] {
        QStringList names;
        filter->dropdown()->allSwitch()->click(); // off: the menu's trigger shows
        settle();
        filter->dropdown()->toggleMenu();
        settle();
        if (filter->dropdown()->menu() != nullptr) {
            for (auto* box : filter->dropdown()->menu()->findChildren<QCheckBox*>())
                names << box->accessibleName();
        }
        filter->dropdown()->closeMenu();
        settle();
        return names;
    };

    const QList<JosFilterItem> own{unit("j1", "Kardiologia")};
    // No survey id means the page's own survey, so the units passed in are offered as they are.
    filter->setInputs(std::nullopt, own, {}, false);
    settle();
    EXPECT_EQ(offered(), QStringList{QStringLiteral("Kardiologia")}) << "the page's own survey";

    // With a survey id the units come from the repository, and the list passed in must not show up
    // in the menu.
    filter->setInputs(QStringLiteral("S2"), own, {}, false);
    (void)QTest::qWaitFor([filter] { return filter->dropdown()->isVisible(); }, 2000);
    EXPECT_EQ(offered(), QStringList{QStringLiteral("Neonatologia")}) << "the variant's survey, not the page's";

    // A failed load must not fall back to the page's units: the error text takes the place of the
    // dropdown. The result of the wait is discarded because the next check repeats its condition
    // and reports a timeout.
    filter->setInputs(QStringLiteral("S3"), own, {}, false);
    (void)QTest::qWaitFor([filter] { return filter->errorLabel()->isVisible(); }, 2000);
    EXPECT_TRUE(filter->errorLabel()->isVisible());
    EXPECT_FALSE(filter->errorLabel()->text().isEmpty());
    EXPECT_FALSE(filter->dropdown()->isVisible());
}
