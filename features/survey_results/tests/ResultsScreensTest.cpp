/*
 * Runs the survey results screens, charts and label dialogs as real widgets and checks their
 * texts, sizes, pixels and the calls they make. Test data sits in in-memory repositories that
 * provider overrides put into a container; a page built on that container loads from them once
 * settle() lets the event loop run. The tests then look up child widgets by object name, click or
 * type, settle again and compare. Data must be in place before the load that reads it, and an
 * answer to a modal dialog must be queued before the call that opens it. The application-wide
 * theme is shared: the first saved screenshot applies it and it stays on.
 */
#include "features/survey_results/presentation/ChartViews.h"
#include "features/survey_results/presentation/PeriodPanel.h"
#include "features/survey_results/presentation/QuestionDetailsPage.h"
#include "features/survey_results/presentation/ResultsKit.h"
#include "features/survey_results/presentation/SummaryDraft.h"
#include "features/survey_results/presentation/SurveyResultsPage.h"

#include "fakes/FakeResultsRepositories.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/ToggleSwitch.h"

#include <plenko/MarkupText.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsView>
#include <QMenu>
#include <QTimer>
#include <QAction>
#include <QBuffer>
#include <QListView>
#include <QPainter>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::results;
using namespace veskar::results::testing;

namespace {

/// Marks answered at once: a fixed list per question, or a failure.
class InstantMarks final : public AnswerMarkCountRepository
{
public:
    // Keyed by question uid. A uid with no entry gives an empty list, which the screens show as
    // zero answers and not as a failure.
    QHash<QString, QList<AnswerMarkCount>> counts;
    QList<QuarterAnswerMarkCounts> quarterly;
    // Turns the per-question counts into errors; the quarterly counts below are still answered.
    bool fail = false;
    int calls = 0;

    // The query is ignored, so a different period brings the same numbers unless the test edits
    // `counts` first.
    QCoro::Task<Result<QList<AnswerMarkCount>>> fetchAnswerMarkCounts(QString questionUid, MarkCountQuery) override
    {
        ++calls;
        if (fail)
            co_return Err(serverError());
        co_return counts.value(questionUid);
    }
    // The question uid is ignored: whichever question asks gets the same quarters.
    QCoro::Task<Result<QList<QuarterAnswerMarkCounts>>> fetchQuarterlyAnswerMarkCounts(QString) override
    {
        co_return quarterly;
    }
};

// The optional value is the number an answer stands for on a rating scale. In the sample survey
// only the answers of q-2 carry one, and averages are computed from it.
Answer answer(const QString& uid, const QString& text, int number, std::optional<int> value = std::nullopt)
{
    return Answer{uid, text, number, value};
}

// One active survey with four questions: two plain closed ones, a 1 to 5 scale (q-2) and an open
// one (q-3) without answers. Question numbers start at 0, while the rows on screen are numbered
// from 1. Several tests rely on these exact texts, for instance that "czy" occurs in q-1 and q-4
// but in neither of the others.
QList<Template> sampleTemplates()
{
    Template survey;
    survey.uid = QStringLiteral("t-1");
    survey.shortUid = QStringLiteral("abc123");
    survey.title = QStringLiteral("Ankieta **satysfakcji** pacjenta");
    survey.isActivate = true;
    survey.createdAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
    survey.questions = {
        Question{QStringLiteral("q-1"),
                 QStringLiteral("Czy jesteś zadowolony z **opieki**?"),
                 0,
                 QuestionResponseType::closed,
                 {answer(QStringLiteral("a-1"), QStringLiteral("Tak"), 0),
                  answer(QStringLiteral("a-2"), QStringLiteral("Nie"), 1),
                  answer(QStringLiteral("a-3"), QStringLiteral("Nie wiem"), 2)},
                 false},
        Question{QStringLiteral("q-2"),
                 QStringLiteral("Oceń jedzenie"),
                 1,
                 QuestionResponseType::closed,
                 {answer(QStringLiteral("s-1"), QStringLiteral("1"), 0, 1),
                  answer(QStringLiteral("s-2"), QStringLiteral("2"), 1, 2),
                  answer(QStringLiteral("s-3"), QStringLiteral("3"), 2, 3),
                  answer(QStringLiteral("s-4"), QStringLiteral("4"), 3, 4),
                  answer(QStringLiteral("s-5"), QStringLiteral("5"), 4, 5)},
                 true},
        Question{QStringLiteral("q-3"),
                 QStringLiteral("Co możemy poprawić?"),
                 2,
                 QuestionResponseType::open,
                 {},
                 false},
        Question{QStringLiteral("q-4"),
                 QStringLiteral("Czy polecisz nas znajomym?"),
                 3,
                 QuestionResponseType::closed,
                 {answer(QStringLiteral("r-1"), QStringLiteral("Zdecydowanie tak"), 0),
                  answer(QStringLiteral("r-2"), QStringLiteral("Raczej tak"), 1),
                  answer(QStringLiteral("r-3"), QStringLiteral("Raczej nie"), 2)},
                 false},
    };
    return {survey};
}

// Builds the counts from plain literals. The texts go through fromUtf8 because they may hold
// Polish letters.
QList<AnswerMarkCount> marks(std::initializer_list<std::tuple<const char*, const char*, int>> rows)
{
    QList<AnswerMarkCount> list;
    for (const auto& [uid, text, count] : rows)
        list.append(AnswerMarkCount{QString::fromUtf8(uid), QString::fromUtf8(text), count});
    return list;
}

/// Templates from another repository, held back while `hold` is set.
class HeldTemplates final : public TemplateRepository
{
public:
    explicit HeldTemplates(std::shared_ptr<FakeTemplateRepository> inner)
        : m_inner(std::move(inner))
    {
    }
    // Set it after the first load to keep just the next one waiting; while it is false the inner
    // repository's current value is returned at once.
    bool hold = false;
    // The reply of the held fetch, empty until one has started. A further held fetch replaces it,
    // so a test resolves one before causing the next.
    std::optional<Deferred<Result<QList<Template>>>> pending;

    QCoro::Task<Result<QList<Template>>> fetchTemplates() override
    {
        if (!hold)
            co_return m_inner->templates;
        // The reply is created when the fetch really runs, so a test can check `pending` to see
        // that the screen asked at all.
        pending.emplace();
        auto waiting = pending->wait();
        // The coroutine stays suspended here until the test resolves `pending`. What it then
        // returns is the test's value, whatever the inner repository holds.
        co_return co_await std::move(waiting);
    }
    // This call and the two after it hand over the inner repository's task unchanged; `hold` has
    // no effect on them.
    QCoro::Task<Result<QList<Jos>>> fetchJosList(QString shortUid) override { return m_inner->fetchJosList(shortUid); }
    QCoro::Task<Result<QList<ScanDate>>> fetchScanDates() override { return m_inner->fetchScanDates(); }
    QCoro::Task<Result<QList<TemplateScanCount>>> fetchScanCountsByPeriod() override
    {
        return m_inner->fetchScanCountsByPeriod();
    }

private:
    std::shared_ptr<FakeTemplateRepository> m_inner;
};

// The common starting point of the screen tests: repositories filled with one consistent survey,
// and a container that serves them. Tests change the repositories through the public pointers,
// before building a page or between two loads. A Screens object must be declared before the pages
// that use its container, so that it is destroyed after them.
struct Screens
{
    std::shared_ptr<FakeTemplateRepository> templates = std::make_shared<FakeTemplateRepository>();
    std::shared_ptr<InstantMarks> marks = std::make_shared<InstantMarks>();
    di::Container container;

    Screens()
    {
        templates->templates = sampleTemplates();
        QList<ScanDate> pages;
        // Forty-two scanned pages spread over April 2024. The day wraps after 28: i = 27 gives 28
        // April, i = 28 gives 1 April again, and i = 41 ends on 14 April, so each date is valid.
        for (int i = 0; i < 42; ++i)
            pages.append(ScanDate{QStringLiteral("abc123"), QDateTime(QDate(2024, 4, 1 + i % 28), QTime(9, 0))});
        templates->scanDates = pages;
        // The same 42 as the number of scan dates, placed in the second quarter of 2024.
        templates->scanCounts =
            QList<TemplateScanCount>{TemplateScanCount{QStringLiteral("t-1"), QStringLiteral("Ankieta"), 2024, 2, 42}};
        templates->units.insert(QStringLiteral("abc123"),
                                {Jos{QStringLiteral("j-1"), QStringLiteral("Oddział wewnętrzny")},
                                 Jos{QStringLiteral("j-2"), QStringLiteral("Chirurgia")}});
        // The counts of each closed question add up to the 42 filled surveys: 24 + 11 + 7 here, 2
        // + 3 + 9 + 16 + 12 for q-2 and 19 + 15 + 8 for q-4. The leading :: is needed because the
        // member `marks` hides the function of the same name.
        marks->counts.insert(QStringLiteral("q-1"),
                             ::marks({{"a-1", "Tak", 24}, {"a-2", "Nie", 11}, {"a-3", "Nie wiem", 7}}));
        marks->counts.insert(
            QStringLiteral("q-2"),
            ::marks({{"s-1", "1", 2}, {"s-2", "2", 3}, {"s-3", "3", 9}, {"s-4", "4", 16}, {"s-5", "5", 12}}));
        marks->counts.insert(
            QStringLiteral("q-4"),
            ::marks({{"r-1", "Zdecydowanie tak", 19}, {"r-2", "Raczej tak", 15}, {"r-3", "Raczej nie", 8}}));
        // One quarter with data, holding the counts of q-1. The details page opens on this
        // quarter, which is why its subtitle names the second quarter of 2024.
        marks->quarterly = {QuarterAnswerMarkCounts{2024, 2, marks->counts.value(QStringLiteral("q-1"))}};
        // Local copies for the lambdas to capture. The overrides then share ownership of the
        // repositories and do not depend on the address of this object.
        auto t = templates;
        auto m = marks;
        // The explicit return type turns the pointer to the fake into a pointer to the interface,
        // which is what the provider hands out.
        container.overrideWith(templateRepositoryProvider,
                               [t](di::Ref&) -> std::shared_ptr<TemplateRepository> { return t; });
        container.overrideWith(answerMarkCountRepositoryProvider,
                               [m](di::Ref&) -> std::shared_ptr<AnswerMarkCountRepository> { return m; });
    }
};

// Lets pending coroutines, layouts and timers finish. It takes several rounds because the end of
// one load can queue the next, and a single pass would leave the later ones waiting. The short
// waits also let objects released with deleteLater() go.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

// Text of the first label with this object name, or else of the first button. If there is neither,
// the result names the missing widget, so a comparison fails with a readable message instead of a
// null pointer crash.
QString textOf(QWidget* root, const QString& name)
{
    if (auto* label = root->findChild<QLabel*>(name))
        return label->text();
    if (auto* button = root->findChild<QAbstractButton*>(name))
        return button->text();
    return QStringLiteral("<missing %1>").arg(name);
}

// Four answers split 3 to 1, so the shares are 75% and 25%.
QList<AnswerCount> sampleRows()
{
    return toAnswerCounts(::marks({{"a", "Tak", 3}, {"b", "Nie", 1}}));
}

// Saves a picture of the widget for a person to look at; no test here reads it back. The
// environment variable wins over the directory set at build time.
void saveScreen(QWidget& widget, const QString& name)
{
    QByteArray dir = qgetenv("RESULTS_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = VESKAR_SCREENSHOT_DIR;
    // A static initialiser, so fonts and theme are set once per process, at the first saved
    // picture. They stay on the application for the tests that run afterwards.
    static const bool themed = [] {
        theme::registerInterfaceFonts();
        theme::applyTheme(*qApp, theme::StudioAppTheme::build());
        return true;
    }();
    (void)themed;
    // The theme may have changed fonts and sizes just now, so the layout has to catch up before
    // the picture is taken.
    settle();
    QTest::qWait(700); // animations end

    QDir().mkpath(QString::fromLocal8Bit(dir));
    // The result of the save is ignored, so a picture that cannot be written does not fail the
    // test.
    widget.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

} // namespace

// ---- chart views ------------------------------------------------------------------------------

TEST(ChartViewsTest, EachViewSwitchesToItsWideArrangementAtItsThreshold)
{
    AnswerFrequencyChart bars;
    AnswerPieChart donut;
    AnswerTable table;
    // The table points at the three views above, so they have to be declared before it and outlive
    // it.
    const struct
    {
        AnswerChartView* view;
        int narrow;
        int wide;
    } cases[] = {{&bars, 519, 520}, {&donut, 379, 380}, {&table, 559, 560}};
    // Each pair lies on both sides of one threshold: the lower width is still compact and the
    // threshold itself already counts as wide.
    for (const auto& c : cases) {
        EXPECT_TRUE(c.view->isCompactAt(c.narrow)) << c.narrow;
        EXPECT_FALSE(c.view->isCompactAt(c.wide)) << c.wide;
    }
    // The number columns change at the table's own threshold, 560, and not gradually.
    EXPECT_EQ(AnswerTable::numberColumnWidth(559), 76);
    EXPECT_EQ(AnswerTable::numberColumnWidth(560), 150);
    // The ring's side does not simply grow with the width. At 500, in the wide arrangement, it is
    // 160, yet at 379, where the view is compact, it is 230.
    EXPECT_EQ(AnswerPieChart::donutSide(1000), 260);
    EXPECT_EQ(AnswerPieChart::donutSide(500), 160);
    EXPECT_EQ(AnswerPieChart::donutSide(379), 230);
    EXPECT_EQ(AnswerPieChart::donutSide(100), 180);
}

TEST(ChartViewsTest, AreasKeepTheirLeastHeightsAndRowsTheirLabels)
{
    AnswerFrequencyChart bars;
    bars.setRows(sampleRows());
    // With just two rows, these are the least heights of the area: 330 in the wide arrangement and
    // 250 one pixel below the threshold.
    EXPECT_EQ(bars.heightForWidth(520), 330);
    EXPECT_EQ(bars.heightForWidth(519), 250);
    // The share is the count over the total, 3 of 4 giving 75,0%, written with a decimal comma as
    // in Polish.
    EXPECT_EQ(bars.accessibleLabels(),
              (QStringList{QStringLiteral("Tak: 75,0%, 3 odpowiedzi"), QStringLiteral("Nie: 25,0%, 1 odpowiedzi")}));
    AnswerTable table;
    table.setRows(sampleRows());
    EXPECT_EQ(table.heightForWidth(560), 280);
    EXPECT_EQ(table.heightForWidth(559), 230);
    AnswerPieChart donut;
    donut.setRows(sampleRows());
    EXPECT_EQ(donut.heightForWidth(600), 350);
}

TEST(ChartViewsTest, WithAnimationOffTheFirstFrameIsFinalAndCaptureMatchesIt)
{
    for (ChartType type : {ChartType::bar, ChartType::pie, ChartType::table}) {
        // The factory returns a view without a parent, so the test owns it and has to delete it.
        std::unique_ptr<AnswerChartView> view(makeChartView(type));
        // This comes before setRows() because new rows are what starts the growing animation.
        view->setAnimated(false);
        view->resize(600, view->heightForWidth(600));
        view->show();
        // Rows are set on a view that is already visible, the case in which an animation would be
        // seen.
        view->setRows(sampleRows());
        // Grabbed before the event loop runs again. Equality with the picture taken half a second
        // later shows that nothing was still moving.
        const QImage first = view->grab().toImage();
        QTest::qWait(500);
        const QImage later = view->grab().toImage();
        EXPECT_EQ(first, later) << int(type);
        // The capture is what the view draws, on the card's surface, at the height it asks for.
        view->resize(600, view->heightForWidth(600));
        QImage drawn(view->size(), QImage::Format_ARGB32_Premultiplied);
        // The render call below draws children but no window background, so the image has to be
        // given the surface colour first or the pixels around the chart would differ from the
        // capture.
        drawn.fill(theme::StudioAppTheme::colors().surfaceContainerLowest);
        view->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // Both pictures are brought to the same pixel format, so that the comparison is about
        // colours and not about how they are stored.
        const QImage capturedOnce = view->capture(600, 1.0).convertToFormat(QImage::Format_ARGB32);
        const QImage drawnOnce = drawn.convertToFormat(QImage::Format_ARGB32);
        // Fatal on purpose: the loop below reads both images at the same coordinates and would
        // leave the smaller one.
        ASSERT_EQ(capturedOnce.size(), drawnOnce.size()) << int(type);
        // Counting the differing pixels tells more on failure than a plain image comparison: a few
        // point to an edge, thousands to a wrong layout.
        int differing = 0;
        for (int y = 0; y < drawnOnce.height(); ++y)
            for (int x = 0; x < drawnOnce.width(); ++x)
                differing += capturedOnce.pixel(x, y) != drawnOnce.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << int(type);
        // The second argument is a pixel scale. At 2.0 a layout 600 wide gives an image of 1200
        // pixels that still counts as 600 wide, since its device pixel ratio is 2.
        const QImage captured = view->capture(600, 2.0);
        EXPECT_EQ(captured.size(), QSize(1200, 2 * view->heightForWidth(600))) << int(type);
        EXPECT_EQ(captured.devicePixelRatio(), 2.0);
    }
}

TEST(ChartViewsTest, AnimatedBarsStartEmptyAndGrowToTheirWidth)
{
    AnswerFrequencyChart bars;
    bars.resize(600, 330);
    bars.show();
    bars.setRows(sampleRows());
    // Taken straight after setRows(), before a timer can advance the animation.
    const QImage start = bars.grab().toImage();
    // The capture is always final, whatever the animation's progress: taken while the bars have not
    // grown yet, it is the picture they end in.
    const QImage capturedAtStart = bars.capture(600, 1.0);
    // Long enough for the bars to reach their full width.
    QTest::qWait(600);
    const QImage end = bars.grab().toImage();
    EXPECT_NE(start, end);
    // The early capture equals a late one, so it did not depend on how far the bars had grown.
    EXPECT_EQ(capturedAtStart, bars.capture(600, 1.0));
}

TEST(ChartViewsTest, NumericStripTextsPerState)
{
    // Without marks both forms explain why no figures are there, the compact one in fewer words.
    // With marks the compact form is one line: 13 / 3 = 4.333 is cut to 4.33 and a median of 2.0
    // is shown as 2.
    const struct
    {
        std::optional<NumericAnswerStats> stats;
        bool compact;
        QString line;
    } cases[] = {
        {std::nullopt, true, QStringLiteral("Średnia i mediana: brak ocen")},
        {std::nullopt, false, QStringLiteral("Średnia i mediana pojawią się po pierwszych zaznaczonych ocenach.")},
        {NumericAnswerStats{13.0 / 3.0, 2.0, 3}, true, QStringLiteral("Średnia 4.33 • Mediana 2")},
    };
    for (const auto& c : cases) {
        NumericStatsStrip strip(c.stats, c.compact);
        EXPECT_EQ(textOf(&strip, QStringLiteral("numericStatsLine")), c.line);
    }
    // The full form has one tile per figure, in the order average, median, number of marks. The
    // first two have two decimals, the last is a whole number.
    NumericStatsStrip full(NumericAnswerStats{2.5, 2.5, 4}, false);
    QStringList values;
    for (auto* label : full.findChildren<QLabel*>(QStringLiteral("statValue")))
        values.append(label->text());
    EXPECT_EQ(values, (QStringList{QStringLiteral("2.50"), QStringLiteral("2.50"), QStringLiteral("4")}));
}

// ---- pure screen rules ------------------------------------------------------------------------

TEST(ResultsScreenRulesTest, AverageBarColourAndText)
{
    const auto& colours = theme::StudioAppTheme::colors();
    // The colour follows the average's share of the highest mark, not the average itself: 4.0 / 5
    // is 0.80 and green, 3.456 / 5 is about 0.69 and primary, 2.7 / 5 is 0.54 and amber, while 3.0
    // / 4.5 is about 0.67 and primary again. With no average, or a highest mark of 0, where no
    // share exists, the muted colour is used.
    const struct
    {
        std::optional<QuestionScore> score;
        QString text;
        QColor colour;
    } cases[] = {
        {QuestionScore{{}, {}, 3.456, 5, 10}, QStringLiteral("Średnia 3.5 / 5"), colours.primary},
        {QuestionScore{{}, {}, 4.0, 5, 10}, QStringLiteral("Średnia 4.0 / 5"), QColor(0xFF18794E)},
        {QuestionScore{{}, {}, 2.7, 5, 10}, QStringLiteral("Średnia 2.7 / 5"), QColor(0xFFA15C05)},
        {QuestionScore{{}, {}, 3.0, 4.5, 10}, QStringLiteral("Średnia 3.0 / 4.5"), colours.primary},
        {QuestionScore{{}, {}, std::nullopt, 5, 0}, QStringLiteral("Brak średniej"), colours.onSurfaceVariant},
        {QuestionScore{{}, {}, -1.0, 0, 3}, QStringLiteral("Średnia -1.0 / 0"), colours.onSurfaceVariant},
        {std::nullopt, QStringLiteral("Brak średniej"), colours.onSurfaceVariant},
    };
    for (const auto& c : cases) {
        const AverageView view = averageViewOf(c.score);
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.colour, c.colour) << c.text.toStdString();
    }
}

TEST(ResultsScreenRulesTest, PresetsAndDraftsOnAnInjectedToday)
{
    // The first and last scan dates. The "whole" preset takes its dates from them; the other
    // presets work from today and are not cut to them.
    const DateBounds bounds{QDate(2024, 1, 15), QDate(2024, 4, 20)};
    const QDate today(2024, 5, 10);
    // Thirty days counting today: 11 to 30 April are 20 days and 1 to 10 May are 10, so the start
    // is today minus 29.
    EXPECT_EQ(PeriodDraft::forPreset(PeriodPreset::last30Days, bounds, today),
              (PeriodDraft{PeriodPreset::last30Days, QDate(2024, 4, 11), today}));
    // The quarter is the full calendar quarter that contains today, so its end, 30 June, may lie
    // in the future.
    EXPECT_EQ(PeriodDraft::forPreset(PeriodPreset::quarter, bounds, today),
              (PeriodDraft{PeriodPreset::quarter, QDate(2024, 4, 1), QDate(2024, 6, 30)}));
    // 31 March and 1 April are neighbours but belong to different quarters, which pins the
    // boundary between them.
    EXPECT_EQ(PeriodDraft::forPreset(PeriodPreset::quarter, bounds, QDate(2024, 3, 31)),
              (PeriodDraft{PeriodPreset::quarter, QDate(2024, 1, 1), QDate(2024, 3, 31)}));
    EXPECT_EQ(PeriodDraft::forPreset(PeriodPreset::quarter, bounds, QDate(2024, 4, 1)),
              (PeriodDraft{PeriodPreset::quarter, QDate(2024, 4, 1), QDate(2024, 6, 30)}));
    EXPECT_EQ(PeriodDraft::forPreset(PeriodPreset::whole, bounds, today),
              (PeriodDraft{PeriodPreset::whole, bounds.first, bounds.last}));

    // Back from an applied period: a hand-picked last 30 days is recognised, any other range is custom.
    EXPECT_EQ(PeriodDraft::fromPeriod(SummaryPeriod::range(QDate(2024, 4, 11), today), bounds, today).preset,
              PeriodPreset::last30Days);
    // One day shorter than the preset, 29 days, so it is no longer taken for it.
    EXPECT_EQ(PeriodDraft::fromPeriod(SummaryPeriod::range(QDate(2024, 4, 12), today), bounds, today).preset,
              PeriodPreset::custom);
    EXPECT_EQ(PeriodDraft::fromPeriod(SummaryPeriod::whole(), bounds, today),
              (PeriodDraft{PeriodPreset::whole, bounds.first, bounds.last}));
    EXPECT_EQ(PeriodDraft::fromPeriod(SummaryPeriod::quarter(2024, 2), bounds, today),
              (PeriodDraft{PeriodPreset::quarter, QDate(2024, 4, 1), QDate(2024, 6, 30)}));

    // A quarter draft becomes the quarter its date lies in. 3 May falls in the second one,
    // although the draft covers a single day.
    EXPECT_EQ((PeriodDraft{PeriodPreset::quarter, QDate(2024, 5, 3), QDate(2024, 5, 3)}).toPeriod(),
              SummaryPeriod::quarter(2024, 2));
    EXPECT_EQ((PeriodDraft{PeriodPreset::custom, QDate(2024, 5, 3), QDate(2024, 5, 9)}).toPeriod(),
              SummaryPeriod::range(QDate(2024, 5, 3), QDate(2024, 5, 9)));
    // An inverted draft can exist, since the two dates are picked one after the other. It is
    // refused when it is applied, not when it is made.
    EXPECT_TRUE((PeriodDraft{PeriodPreset::custom, QDate(2024, 5, 9), QDate(2024, 5, 3)}).isInverted());
}

TEST(ResultsScreenRulesTest, DateBoundsFromScansElseCreationAndToday)
{
    SurveyItem survey;
    survey.shortUid = QStringLiteral("abc");
    survey.createdAt = QDateTime(QDate(2024, 6, 1), QTime(8, 0));
    const QDate today(2024, 5, 10);
    // Without a scan list the range runs from the creation date to today. Here the creation date,
    // 1 June, is later than 10 May, so both ends become today instead of an inverted range.
    EXPECT_EQ(dateBoundsOf(survey, nullptr, today), (DateBounds{today, today})); // created after today
    // The list is out of order and holds a page without a date and one of another survey from
    // 2020; both are skipped. The remaining dates give 1 July to 2 August.
    const QList<ScanDate> pages{ScanDate{QStringLiteral("abc"), QDateTime(QDate(2024, 8, 2), QTime(9, 0))},
                                ScanDate{QStringLiteral("abc"), std::nullopt},
                                ScanDate{QStringLiteral("other"), QDateTime(QDate(2020, 1, 1), QTime(9, 0))},
                                ScanDate{QStringLiteral("abc"), QDateTime(QDate(2024, 7, 1), QTime(9, 0))}};
    // Dates from scans are taken as they are, even though both lie after the given today.
    EXPECT_EQ(dateBoundsOf(survey, &pages, today), (DateBounds{QDate(2024, 7, 1), QDate(2024, 8, 2)}));
}

TEST(ResultsScreenRulesTest, VariantColumnsByWidthAndCount)
{
    // The width allows one column below 760, two from 760 and three from 1160. The number of
    // variants caps this, so one variant at 1200 still fills a single column, and four variants
    // wrap after three.
    const struct
    {
        int width;
        int variants;
        int columns;
    } cases[] = {{759, 3, 1}, {760, 3, 2}, {1159, 3, 2}, {1160, 3, 3}, {1200, 4, 3}, {1200, 2, 2}, {1200, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(variantColumns(c.width, c.variants), c.columns) << c.width << " " << c.variants;
}

// ---- dashboard --------------------------------------------------------------------------------

TEST(SurveyResultsPageTest, ShowsTheSurveyItsQuestionsAndScores)
{
    Screens s;
    SurveyResultsPage page(s.container);
    // Without the entry animation the content is in its final place as soon as it is built, so
    // sizes and pictures do not depend on timing.
    page.setEntryAnimation(false);
    page.resize(1400, 900);
    page.show();
    settle();
    // Fatal, because the widgets read below carry survey data only in this view.
    ASSERT_EQ(page.view(), SurveyResultsPage::View::data);
    EXPECT_EQ(page.fillCountLabel()->text(), QStringLiteral("42"));
    EXPECT_EQ(page.periodLabel()->text(), QStringLiteral("Cały okres"));
    EXPECT_EQ(page.statusBadge()->text(), QStringLiteral("Aktywna"));
    auto* list = page.questionList();
    EXPECT_EQ(list->countLine()->text(), QStringLiteral("4 pytań, w tym 1 otwartych"));
    ASSERT_EQ(list->rows().size(), 4);
    EXPECT_EQ(textOf(list->rows()[0], QStringLiteral("rowResponses")), QStringLiteral("42 odpowiedzi"));
    // The weighted average of q-2: (2×1 + 3×2 + 9×3 + 16×4 + 12×5) / 42 = 159 / 42, about 3.79,
    // shown with one decimal.
    EXPECT_EQ(textOf(list->rows()[1], QStringLiteral("averageValue")), QStringLiteral("3.8 / 5"));
    EXPECT_EQ(list->rows()[2]->findChild<QLabel*>(QStringLiteral("rowResponses")), nullptr); // open question
    EXPECT_EQ(textOf(list->rows()[2], QStringLiteral("typeBadge")), QStringLiteral("Otwarte"));
    EXPECT_FALSE(list->scoresNotice()->isVisible());
    // Two pictures at different window sizes; saveScreen() settles after the resize.
    saveScreen(page, QStringLiteral("results2-dashboard.png"));
    page.resize(1280, 720);
    saveScreen(page, QStringLiteral("results-dashboard.png"));
}

TEST(SurveyResultsPageTest, SearchRenumbersAndTheNoMatchBlockClears)
{
    Screens s;
    SurveyResultsPage page(s.container);
    page.setEntryAnimation(false);
    page.resize(1400, 900);
    page.show();
    settle();
    auto* list = page.questionList();
    // Blanks around the text and the letter case do not matter: this finds "opieki" in q-1.
    list->searchField()->setText(QStringLiteral("  OPIEKI "));
    ASSERT_EQ(list->rows().size(), 1); // markup is not part of the searched text
    EXPECT_EQ(textOf(list->rows()[0], QStringLiteral("rowNumber")), QStringLiteral("1"));
    list->searchField()->setText(QStringLiteral("czy"));
    ASSERT_EQ(list->rows().size(), 2);
    // The second hit is q-4, the fourth question of the survey. Its row shows 2 because numbers
    // count the rows on display.
    EXPECT_EQ(textOf(list->rows()[1], QStringLiteral("rowNumber")), QStringLiteral("2"));
    list->searchField()->setText(QStringLiteral("xyz"));
    EXPECT_TRUE(list->noMatch()->isVisible());
    // The count line describes the whole survey, so a search does not change it.
    EXPECT_EQ(list->countLine()->text(), QStringLiteral("4 pytań, w tym 1 otwartych"));
    // The button empties the search field itself, which brings the rows back.
    list->noMatch()->findChild<QPushButton*>(QStringLiteral("noMatchClear"))->click();
    EXPECT_TRUE(list->searchField()->text().isEmpty());
    EXPECT_EQ(list->rows().size(), 4);
    EXPECT_FALSE(list->noMatch()->isVisible());

    // The clear button comes with a search, and blanks alone are none.
    auto* clear = list->searchField()->findChild<QAction*>(QStringLiteral("clearSearch"));
    ASSERT_NE(clear, nullptr);
    list->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(list->rows().size(), 4);
    EXPECT_FALSE(clear->isVisible());
    // A leading blank is ignored but the letters after it make this a search.
    list->searchField()->setText(QStringLiteral(" czy"));
    EXPECT_TRUE(clear->isVisible());
}

TEST(SurveyResultsPageTest, APeriodChangeUpdatesTheScoresOfTheRowsItAlreadyShows)
{
    Screens s;
    SurveyResultsPage page(s.container);
    page.setEntryAnimation(false);
    page.resize(1400, 900);
    page.show();
    settle();
    auto* list = page.questionList();
    // Keeps the row pointers so that the test can tell an update in place from a rebuild that
    // merely looks the same.
    const QList<QWidget*> before = list->rows();
    ASSERT_EQ(before.size(), 4);
    QLabel* responses = before[0]->findChild<QLabel*>(QStringLiteral("rowResponses"));
    ASSERT_NE(responses, nullptr);
    auto* bar = before[1]->findChild<QProgressBar*>(QStringLiteral("averageBar"));
    ASSERT_NE(bar, nullptr);
    const int barBefore = bar->value();

    // The new numbers have to be in place before the period changes, because the change starts the
    // fetch and the repository does not look at the period.
    s.marks->counts.insert(QStringLiteral("q-1"), ::marks({{"a-1", "Tak", 6}, {"a-2", "Nie", 4}}));
    s.marks->counts.insert(QStringLiteral("q-2"), ::marks({{"s-1", "1", 4}, {"s-5", "5", 0}}));
    // With no entry the question gets an empty list. That is a successful answer, so its row will
    // say 0 answers; after a failure it would have no such label.
    s.marks->counts.remove(QStringLiteral("q-4"));
    s.container.read(summaryPeriodProvider)->setPeriod(SummaryPeriod::quarter(2024, 2));
    settle();
    // The same rows (no rebuild of every row for new numbers), showing the new scores.
    EXPECT_EQ(list->rows(), before);
    EXPECT_EQ(before[0]->findChild<QLabel*>(QStringLiteral("rowResponses")), responses);
    EXPECT_EQ(responses->text(), QStringLiteral("10 odpowiedzi"));
    // Four marks of 1 and none of 5 give an average of 1.0. That is a fifth of the highest mark,
    // which the bar shows as 200.
    EXPECT_EQ(textOf(before[1], QStringLiteral("averageValue")), QStringLiteral("1.0 / 5"));
    EXPECT_EQ(before[1]->findChild<QProgressBar*>(QStringLiteral("averageBar")), bar);
    EXPECT_EQ(bar->value(), 200);
    EXPECT_NE(bar->value(), barBefore);
    EXPECT_EQ(textOf(before[3], QStringLiteral("rowResponses")), QStringLiteral("0 odpowiedzi"));
    EXPECT_EQ(page.periodLabel()->text(), SummaryPeriod::quarter(2024, 2).label());
}

TEST(SurveyResultsPageTest, ALongSurveyListsEveryQuestionInOrderAndSearchCoversRowsStillToCome)
{
    Screens s;
    Template survey = sampleTemplates().first();
    const Question closed = survey.questions[0];
    survey.questions.clear();
    // Forty-five copies of q-1, enough that the list does not have to create them all in one go.
    // The numbers ending in 7 contain the word searched for, inside bold markup.
    for (int i = 0; i < 45; ++i) {
        Question q = closed;
        q.uid = QStringLiteral("q-%1").arg(i);
        q.questionNumber = i;
        q.content =
            i % 10 == 7 ? QStringLiteral("Pytanie %1 o **posiłkach**").arg(i) : QStringLiteral("Pytanie %1").arg(i);
        survey.questions.append(q);
    }
    // The repository has to hold the same survey as the list, because the scores are loaded
    // through the container.
    s.templates->templates = QList<Template>{survey};
    // The state is built directly, without a page. No survey is named as selected, yet one comes
    // back selected, as the next check requires.
    const auto state = buildSurveyResults({survey}, {}, SummaryPeriod::whole(), std::nullopt);
    ASSERT_TRUE(state.selectedSurvey.has_value());

    QuestionResultsList list(s.container);
    list.resize(900, 700);
    list.show();
    list.setSurvey(*state.selectedSurvey, state.questions);
    list.searchField()->setText(QStringLiteral("posiłk")); // typed before every row is there
    settle();
    const QList<QWidget*> found = list.rows();
    ASSERT_EQ(found.size(), 4); // questions 7, 17, 27 and 37
    for (int i = 0; i < found.size(); ++i) {
        EXPECT_EQ(textOf(found[i], QStringLiteral("rowNumber")), QString::number(i + 1));
        // The row keeps the markup in its title; the search for "posiłk" found it all the same.
        EXPECT_EQ(found[i]->findChild<plenko::MarkupText*>(QStringLiteral("rowTitle"))->text(),
                  QStringLiteral("Pytanie %1 o **posiłkach**").arg(i * 10 + 7));
    }
    list.searchField()->clear();
    // Read without settling again: once all rows exist, clearing the search shows them at once.
    const QList<QWidget*> all = list.rows();
    ASSERT_EQ(all.size(), 45);
    // Steps of 11 visit rows 0, 11, 22, 33 and 44, so both the first and the last are included.
    for (int i = 0; i < all.size(); i += 11)
        EXPECT_EQ(textOf(all[i], QStringLiteral("rowNumber")), QString::number(i + 1));
    // The generated uids overlap with those in the sample counts: q-1 has 42 marks there, while
    // q-44 has none.
    EXPECT_EQ(textOf(all[1], QStringLiteral("rowResponses")), QStringLiteral("42 odpowiedzi"));
    EXPECT_EQ(textOf(all[44], QStringLiteral("rowResponses")), QStringLiteral("0 odpowiedzi"));
}

TEST(SurveyResultsPageTest, FailedScoresLeaveUsableRowsWithANotice)
{
    Screens s;
    s.marks->fail = true;
    SurveyResultsPage page(s.container);
    page.setEntryAnimation(false);
    page.resize(1400, 900);
    page.show();
    settle();
    auto* list = page.questionList();
    EXPECT_TRUE(list->scoresNotice()->isVisible());
    ASSERT_EQ(list->rows().size(), 4);
    // A row without scores leaves the response label out, so that a failed load cannot be taken
    // for zero answers.
    EXPECT_EQ(list->rows()[0]->findChild<QLabel*>(QStringLiteral("rowResponses")), nullptr);
    EXPECT_EQ(textOf(list->rows()[1], QStringLiteral("averageText")), QStringLiteral("Brak średniej"));
    QStringList opened;
    // The callback stands in for opening the details page, so the click can be checked by the ids
    // it passes on.
    ResultsPageServices services;
    services.openQuestion = [&](QWidget*, const QString& shortUid, const QString& id) {
        opened << shortUid + QLatin1Char('/') + id;
    };
    SurveyResultsPage tapped(s.container, services);
    tapped.setEntryAnimation(false);
    tapped.show();
    settle();
    tapped.questionList()->rows()[1]->findChild<QPushButton*>(QStringLiteral("showResults"))->click();
    // The survey is named by its short uid and the question by its full one.
    EXPECT_EQ(opened, QStringList{QStringLiteral("abc123/q-2")});
}

TEST(SurveyResultsPageTest, StatesWithoutSurveysAndOnFailureWithRetry)
{
    {
        // A scope of its own, so that this page and its data are gone before the failure case
        // starts.
        Screens s;
        s.templates->templates = QList<Template>();
        SurveyResultsPage page(s.container);
        page.show();
        settle();
        EXPECT_EQ(page.view(), SurveyResultsPage::View::empty);
        EXPECT_EQ(textOf(&page, QStringLiteral("noSurveys")), QStringLiteral("Nie masz jeszcze żadnych ankiet"));
    }
    Screens s;
    s.templates->templates = Err(std::make_shared<UnexpectedError>(QStringLiteral("boom")));
    // The wrapper reads the failing repository as long as `hold` is false, so the first load ends
    // in an error at once.
    auto held = std::make_shared<HeldTemplates>(s.templates);
    // A fresh container, because the one in Screens is already tied to the unwrapped repository.
    di::Container container;
    container.overrideWith(templateRepositoryProvider,
                           [held](di::Ref&) -> std::shared_ptr<TemplateRepository> { return held; });
    auto m = s.marks;
    container.overrideWith(answerMarkCountRepositoryProvider,
                           [m](di::Ref&) -> std::shared_ptr<AnswerMarkCountRepository> { return m; });
    SurveyResultsPage page(container);
    page.show();
    settle();
    ASSERT_EQ(page.view(), SurveyResultsPage::View::error);
    EXPECT_FALSE(page.errorMessage()->text().isEmpty());
    EXPECT_TRUE(page.retryButton()->isEnabled());
    // From here on the next fetch waits, which gives the test time to look at the page during the
    // retry.
    held->hold = true;
    page.retryButton()->click();
    settle();
    // The error stays on screen while the retry runs; the page does not go back to an empty or
    // loading view.
    EXPECT_EQ(page.view(), SurveyResultsPage::View::error);
    EXPECT_FALSE(page.retryButton()->isEnabled()); // busy until the reload ends
    EXPECT_TRUE(page.retrySpinner()->isVisible());
    ASSERT_TRUE(held->pending.has_value());
    // The held fetch succeeds although the wrapped repository still holds the error, since the
    // value comes from here.
    held->pending->resolve(sampleTemplates());
    settle();
    EXPECT_EQ(page.view(), SurveyResultsPage::View::data);
}

TEST(SurveyResultsPageTest, ColumnsAndHeadingFollowTheirWidths)
{
    Screens s;
    SurveyResultsPage page(s.container);
    page.setEntryAnimation(false);
    page.show();
    settle();
    // The body is the page less its 32-pixel side margins.
    for (const auto& [width, two] : {std::pair{979 + 64, false}, std::pair{980 + 64, true}}) {
        // 979 and 980 are widths of the body, so 64 is added for its two margins to get the page's
        // width.
        page.resize(width, 800);
        settle();
        EXPECT_EQ(page.isTwoColumn(), two) << width;
    }
    auto* list = page.questionList();
    for (const auto& [width, row] : {std::pair{559, false}, std::pair{560, true}}) {
        // The list is resized directly and read before the event loop runs, so that the page's
        // layout does not get to set its width again.
        list->resize(width, list->height());
        EXPECT_EQ(list->headingInOneRow(), row) << width;
    }
}

TEST(SurveyResultsPageTest, TheLeftColumnNeverScrollsSideways)
{
    Screens s;
    SurveyResultsPage page(s.container);
    page.setEntryAnimation(false);
    page.show();
    settle();
    // 1064 is the content area of a 1280-pixel window: the tiles stack and the column scrolls down,
    // and the vertical bar taking its width must not leave the stacked tiles wider than the column.
    for (const auto& [width, height] : {std::pair{1064, 2000}, std::pair{1064, 600}, std::pair{1200, 600},
                                        std::pair{1064, 600}, std::pair{900, 600}}) {
        // The same page goes through all the sizes. Coming back from 1200 to 1064 would reveal a
        // tile width kept from the larger size, which a new page for each size would not.
        page.resize(width, height);
        settle();
        EXPECT_FALSE(page.leftScroll()->horizontalScrollBar()->isVisible()) << width << 'x' << height;
    }
}

TEST(SummarySettingsPanelTest, PresetsMarkPendingAndApplyRefusesAnInvertedRange)
{
    // Holds the applied period. The panel changes it on "apply"; until then a choice lives just in
    // the panel's draft.
    auto period = std::make_shared<SummaryPeriodNotifier>();
    // The answers of the date picker in the order of the clicks. Each click takes one, so the test
    // may open the picker twice and no more.
    QList<QDate> picks{QDate(2024, 5, 9), QDate(2024, 5, 1)};
    SettingsPanelServices services;
    // A fixed today makes the preset dates below predictable.
    services.today = [] { return QDate(2024, 5, 10); };
    services.pickDate = [&](QWidget*, const QString&, QDate) { return picks.takeFirst(); };
    SummarySettingsPanel panel(period, services);
    SurveyItem survey{QStringLiteral("t-1"),
                      QStringLiteral("abc"),
                      QStringLiteral("A"),
                      true,
                      QDateTime(QDate(2024, 1, 2), QTime(8, 0)),
                      3,
                      0};
    panel.setSurveys({survey}, survey);
    EXPECT_EQ(panel.statusChip()->text(), QStringLiteral("Aktywny"));
    // With the whole period selected the field shows a dash instead of a date.
    EXPECT_EQ(panel.startField()->text(), QStringLiteral("—"));
    panel.presetButton(PeriodPreset::quarter)->click();
    EXPECT_EQ(panel.statusChip()->text(), QStringLiteral("Do zastosowania"));
    EXPECT_EQ(panel.startField()->text(), QStringLiteral("01.04.2024"));
    // Choosing the period that is already applied leaves nothing to do, so the chip goes back to
    // active without a click on apply.
    panel.presetButton(PeriodPreset::whole)->click();
    EXPECT_EQ(panel.statusChip()->text(), QStringLiteral("Aktywny"));

    panel.startField()->click(); // 9 May
    panel.endField()->click();   // 1 May
    EXPECT_EQ(panel.draft().preset, PeriodPreset::custom);
    // The range from 9 May to 1 May is refused: the message appears and, as checked below, the
    // applied period stays the whole one.
    panel.applyButton()->click();
    EXPECT_EQ(panel.errorLabel()->text(), QStringLiteral("Data końcowa nie może być wcześniejsza niż początkowa."));
    // The panel has not been shown yet, so isVisible() would be false for any child. isHidden()
    // tells whether the label itself was hidden.
    EXPECT_FALSE(panel.errorLabel()->isHidden());
    EXPECT_TRUE(period->state().isWhole());

    // A preset replaces both picked dates, so the message about them goes away before anything is
    // applied.
    panel.presetButton(PeriodPreset::last30Days)->click();
    EXPECT_TRUE(panel.errorLabel()->isHidden());
    panel.applyButton()->click();
    EXPECT_EQ(period->state(), SummaryPeriod::range(QDate(2024, 4, 11), QDate(2024, 5, 10)));
    EXPECT_EQ(panel.statusChip()->text(), QStringLiteral("Aktywny"));
    // The preset stays marked although the applied period is a plain date range, 11 April to 10
    // May, because that range is recognised as the last 30 days.
    EXPECT_TRUE(panel.presetButton(PeriodPreset::last30Days)->isChecked());
    EXPECT_EQ(panel.exportPeriodLabel()->text(), QStringLiteral("11.04.2024 – 10.05.2024"));
    EXPECT_FALSE(panel.exportButton()->isEnabled()); // the response export is not wired yet

    panel.show();
    for (const auto& [width, wide] : {std::pair{699, false}, std::pair{700, true}}) {
        panel.resize(width, 600);
        EXPECT_EQ(panel.isWide(), wide) << width;
    }
}

// ---- question details -------------------------------------------------------------------------

TEST(QuestionDetailsPageTest, FailedOrUnknownTemplatesShowTheErrorViewWithRetry)
{
    Screens s;
    s.templates->templates = Err(std::make_shared<UnexpectedError>(QStringLiteral("boom")));
    QuestionDetailsPage page(s.container, QStringLiteral("abc123"), QStringLiteral("q-1"));
    page.show();
    settle();
    ASSERT_EQ(page.view(), QuestionDetailsPage::View::failed);
    EXPECT_EQ(page.titleBarText()->text(), QStringLiteral("Szczegóły pytania"));
    EXPECT_EQ(textOf(&page, QStringLiteral("questionErrorText")), QStringLiteral("Nie udało się załadować danych"));
    // The page keeps the same repository, so putting data there is enough for the retry to
    // succeed.
    s.templates->templates = sampleTemplates();
    page.retryButton()->click();
    settle();
    EXPECT_EQ(page.view(), QuestionDetailsPage::View::closed);

    // Here the templates load, but none of the questions has this uid. The result is the same view
    // as after a failed load.
    QuestionDetailsPage missing(s.container, QStringLiteral("abc123"), QStringLiteral("nope"));
    missing.show();
    settle();
    EXPECT_EQ(missing.view(), QuestionDetailsPage::View::failed);
    EXPECT_NE(missing.retryButton(), nullptr);
}

TEST(QuestionDetailsPageTest, ClosedQuestionShowsItsChartAndComparisons)
{
    Screens s;
    // Counts the uses of the back callback, which takes the place of real navigation.
    int backs = 0;
    QuestionPageServices services;
    services.back = [&](QWidget*) { ++backs; };
    QuestionDetailsPage page(s.container, QStringLiteral("abc123"), QStringLiteral("q-1"), services);
    page.resize(1300, 1000);
    page.show();
    settle();
    ASSERT_EQ(page.view(), QuestionDetailsPage::View::closed);
    EXPECT_EQ(page.responseLine()->text(), QStringLiteral("42 odpowiedzi"));
    auto* list = page.chartList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->addButton()->text(), QStringLiteral("Dodaj do porównania"));
    EXPECT_EQ(textOf(list, QStringLiteral("primarySubtitle")),
              QStringLiteral("Wszystkie jednostki organizacyjne • II kwartał 2024"));
    EXPECT_FALSE(list->findChild<QPushButton*>(QStringLiteral("exportPng"))->isEnabled()); // export not wired yet
    page.backButton()->click();
    EXPECT_EQ(backs, 1);

    // The first click starts the comparison with a single variant. The button changes its text and
    // the banner asks for a second one, which removes the banner.
    list->addButton()->click();
    settle();
    EXPECT_EQ(list->addButton()->text(), QStringLiteral("Dodaj wariant"));
    EXPECT_EQ(textOf(list, QStringLiteral("comparisonBanner")),
              QStringLiteral("Dodaj drugi wariant, aby łatwiej porównać rozkłady odpowiedzi."));
    EXPECT_EQ(textOf(list, QStringLiteral("variantTotal")), QStringLiteral("Łącznie odpowiedzi: 42"));
    list->addButton()->click();
    settle();
    EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("variantCard")).size(), 2);
    EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("comparisonBanner")), nullptr);

    // The primary chart type switch changes the drawn view: the first chart becomes a donut, the
    // variants keep their bars.
    auto piesIn = [list] {
        int pies = 0;
        // All the charts share one object name, so their kind is told by the class they can be
        // cast to.
        for (auto* view : list->findChildren<AnswerChartView*>(QStringLiteral("chartView")))
            pies += qobject_cast<AnswerPieChart*>(view) != nullptr ? 1 : 0;
        return pies;
    };
    EXPECT_EQ(piesIn(), 0);
    list->findChild<SegmentedControl*>(QStringLiteral("chartTypeSelector"))->segment(1)->click();
    settle();
    EXPECT_EQ(piesIn(), 1);
    // The first chart and the two variants; the switch replaced a view and added none.
    EXPECT_EQ(list->findChildren<AnswerChartView*>(QStringLiteral("chartView")).size(), 3);
    EXPECT_EQ(list->findChild<SegmentedControl*>(QStringLiteral("chartTypeSelector"))->selected(), 1);
    saveScreen(page, QStringLiteral("results2-question-comparison.png"));
    list->findChild<QPushButton*>(QStringLiteral("closeComparison"))->click();
    settle();
    EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("variantCard")).size(), 0);
}

TEST(QuestionDetailsPageTest, BusyDisablesTheControlsAndTheHeadingFollowsTheWidth)
{
    Screens s;
    // This repository keeps its replies back until the test resolves them, which makes the busy
    // state last long enough to be checked.
    auto slow = std::make_shared<FakeMarkRepository>();
    // The chart the page opens with comes from the quarterly counts. No per-question count is
    // asked for until the period changes, hence the single call expected below.
    slow->quarterly = s.marks->quarterly;
    di::Container container;
    auto t = s.templates;
    container.overrideWith(templateRepositoryProvider,
                           [t](di::Ref&) -> std::shared_ptr<TemplateRepository> { return t; });
    container.overrideWith(answerMarkCountRepositoryProvider,
                           [slow](di::Ref&) -> std::shared_ptr<AnswerMarkCountRepository> { return slow; });
    QuestionDetailsPage page(container, QStringLiteral("abc123"), QStringLiteral("q-1"));
    page.resize(1300, 900);
    page.show();
    settle();
    auto* list = page.chartList();
    ASSERT_NE(list, nullptr);
    // The period selector sits in the filter panel, so that has to be opened before the selector
    // is looked up.
    list->setPrimaryPanelOpen(true);
    auto* periods = list->findChild<TimePeriodSelector*>();
    ASSERT_NE(periods, nullptr);
    periods->button()->click();
    ASSERT_TRUE(periods->isOpen());
    saveScreen(page, QStringLiteral("results2-period-panel.png"));
    // "Wszystkie okresy" fetches the chart again.
    periods->panel()->findChild<QPushButton*>(QStringLiteral("period-preset-Wszystkie okresy"))->click();
    // Choosing a preset just changes the panel's draft; this button is what starts the fetch.
    periods->panel()->findChild<QPushButton*>(QStringLiteral("periodApply"))->click();
    settle();
    // Fatal, because the reply of this call is resolved further down.
    ASSERT_EQ(slow->calls.size(), 1u);
    EXPECT_FALSE(list->addButton()->isEnabled());
    EXPECT_FALSE(list->filterButton()->isEnabled());
    EXPECT_FALSE(list->findChild<QPushButton*>(QStringLiteral("periodSelector"))->isEnabled());
    EXPECT_FALSE(list->findChild<theme::ToggleSwitch*>(QStringLiteral("allUnitsSwitch"))->isEnabled());
    EXPECT_FALSE(list->findChild<SegmentedControl*>(QStringLiteral("chartTypeSelector"))->isEnabled());
    EXPECT_TRUE(list->findChild<QProgressBar*>(QStringLiteral("busyLine"))->isVisible());
    // Ending the fetch releases the controls and puts the new total, a single answer, in the
    // heading.
    slow->calls.front().reply.resolve(::marks({{"a-1", "Tak", 1}}));
    settle();
    EXPECT_TRUE(list->addButton()->isEnabled());
    EXPECT_EQ(page.responseLine()->text(), QStringLiteral("1 odpowiedzi"));

    for (const auto& [width, beside] : {std::pair{759 + 48, false}, std::pair{760 + 48, true}}) {
        page.resize(width, 900);
        settle();
        // The 48 added to the page's width are margins, so the switch happens when 760 are left
        // for the heading.
        EXPECT_EQ(page.headingBesideButton(), beside) << width;
        // The title is larger, 36 instead of 28, when it shares its line with the button.
        EXPECT_EQ(page.heading()->effectiveStyle().fontSize.value_or(0), beside ? 36 : 28);
    }
}

// ---- open answers -----------------------------------------------------------------------------

namespace {

// Three crops that cover the ways of being labelled: c-1 has A, c-2 has A and B, and c-3 was
// loaded without labels but has B assigned since.
OpenQuestionState labelledState()
{
    OpenQuestionState state;
    for (const char* id : {"c-1", "c-2", "c-3"})
        state.images.append(OpenAnswerImage{QString::fromLatin1(id), QStringLiteral("q-3"), nullptr, {}, {}});
    state.images[0].categoryIds = {QStringLiteral("A")};
    state.images[1].categoryIds = {QStringLiteral("A"), QStringLiteral("B")};
    state.categories = {AnswerCategory::fromTag({QStringLiteral("A"), QStringLiteral("Jedzenie")}),
                        AnswerCategory::fromTag({QStringLiteral("B"), QStringLiteral("Personel")})};
    state.categoryAssignments.insert(QStringLiteral("c-3"),
                                     {QStringLiteral("B")}); // an assignment wins over the loaded labels
    return state;
}

QStringList idsOf(const QList<OpenAnswerImage>& images)
{
    QStringList ids;
    for (const OpenAnswerImage& image : images)
        ids.append(image.id);
    return ids;
}

// A small PNG with one plain colour and a word in the middle. PNG keeps colours exactly, so the
// colour can be looked for later in the drawn cards.
QByteArray pngBytes(const QColor& colour)
{
    QImage image(160, 60, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("odpowiedź"));
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(OpenAnswersRulesTest, FilterCountsPruningAndColumns)
{
    const OpenQuestionState state = labelledState();
    // No filter means no restriction, not an empty result.
    EXPECT_EQ(idsOf(visibleImages(state, {})), (QStringList{"c-1", "c-2", "c-3"}));
    EXPECT_EQ(idsOf(visibleImages(state, {QStringLiteral("B")})), (QStringList{"c-2", "c-3"}));
    // Several filters are joined by "or": c-1 has just A and is still shown.
    EXPECT_EQ(idsOf(visibleImages(state, {QStringLiteral("A"), QStringLiteral("B")})),
              (QStringList{"c-1", "c-2", "c-3"}));
    // A label no image has matches nothing, so a filter left over from a deleted label would empty
    // the grid. prunedFilters() below drops such filters.
    EXPECT_EQ(idsOf(visibleImages(state, {QStringLiteral("gone")})), QStringList());
    const QHash<QString, int> counts = tagCounts(state);
    EXPECT_EQ(counts.value(QStringLiteral("A")), 2);
    // c-2 has B from loading and c-3 from its assignment, so counting follows the same rule as
    // filtering.
    EXPECT_EQ(counts.value(QStringLiteral("B")), 2);
    EXPECT_EQ(prunedFilters({QStringLiteral("A"), QStringLiteral("gone")}, state.categories),
              QSet<QString>{QStringLiteral("A")});
    // Pairs around each threshold; the higher column count starts at 400, 600 and 900 exactly.
    for (const auto& [width, columns] : {std::pair{399, 2}, std::pair{400, 3}, std::pair{599, 3}, std::pair{600, 4},
                                         std::pair{899, 4}, std::pair{900, 5}})
        EXPECT_EQ(cropColumns(width), columns) << width;
    EXPECT_EQ(openAnswersTitle(0, 0, false), QStringLiteral("Odpowiedzi otwarte (0)"));
    // With a filter on, the title shows the visible number before the total.
    EXPECT_EQ(openAnswersTitle(3, 12, true), QStringLiteral("Odpowiedzi otwarte (3/12)"));
    EXPECT_EQ(buttonText(QStringLiteral("Ból & lęk")), QStringLiteral("Ból && lęk")); // no shortcut marker
}

TEST(OpenAnswersPageTest, CropsLoadIntoTheGridFiltersAndThePreviewLabelsThem)
{
    Screens s;
    auto open = std::make_shared<FakeOpenAnswerRepository>();
    for (int i = 0; i < 6; ++i) {
        OpenAnswerOnScanRef ref;
        ref.questionUid = QStringLiteral("q-3");
        ref.answerOnScanUid = QStringLiteral("c-%1").arg(i);
        ref.scanPageUid = QStringLiteral("p-%1").arg(i);
        // Crops 0, 2 and 4 carry the label A, which gives the 3 on its filter chip later on.
        if (i % 2 == 0)
            ref.answerTags = {AnswerTag{QStringLiteral("A"), QStringLiteral("Jedzenie")}};
        open->refs.append(ref);
    }
    const QList<AnswerTag> tags{AnswerTag{QStringLiteral("A"), QStringLiteral("Jedzenie")},
                                AnswerTag{QStringLiteral("B"), QStringLiteral("Personel")}};
    open->tags = tags;
    s.container.overrideWith(openAnswerRepositoryProvider,
                             [open](di::Ref&) -> std::shared_ptr<OpenAnswerRepository> { return open; });
    QStringList previews;
    QuestionPageServices services;
    services.openDialogs.preview = [&](QWidget*, const QString& id) { previews << id; };
    QStringList confirmations;
    // Captured by reference, so the answer can change from no to yes while the deletion dialog is
    // open.
    bool confirm = false;
    services.openDialogs.confirmDelete = [&](QWidget*, const AnswerCategory& label) {
        confirmations << label.name;
        return confirm;
    };
    QuestionDetailsPage page(s.container, QStringLiteral("abc123"), QStringLiteral("q-3"), services);
    page.resize(1100, 800);
    page.show();
    settle();
    ASSERT_EQ(page.view(), QuestionDetailsPage::View::open);
    auto* answers = page.openAnswers();
    ASSERT_NE(answers, nullptr);
    EXPECT_EQ(answers->title()->text(), QStringLiteral("Odpowiedzi otwarte (6)"));
    EXPECT_EQ(answers->model()->rowCount(), 6);
    // The rows exist as soon as the list of answers is known; the pictures follow one by one.
    EXPECT_FALSE(answers->model()->index(0).data(CropGridModel::ReadyRole).toBool());
    // Crops answer as they come; a failed one is ready with no bytes (the broken-image card).
    const QColor tints[] = {QColor(0xFFFFF3C4), QColor(0xFFDDEEFF), QColor(0xFFE8F5E9), QColor(0xFFFCE4EC)};
    int served = 0;
    // Settling may bring further requests, so the queue is checked again each time. The limit of
    // six ends the loop even if a crop were asked for again.
    while (!open->crops.empty() && served < 6) {
        // The request is copied and taken off the queue before it is answered, because the answer
        // may add new requests to that queue.
        auto [id, reply] = open->crops.front();
        open->crops.pop_front();
        if (id == QStringLiteral("c-5"))
            reply.resolve(Err(serverError()));
        else
            reply.resolve(OpenAnswerCrop{QStringLiteral("q-3"), id, {}, pngBytes(tints[served % 4]), 160, 60});
        ++served;
        settle();
    }
    EXPECT_EQ(served, 6);
    EXPECT_TRUE(answers->model()->index(5).data(CropGridModel::ReadyRole).toBool());
    // Card pictures are decoded on a worker; the failed crop's card shows the broken-image mark.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Ready means that the bytes, or an error, have come; shown means that the card has
            // its final picture. The grab below has to wait for the latter in all six rows, for at
            // most five seconds.
            for (int row = 0; row < 6; ++row) {
                if (!answers->model()->index(row).data(CropGridModel::ShownRole).toBool())
                    return false;
            }
            return true;
        },
        5000));
    const QImage cards = answers->grid()->viewport()->grab().toImage();
    for (int row = 0; row < 6; ++row) {
        // Left of the crop's centred word and below any label pill.
        const QRect card = answers->grid()->visualRect(answers->model()->index(row));
        const QColor plain = cards.pixelColor(card.left() + card.width() / 8, card.top() + card.height() * 3 / 5);
        const bool tinted = std::find(std::begin(tints), std::end(tints), plain) != std::end(tints);
        // Exactly the failed crop, c-5, has none of the four colours at this point.
        EXPECT_EQ(tinted, answers->model()->imageAt(row).id != QStringLiteral("c-5")) << row;
    }
    EXPECT_EQ(answers->columns(), 5);
    EXPECT_EQ(answers->grid()->visualRect(answers->model()->index(4)).top(), 0); // five in the first row
    saveScreen(page, QStringLiteral("results2-open-question.png"));

    const auto chips = answers->filterBar()->findChildren<QPushButton*>(QStringLiteral("filterChip"));
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("Jedzenie (3)"));
    EXPECT_EQ(chips[1]->toolTip(), QStringLiteral("Prawy przycisk myszy: usuń etykietę"));
    // The label filter leaves c-0, c-2 and c-4.
    chips[0]->click();
    EXPECT_EQ(answers->title()->text(), QStringLiteral("Odpowiedzi otwarte (3/6)"));
    EXPECT_EQ(answers->model()->rowCount(), 3);
    answers->filterBar()->findChild<QPushButton*>(QStringLiteral("filterAll"))->click();
    EXPECT_EQ(answers->model()->rowCount(), 6);

    // After the filter is lifted the grid has to place its cards again before their positions can
    // be used for a click.
    settle();
    const QRect first = answers->grid()->visualRect(answers->model()->index(1));
    ASSERT_TRUE(first.isValid()) << first.width();
    // Sent to the viewport, because that is the widget inside an item view that gets the mouse.
    QTest::mouseClick(answers->grid()->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(previews, QStringList{QStringLiteral("c-1")});

    // The preview changes its own selection at once and sends the change.
    CropPreviewDialog preview(pngBytes(Qt::white), {},
                              QList<AnswerCategory>{AnswerCategory::fromTag(tags[0]), AnswerCategory::fromTag(tags[1])},
                              s.container.read(openQuestionProvider(QStringLiteral("q-3"))), QStringLiteral("c-1"), {});
    EXPECT_EQ(preview.selectedNames(), QStringList());
    EXPECT_NE(preview.selector()->findChild<QLabel*>(QStringLiteral("categoryPlaceholder")), nullptr);
    // The name appears before the write is answered. The write stays open until it is resolved
    // below, so the selection cannot come from the reply.
    preview.choose(QStringLiteral("B"));
    EXPECT_EQ(preview.selectedNames(), QStringList{QStringLiteral("Personel")});
    ASSERT_EQ(open->writes.size(), 1u);
    EXPECT_EQ(open->writes.front().kind, QStringLiteral("add"));
    EXPECT_EQ(open->writes.front().crop, QStringLiteral("c-1"));
    open->writes.front().reply.resolve(Result<>());
    settle();
    // Zoom is held between 0.5 and 4, so 10 becomes 4 and 0.1 becomes 0.5.
    preview.setZoom(10);
    EXPECT_DOUBLE_EQ(preview.zoom(), 4.0);
    preview.setZoom(0.1);
    EXPECT_DOUBLE_EQ(preview.zoom(), 0.5);
    preview.resetZoom();
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.0);

    // The deletion dialog: a row per label with its dot, name and delete button; the button or a
    // click on the row asks first, and only a yes deletes.
    const std::size_t writesBefore = open->writes.size();
    // Queued before the click further down, which does not return while the dialog is open. The
    // timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Usuń etykietę"));
        const auto rows = dialog->findChildren<QWidget*>(QStringLiteral("deleteLabelRow"));
        ASSERT_EQ(rows.size(), 2);
        auto* button = rows[0]->findChild<QToolButton*>(QStringLiteral("deleteLabelButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QStringLiteral("Usuń na stałe"));
        button->click(); // answered no
        // From now on the question is answered with yes, so of the two attempts just the second,
        // for B, leads to a write.
        confirm = true;
        QTest::mouseClick(rows[1], Qt::LeftButton);
        // Closes the dialog, which lets the click that opened it return.
        dialog->reject();
    });
    answers->findChild<QToolButton*>(QStringLiteral("removeLabel"))->click();
    EXPECT_EQ(confirmations, (QStringList{QStringLiteral("Jedzenie"), QStringLiteral("Personel")}));
    // One write more than before, although two deletions were asked about.
    ASSERT_EQ(open->writes.size(), writesBefore + 1);
    EXPECT_EQ(open->writes.back().kind, QStringLiteral("delete"));
    EXPECT_EQ(open->writes.back().label, QStringLiteral("B"));
}

// ---- previews, dialogs and views ------------------------------------------------------------

namespace {

// A white strip with a coloured band at each end, so that a cropped or shifted picture is easy to
// see in the screenshot.
QByteArray widePng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 40, height, Qt::red); // the start of the handwriting
    painter.fillRect(width - 40, 0, 40, height, Qt::blue);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// Runs `act` on the modal dialog once it is open.
void onDialog(std::function<void(QDialog*)> act)
{
    // Call it before the function that opens the dialog, as that one blocks. The lambda holds a
    // copy of `act`, because it runs after this function has returned.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

// Finds a button by its full text, or gives null if the dialog has none.
QPushButton* buttonIn(QDialog* dialog, const QString& text)
{
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

TEST(CropPreviewTest, AWideCropIsFittedWholeAndZoomIsRelativeToTheFit)
{
    const AnswerCategory food{QStringLiteral("A"), QStringLiteral("Jedzenie"), QColor(0xFF2E7D32)};
    const AnswerCategory staff{QStringLiteral("B"), QStringLiteral("Personel"), QColor(0xFF1565C0)};
    // The first list holds the selected labels, the second all that can be chosen. There is no
    // notifier, which is enough as long as no label is changed.
    CropPreviewDialog preview(widePng(2100, 300), {food}, {food, staff}, nullptr, QStringLiteral("c-1"), {});
    preview.resize(1280, 720);
    preview.show();
    // The fit depends on the size of the view, which is known once the layout has run.
    QCoreApplication::processEvents();
    auto* view = preview.findChild<QGraphicsView*>(QStringLiteral("previewImage"));
    ASSERT_NE(view, nullptr);
    const QRect room = view->viewport()->rect();
    // The picture's outline in viewport pixels, so that it can be compared with the room
    // available.
    const QRect shown = view->mapFromScene(view->sceneRect()).boundingRect();
    // All of the crop, both ends included, centred in the view.
    EXPECT_GE(shown.left(), room.left() - 1);
    EXPECT_LE(shown.right(), room.right() + 1);
    // The crop is 7 times as wide as it is high, so the width decides the fit and the height
    // leaves room above and below. The small tolerance is for rounding to whole pixels.
    EXPECT_NEAR(shown.width(), room.width(), 2);
    EXPECT_NEAR(shown.center().y(), room.center().y(), 2);
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.0);
    preview.setZoom(2);
    // Zoom 2 doubles the fitted width, and the tolerance with it.
    EXPECT_NEAR(view->mapFromScene(view->sceneRect()).boundingRect().width(), 2 * room.width(), 4);
    preview.setZoom(0.2);
    EXPECT_DOUBLE_EQ(preview.zoom(), 0.5);
    preview.resetZoom();
    EXPECT_NEAR(view->mapFromScene(view->sceneRect()).boundingRect().width(), room.width(), 2);

    // The selector shows a chip per selected label (a dot and the name in its colour), and its menu
    // lists every label with a check on the selected ones, then the entry for a new label.
    const auto chips = preview.selector()->findChildren<QWidget*>(QStringLiteral("categoryChip"));
    ASSERT_EQ(chips.size(), 1);
    auto* name = chips[0]->findChild<QLabel*>(QStringLiteral("categoryChipName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Jedzenie"));
    EXPECT_TRUE(name->styleSheet().contains(food.color.name()));
    EXPECT_EQ(preview.selector()->findChild<QLabel*>(QStringLiteral("categoryPlaceholder")), nullptr);
    // A guarded pointer, so that the test does not hold a dangling one if the menu is deleted on
    // closing.
    QPointer<QMenu> menu = preview.openMenu();
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text() + (action->isChecked() ? QStringLiteral(" +") : QString());
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Jedzenie +"), QStringLiteral("Personel"),
                                    QStringLiteral("Dodaj nową etykietę")}));
    EXPECT_LT(menu->pos().y(), preview.selector()->mapToGlobal(QPoint()).y()) << "the menu opens above the trigger";
    menu->close();
    saveScreen(preview, QStringLiteral("results-open-answer-preview.png"));
}

TEST(CropPreviewTest, LabelDialogsTrimTheNameAndDeleteOnlyOnUsun)
{
    onDialog([](QDialog* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Nazwa etykiety..."));
        // Typed key by key, so that the field sends the same signals as for a user.
        QTest::keyClicks(field, QStringLiteral("   "));
        EXPECT_FALSE(buttonIn(dialog, QStringLiteral("Dodaj"))->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible()) << "Enter does nothing for blanks";
        field->setText(QStringLiteral("  Obsługa  "));
        EXPECT_TRUE(buttonIn(dialog, QStringLiteral("Dodaj"))->isEnabled());
        // Enter accepts the dialog now that a name is left after trimming; the blanks around it
        // are gone from the result below.
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(askNewLabelName(nullptr), std::optional<QString>(QStringLiteral("Obsługa")));
    onDialog([](QDialog* dialog) { buttonIn(dialog, QStringLiteral("Anuluj"))->click(); });
    // Cancelling gives no value at all, which a caller can tell from an entered name.
    EXPECT_EQ(askNewLabelName(nullptr), std::nullopt);

    const AnswerCategory label{QStringLiteral("A"), QStringLiteral("Jedzenie"), QColor(0xFF2E7D32)};
    onDialog([](QDialog* dialog) {
        QPushButton* remove = buttonIn(dialog, QStringLiteral("Usuń"));
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->property("variant").toString(), QStringLiteral("filledError"));
        remove->click();
    });
    EXPECT_TRUE(confirmLabelDeletion(nullptr, label));
    onDialog([](QDialog* dialog) { buttonIn(dialog, QStringLiteral("Anuluj"))->click(); });
    EXPECT_FALSE(confirmLabelDeletion(nullptr, label));
    // Closing without a button counts as no, so nothing is deleted by accident.
    onDialog([](QDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(confirmLabelDeletion(nullptr, label)) << "closed another way";
}

TEST(ChartViewsTest, CompactBarTextTakesTwoLinesAndTheDonutHasItsRadii)
{
    // A long answer in a narrow card: its row grows by the second line instead of cutting it.
    AnswerFrequencyChart bars;
    bars.setRows(
        toAnswerCounts(::marks({{"a", "Tak", 3}, {"b", "Nie", 1}, {"c", "Nie wiem", 1}, {"d", "Raczej tak", 2}})));
    // The reference height with four short texts. The second set has the same counts and just one
    // longer text, so any extra height comes from its wrapping.
    const int plain = bars.heightForWidth(400);
    bars.setRows(toAnswerCounts(::marks({{"a", "Zdecydowanie tak, obsługa w rejestracji była uprzejma i szybka", 3},
                                         {"b", "Nie", 1},
                                         {"c", "Nie wiem", 1},
                                         {"d", "Raczej tak", 2}})));
    EXPECT_GT(bars.heightForWidth(400), plain);

    // Along a line just beside the centre (the ring's seam is at the top): ring, hole, ring. The ring is 0.23 d thick
    // and the hole 0.45 d across.
    AnswerPieChart donut;
    // A single answer takes the full circle, so the ring has one colour all the way round.
    donut.setRows(toAnswerCounts(::marks({{"a", "Tak", 1}})));
    const int width = 300;
    const QImage image = donut.capture(width, 1.0);
    const QColor ring = donut.rows()[0].color;
    QList<int> edges; // where the ring's colour starts or stops on the vertical centre line
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        // Six pixels to the side of the centre line avoid the seam at the top, where the colour
        // would be broken.
        const bool here = image.pixelColor(width / 2 + 6, y) == ring;
        if (here != inside)
            edges << y;
        inside = here;
    }
    // Going down, the colour starts and stops at the upper part of the ring and again at the lower
    // part, which makes four edges.
    ASSERT_GE(edges.size(), 4);
    const double thickness = edges[1] - edges[0];
    const double hole = edges[2] - edges[1];
    // The ring counts twice and the hole once: 2 × 0.23 + 0.45 = 0.91. Dividing by it gives d from
    // the measured picture, so the check does not depend on the size chosen for this width.
    const double d = (edges[3] - edges[0]) / 0.91; // the ring's outer diameter is 0.91 d
    EXPECT_NEAR(thickness / d, 0.23, 0.02);
    EXPECT_NEAR(hole / d, 0.45, 0.02);
}

TEST(ChartViewsTest, StatisticsTilesWrapOnANarrowCard)
{
    NumericStatsStrip strip(NumericAnswerStats{4.2, 4.0, 12}, false);
    strip.resize(600, strip.heightForWidth(600));
    strip.show();
    QCoreApplication::processEvents();
    // Tiles in the same row share their top position, so the number of different tops is the
    // number of rows.
    auto rows = [&strip] {
        QSet<int> tops;
        for (auto* tile : strip.findChildren<QFrame*>(QStringLiteral("statTile")))
            tops.insert(tile->y());
        return tops.size();
    };
    EXPECT_EQ(rows(), 1);
    // The height is asked for the new width first, since wrapped tiles need more of it.
    strip.resize(300, strip.heightForWidth(300));
    QCoreApplication::processEvents();
    EXPECT_GE(rows(), 2);
    EXPECT_GT(strip.heightForWidth(300), strip.heightForWidth(600));
}

TEST(QuestionDetailsPageTest, WithoutChartsTheListShowsTheEmptyStateWithItsAction)
{
    Screens s;
    QuestionDetailsPage page(s.container, QStringLiteral("abc123"), QStringLiteral("q-1"), {});
    page.resize(1280, 720);
    page.show();
    settle();
    ASSERT_EQ(page.view(), QuestionDetailsPage::View::closed);
    saveScreen(page, QStringLiteral("results-question-details.png"));
    auto* list = page.chartList();
    ASSERT_NE(list, nullptr);
    // An empty state is given straight to the list, behind the page's back, as the sample data
    // would always produce a chart.
    list->setState(ClosedQuestionState{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old cards go with deleteLater()
    EXPECT_EQ(textOf(list, QStringLiteral("noChartsText")),
              QStringLiteral("Dodaj pierwszy wykres, aby rozpocząć analizę odpowiedzi."));
    EXPECT_EQ(textOf(list, QStringLiteral("noChartsTitle")), QStringLiteral("Brak danych do wyświetlenia"));
    EXPECT_EQ(list->findChild<QWidget*>(QStringLiteral("chartTypeSelector")), nullptr);
    ASSERT_NE(list->addButton(), nullptr);
    // addButton() now returns the button of the empty state, so callers get a usable one whether
    // or not there are charts.
    EXPECT_EQ(list->addButton()->objectName(), QStringLiteral("addChart"));
}

TEST(QuestionDetailsPageTest, FilterButtonTintsWhenOpenAndTheNarrowSelectorScrollsSideways)
{
    Screens s;
    QuestionDetailsPage page(s.container, QStringLiteral("abc123"), QStringLiteral("q-1"), {});
    page.resize(1280, 720);
    page.show();
    settle();
    auto* list = page.chartList();
    ASSERT_NE(list, nullptr);
    // At this width the chart type selector fits and is not wrapped in a scroll area.
    EXPECT_EQ(list->findChild<QScrollArea*>(QStringLiteral("chartTypeScroll")), nullptr);
    auto* toggle = list->findChild<QPushButton*>(QStringLiteral("filterToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Filtry"));
    EXPECT_TRUE(toggle->styleSheet().isEmpty());
    toggle->click();
    settle();
    // Looked up again, because opening the filters may rebuild the card and leave the earlier
    // pointer invalid.
    toggle = list->findChild<QPushButton*>(QStringLiteral("filterToggle"));
    EXPECT_EQ(toggle->text(), QStringLiteral("Filtry otwarte"));
    EXPECT_TRUE(toggle->styleSheet().contains(QStringLiteral("background")));

    page.resize(600, 720);
    settle();
    auto* strip = list->findChild<QScrollArea*>(QStringLiteral("chartTypeScroll"));
    ASSERT_NE(strip, nullptr);
    EXPECT_NE(strip->widget()->findChild<QWidget*>(), nullptr);
    // The selector itself is the scrolled widget, under the same name as in the wide layout, so a
    // lookup by name works at both widths.
    EXPECT_EQ(qobject_cast<SegmentedControl*>(strip->widget())->objectName(), QStringLiteral("chartTypeSelector"));
}
