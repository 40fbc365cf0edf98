// The chart report screens under the offscreen platform.

#include "features/chart_report/presentation/ChartPdfEditor.h"
#include "features/chart_report/presentation/ChartPdfEditorPanels.h"
#include "features/chart_report/presentation/ChartPdfReportPage.h"
#include "features/chart_report/presentation/ChartPdfExportButton.h"
#include "features/chart_report/presentation/ChartPdfPreviewPage.h"
#include "features/chart_report/presentation/ChartPdfScreensWiring.h"
#include "features/chart_report/presentation/ChartPdfSelectedPreviews.h"
#include "features/chart_report/presentation/ChartPdfSelectionDialog.h"

#include "shared/theme/AppTheme.h"
#include "shared/theme/TextScale.h"

#include "veskar/router/Router.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QGestureEvent>
#include <QPointingDevice>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::chartreport;
using results::SummaryPeriod;

namespace {

// A dashboard hosting the button, and a report page that shows what it was opened with.
struct ButtonRouter
{
    // Counts runs of the report route's builder, so a test can tell a single opening from a
    // repeated one.
    int reportsBuilt = 0;
    // Non-owning. The "/summary" builder sets it when the router builds that page, so it is null
    // until then and tests check it before use.
    ChartPdfExportButton* button = nullptr;
    // Declared last, so it is destroyed first, while the counter and the button pointer that the
    // route builders write to still exist.
    std::unique_ptr<router::Router> r;

    // The builders capture this and can run long after the constructor returns, so the object has
    // to stay where it was constructed.
    explicit ButtonRouter(std::optional<ChartReportTarget> target)
    {
        router::RouterConfig config;
        config.initialLocation = QStringLiteral("/summary");
        config.routes.push_back(router::Route{"/summary", "summary",
                                              [this, target](const router::RouteState&) {
                                                  // The target is copied into the builder and again
                                                  // into the button's callback, because the
                                                  // constructor's parameter is gone by the time of a
                                                  // click.
                                                  button = new ChartPdfExportButton([target] { return target; });
                                                  return button;
                                              },
                                              nullptr});
        config.routes.push_back(router::Route{
            "/summary/chart-pdf/:templateUid", "chartPdfPreview",
            [this](const router::RouteState& state) {
                ++reportsBuilt;
                // The period travels as the route argument, not in the path. If it is absent or of
                // another type the label shows "-", so a lost argument shows up in the text a test
                // compares.
                const auto* period = state.argumentAs<SummaryPeriod>();
                return new QLabel(state.pathParameter(QStringLiteral("templateUid")) + QLatin1Char(' ')
                                  + (period != nullptr ? period->label() : QStringLiteral("-")));
            },
            nullptr});
        r = std::make_unique<router::Router>(std::move(config));
        r->resize(400, 300);
        r->show();
    }
};

TEST(ChartPdfExportButton, OpensTheReportOnceAndIsEnabledAgainAfterThePop)
{
    ButtonRouter f(ChartReportTarget{QStringLiteral("T-1"), SummaryPeriod::quarter(2024, 2)});
    ASSERT_NE(f.button, nullptr);
    EXPECT_EQ(f.button->button()->text(), QStringLiteral("Pobierz wykresy PDF"));
    // Three attempts in a row: the double click, then a programmatic click. The first opening
    // disables the button, so the rest must not build or push a second report.
    QTest::mouseDClick(f.button->button(), Qt::LeftButton);
    f.button->button()->click();
    EXPECT_EQ(f.reportsBuilt, 1);
    EXPECT_EQ(f.r->stackSize(), 2);
    auto* page = qobject_cast<QLabel*>(f.r->currentPage());
    ASSERT_NE(page, nullptr);
    // The uid comes from the path and the period from the argument, so this one text proves that
    // both arrived.
    EXPECT_EQ(page->text(), QStringLiteral("T-1 Q2 2024"));
    EXPECT_TRUE(f.button->isOpening());
    EXPECT_FALSE(f.button->button()->isEnabled());

    // Popping the report is what ends the opening state. The next click must then build a fresh
    // page, which takes the counter to 2.
    ASSERT_TRUE(f.r->pop());
    EXPECT_FALSE(f.button->isOpening());
    EXPECT_TRUE(f.button->button()->isEnabled());
    f.button->button()->click();
    EXPECT_EQ(f.reportsBuilt, 2);
}

TEST(ChartPdfExportButton, WithoutASurveyOpensNothing)
{
    // With no target the click must neither navigate nor leave the button stuck in its disabled,
    // opening state.
    ButtonRouter f(std::nullopt);
    f.button->button()->click();
    EXPECT_EQ(f.reportsBuilt, 0);
    EXPECT_TRUE(f.button->button()->isEnabled());
}

// Builds count questions, numbered from 0, with bold marks and Polish letters in the text. A count
// of 0 gives an empty document.
ReportSnapshot documentOf(int count)
{
    ReportSnapshot doc;
    for (int i = 0; i < count; ++i) {
        ReportQuestion q;
        q.questionUid = QStringLiteral("q%1").arg(i);
        q.number = i;
        q.content = QStringLiteral("Treść **pytania** %1").arg(i);
        // Even indices get a bar chart and odd ones the pair of charts, so two neighbouring
        // questions differ in type.
        q.chartType = i % 2 == 0 ? ReportChartType::bar : ReportChartType::pieAndBar;
        doc.questions.append(q);
    }
    return doc;
}

// Searches the whole subtree, not just direct children. The result is null when no child has both
// the name and the type, so callers assert before they dereference where a miss is plausible.
template<typename T>
T* byName(const QWidget* parent, const QString& name)
{
    return parent->findChild<T*>(name);
}

TEST(ChartPdfSelectionDialog, ListsTheOpeningSetSortedAndHandsEveryChangeOver)
{
    QList<QSet<int>> received;
    // The opening set is passed out of order and covers three of the eight questions, so the
    // checks below can tell sorting and the opening set apart from the full document.
    ChartPdfSelectionDialog dialog(documentOf(8), {7, 2, 5}, [&](const QSet<int>& s) { received << s; });
    // isVisible() is true only when the ancestors are shown too, so the visibility checks below
    // need the dialog on screen.
    dialog.show();
    EXPECT_EQ(dialog.indices(), (QList<int>{2, 5, 7}));
    auto* count = byName<QLabel>(&dialog, QStringLiteral("pdf-dialog-selection-count"));
    auto* all = byName<QPushButton>(&dialog, QStringLiteral("pdf-dialog-toggle-all"));
    auto* empty = byName<QWidget>(&dialog, QStringLiteral("pdf-dialog-empty-selection"));
    ASSERT_TRUE(count && all && empty);
    // The total is the size of the opening set, 3, not the 8 questions of the document.
    EXPECT_EQ(count->text(), QStringLiteral("Zaznaczone: 3 z 3"));
    EXPECT_EQ(all->text(), QStringLiteral("Odznacz wszystkie"));
    EXPECT_GE(all->minimumWidth(), 44);
    EXPECT_FALSE(empty->isVisible());
    // Entries in ascending order, "Pytanie n" from number + 1.
    auto* list = byName<QScrollArea>(&dialog, QStringLiteral("pdf-dialog-question-list"));
    ASSERT_NE(list, nullptr);
    auto* first = byName<QWidget>(list, QStringLiteral("pdf-dialog-question-2"));
    auto* last = byName<QWidget>(list, QStringLiteral("pdf-dialog-question-7"));
    ASSERT_TRUE(first && last);
    EXPECT_LT(first->y(), last->y());
    // Index 2 carries number 2, which is shown as "Pytanie 3".
    bool numbered = false;
    for (auto* label : first->findChildren<QLabel*>())
        numbered = numbered || label->text() == QStringLiteral("Pytanie 3");
    EXPECT_TRUE(numbered);

    auto* five = byName<QCheckBox>(&dialog, QStringLiteral("pdf-dialog-mark-question-5"));
    ASSERT_NE(five, nullptr);
    // Unmarking 5 hands over the whole remaining set {2, 7}, not just the change, and the total
    // stays at 3.
    five->click();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.last(), (QSet<int>{2, 7}));
    EXPECT_EQ(count->text(), QStringLiteral("Zaznaczone: 2 z 3"));
    auto* entry = byName<QWidget>(&dialog, QStringLiteral("pdf-dialog-question-5"));
    ASSERT_NE(entry, nullptr);
    // The text alone is not enough, since a hidden label could carry it. The label must also be
    // visible.
    bool markedOff = false;
    for (auto* label : entry->findChildren<QLabel*>())
        markedOff = markedOff || (label->text() == QStringLiteral("Odznaczone") && label->isVisible());
    EXPECT_TRUE(markedOff) << "an unmarked question stays listed";

    // Unmark everything, then mark all again with the button.
    byName<QCheckBox>(&dialog, QStringLiteral("pdf-dialog-mark-question-2"))->click();
    // This click lands on the entry itself and not on its checkbox, so the entry as a whole has to
    // toggle the mark. It removes 7, the last one left.
    QTest::mouseClick(byName<QWidget>(&dialog, QStringLiteral("pdf-dialog-question-7")), Qt::LeftButton);
    EXPECT_EQ(received.last(), QSet<int>());
    EXPECT_EQ(all->text(), QStringLiteral("Zaznacz wszystkie"));
    EXPECT_TRUE(empty->isVisible());
    // Marking all restores the three questions the dialog opened with, not all eight of the
    // document.
    all->click();
    EXPECT_EQ(received.last(), (QSet<int>{2, 5, 7}));
    EXPECT_EQ(count->text(), QStringLiteral("Zaznaczone: 3 z 3"));
}

TEST(ChartPdfSelectionDialog, CompactBelow360TimesTheTextScale)
{
    ChartPdfSelectionDialog dialog(documentOf(6), {0, 1, 2, 3, 4, 5}, [](const QSet<int>&) {});
    struct Case
    {
        // The limit is 360 times the scale and is exclusive: at scale 2 it is 720, so 600 is
        // compact; at scale 1, 359 is compact and 360 is not.
        double scale;
        int height;
        bool compact;
    } cases[] = {{2.0, 600, true}, {1.0, 600, false}, {1.0, 359, true}, {1.0, 360, false}};
    for (const Case& c : cases) {
        // The override is global, so it is set before the height is handed over and cleared after
        // the loop. Height 600 comes twice with different scales, so the result has to follow the
        // scale as well.
        theme::setTextScaleOverride(c.scale);
        dialog.setAvailableHeight(c.height);
        EXPECT_EQ(dialog.isCompact(), c.compact) << c.scale << " " << c.height;
        auto* list = byName<QScrollArea>(&dialog, QStringLiteral("pdf-dialog-question-list"));
        // In compact mode the question list gives up its own scroll bar.
        EXPECT_EQ(list->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff, c.compact);
    }
    theme::setTextScaleOverride(std::nullopt);
}

using Phase = ChartReportSource::Phase;

// A source driven by hand: tests write the public fields and the page reads them back through the
// overrides. Writing a field directly tells nobody; set() and retry() emit changed().
class FakeSource : public ChartReportSource
{
public:
    Phase state = Phase::loading;
    std::optional<QString> error;
    int questions = 0;
    // The default value stands for a question list that is not known yet, which the page shows as
    // an indeterminate bar.
    LoadingProgress loading;
    ExportStatus exporting;
    int retries = 0;

    Phase phase() const override { return state; }
    std::optional<QString> errorMessage() const override { return error; }
    std::optional<QString> title() const override
    {
        // The title exists only in the ready phase, so a page must cope without one while loading
        // or after a failure.
        return state == Phase::ready ? std::optional<QString>(QStringLiteral("Ankieta **wypisowa**")) : std::nullopt;
    }
    int questionCount() const override { return questions; }
    LoadingProgress progress() const override { return loading; }
    ExportStatus exportStatus() const override { return exporting; }
    // Goes back to loading with cleared progress, so the page returns to its first message. The
    // error text is left in place: the phase, not the text, decides whether an error is shown.
    void retry() override
    {
        ++retries;
        state = Phase::loading;
        loading = {};
        emit changed();
    }
    // Applies all edits first and then emits once, so listeners never see a half-made change.
    void set(std::function<void(FakeSource&)> change)
    {
        change(*this);
        emit changed();
    }
};

TEST(ChartPdfPreviewPage, ProgressFailureRetryAndTheEmptySurvey)
{
    auto source = std::make_shared<FakeSource>();
    ChartPdfPreviewPage page(QStringLiteral("T"), SummaryPeriod::quarter(2024, 2), {source, nullptr});
    EXPECT_EQ(page.body(), page.loadingProgress());
    EXPECT_EQ(page.loadingProgress()->text()->text(), QStringLiteral("Przygotowywanie listy pytań…"));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share.
    EXPECT_EQ(page.loadingProgress()->bar()->maximum(), 0) << "indeterminate";
    EXPECT_EQ(page.startLine()->text(), QStringLiteral("Początkowo: Q2 2024 • Wszystkie jednostki organizacyjne"));

    struct Step
    {
        int completed;
        double fraction;
    } steps[] = {{0, 0.0}, {4, 0.4}, {8, 0.8}, {10, 1.0}};
    for (const Step& step : steps) {
        source->set([&](FakeSource& s) { s.loading = {step.completed, 10}; });
        const QProgressBar* bar = page.loadingProgress()->bar();
        // Compares the ratio and not the raw value, so the bar may use any range: 4 of 10 must
        // give 0.4 whatever its maximum is.
        EXPECT_DOUBLE_EQ(double(bar->value()) / bar->maximum(), step.fraction);
        EXPECT_EQ(page.loadingProgress()->text()->text(),
                  QStringLiteral("Pobrano dane %1 z 10 pytań").arg(step.completed));
    }

    // Failed without an error text: the page falls back to its general message. The next step
    // supplies a text, which then replaces it.
    source->set([](FakeSource& s) { s.state = Phase::failed; });
    EXPECT_EQ(page.errorText()->text(), QStringLiteral("Nie udało się przygotować wykresów."));
    source->set([](FakeSource& s) { s.error = QStringLiteral("Brak połączenia z internetem"); });
    EXPECT_EQ(page.errorText()->text(), QStringLiteral("Brak połączenia z internetem"));
    EXPECT_EQ(page.body()->objectName(), page.errorText()->parentWidget()->objectName());
    // The retry runs synchronously through the source, so the counter, the body and the message
    // can be checked right after the click.
    page.retryButton()->click();
    EXPECT_EQ(source->retries, 1);
    EXPECT_EQ(page.body(), page.loadingProgress());
    EXPECT_EQ(page.loadingProgress()->text()->text(), QStringLiteral("Przygotowywanie listy pytań…"));

    // Needed for the isVisible() checks that follow; the earlier checks read only texts and the
    // current body.
    page.show();
    // Ready with zero questions gives the empty text. The hint is hidden there, while the starting
    // period stays in view.
    source->set([](FakeSource& s) { s.state = Phase::ready; });
    EXPECT_EQ(page.body(), page.emptyText());
    EXPECT_EQ(page.emptyText()->text(), QStringLiteral("Ta ankieta nie zawiera pytań zamkniętych do eksportu."));
    EXPECT_FALSE(page.hintLine()->isVisible());
    EXPECT_TRUE(page.startLine()->isVisible());
    // The phase does not change here. The question count alone moves the page from the empty text
    // to the editor.
    source->set([](FakeSource& s) { s.questions = 3; });
    EXPECT_EQ(page.body(), page.editor());
    EXPECT_TRUE(page.hintLine()->isVisible());
}

TEST(ChartPdfPreviewPage, CannotBeLeftWhileTheSaveRuns)
{
    auto source = std::make_shared<FakeSource>();
    // Set directly, without a signal, because the page is not built yet and reads the state when
    // it is.
    source->state = ChartReportSource::Phase::ready;
    source->questions = 2;
    router::RouterConfig config;
    config.initialLocation = QStringLiteral("/summary");
    config.routes.push_back(router::Route{
        "/summary", "summary", [](const router::RouteState&) { return new QLabel(QStringLiteral("summary")); },
        nullptr});
    config.routes.push_back(router::Route{
        "/report", "report",
        [source](const router::RouteState&) {
            return new ChartPdfPreviewPage(QStringLiteral("T"), SummaryPeriod::whole(), {source, nullptr});
        },
        nullptr});
    router::Router r(std::move(config));
    r.resize(1000, 700);
    r.show();
    r.push(QStringLiteral("/report"));
    auto* page = qobject_cast<ChartPdfPreviewPage*>(r.currentPage());
    ASSERT_NE(page, nullptr);
    // A running export blocks all ways out tried below: the back button, the router's pop, Escape
    // and navigation by name.
    source->set([](FakeSource& s) { s.exporting = {true, QStringLiteral("Zapisywanie PDF…")}; });
    EXPECT_FALSE(page->backButton()->isEnabled());
    EXPECT_TRUE(page->exportBar()->isVisible());
    EXPECT_EQ(page->exportMessage()->text(), QStringLiteral("Zapisywanie PDF…"));
    EXPECT_FALSE(r.pop());
    QTest::keyClick(page, Qt::Key_Escape);
    r.goNamed(QStringLiteral("summary"));
    // The same page object must still be current, so it was neither left nor rebuilt.
    EXPECT_EQ(r.currentPage(), page);

    // The default status means no export is running. It lifts the block, and back works again
    // without a rebuild.
    source->set([](FakeSource& s) { s.exporting = {}; });
    EXPECT_FALSE(page->exportBar()->isVisible());
    page->backButton()->click();
    EXPECT_EQ(r.location(), QStringLiteral("/summary"));

    // Reached alone (nothing to pop), back goes to the dashboard by name.
    r.go(QStringLiteral("/report"));
    qobject_cast<ChartPdfPreviewPage*>(r.currentPage())->backButton()->click();
    EXPECT_EQ(r.location(), QStringLiteral("/summary"));
}

TEST(ChartPdfSelectedPreviews, FourCardsOrThreeAndTheRemainingTile)
{
    struct Case
    {
        // Up to four marked questions all get a card. From five on there are three cards and a
        // tile for the rest: 5 - 3 = 2 and 8 - 3 = 5. Polish needs a different plural for 2 and
        // for 5, hence the two wordings.
        int marked;
        int cards;
        std::optional<int> remaining;
        const char* words;
    } cases[] = {{4, 4, std::nullopt, ""}, {5, 3, 2, "pozostałe pytania"}, {8, 3, 5, "pozostałych pytań"}};
    for (const Case& c : cases) {
        // Filled in descending order with even indices, for example 6, 4, 2, 0 for four, so the
        // test shows that the cards are sorted and that indices differ from positions.
        QList<int> marked;
        for (int i = c.marked - 1; i >= 0; --i)
            marked << i * 2;
        QList<int> opened;
        int remainingCalls = 0;
        ChartPdfSelectedPreviews previews(
            documentOf(20), marked, [&](int i) { opened << i; }, [&] { ++remainingCalls; }, true,
            [](const ReportSnapshot&, int) { return new QWidget; });
        previews.resize(800, 600);
        previews.show();
        EXPECT_EQ(previews.cards().size(), c.cards) << c.marked;
        EXPECT_EQ(previews.cards().first(), 0) << "ascending";
        EXPECT_EQ(previews.remainingCount(), c.remaining) << c.marked;
        auto* tile = previews.findChild<QPushButton*>(QStringLiteral("pdf-preview-remaining"));
        EXPECT_EQ(tile != nullptr, c.remaining.has_value());
        // With four marked questions there is no tile, and so no count, words or footer to check.
        if (tile != nullptr) {
            EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("count"))->text(),
                      QStringLiteral("%1+").arg(*c.remaining));
            EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("words"))->text(), QString::fromUtf8(c.words));
            EXPECT_EQ(previews.findChild<QLabel*>(QStringLiteral("footer"))->text(),
                      QStringLiteral("Pokazano 3 z %1 pytań. Pozostałe znajdziesz pod kafelkiem „%2+”.")
                          .arg(c.marked)
                          .arg(*c.remaining));
            tile->click();
            EXPECT_EQ(remainingCalls, 1);
        }
        EXPECT_EQ(previews.findChild<QLabel*>(QStringLiteral("title"))->text(),
                  QStringLiteral("Podgląd zaznaczonych pytań · %1").arg(c.marked));
        // Question 2 is the second card in each case, so its button exists whether three or four
        // cards are shown.
        auto* enlarge = previews.findChild<QAbstractButton*>(QStringLiteral("pdf-enlarge-question-2"));
        ASSERT_NE(enlarge, nullptr);
        enlarge->click();
        // The callback gets the question's index in the document, 2, and not the card's position,
        // 1.
        EXPECT_EQ(opened, QList<int>{2});
    }

    // Locked: neither the enlarge buttons nor the tile act.
    ChartPdfSelectedPreviews locked(
        documentOf(20), {0, 1, 2, 3, 4}, [](int) { FAIL(); }, [] { FAIL(); }, false, {});
    EXPECT_FALSE(locked.findChild<QAbstractButton*>(QStringLiteral("pdf-enlarge-question-0"))->isEnabled());
    EXPECT_FALSE(locked.findChild<QPushButton*>(QStringLiteral("pdf-preview-remaining"))->isEnabled());
}

TEST(ChartPdfSelectedPreviews, GridColumnsAndRowHeights)
{
    // Two rows share the height after one gap of 14: (400 - 14) / 2 = 193. Width 360 is the
    // smallest that still gives two columns at scale 1.
    EXPECT_EQ(previewGrid(4, 360, 400, 1.0), (PreviewGrid{2, 2, 400, 193}));
    EXPECT_EQ(previewGrid(4, 359, 400, 1.0).columns, 1);
    // The width would allow two columns, but the large text forces one.
    EXPECT_EQ(previewGrid(4, 800, 400, 1.6).columns, 1);
    const PreviewGrid tall = previewGrid(4, 300, 400, 1.0); // one column: 4 × 180 + 3 × 14 > 400, so it scrolls
    EXPECT_EQ(tall.height, 4 * 180 + 3 * 14);
    EXPECT_EQ(tall.rowHeight, 180);
    // The smallest row height grows with the text: 180 × 2 = 360, even though only 100 is
    // available.
    EXPECT_EQ(previewGrid(3, 800, 100, 2.0).rowHeight, 360);
}

TEST(ChartPdfReportPreview, ZoomsInQuarterStepsAboutTheCentreBetweenOneAndFour)
{
    // The page index counts from 0, so index 1 is titled as page 2 of 3.
    ChartPdfReportPreview preview(documentOf(3), 1,
                                  [](const ReportSnapshot&, int) { return new QLabel(QStringLiteral("strona")); });
    preview.resize(800, 600);
    preview.show();
    EXPECT_EQ(preview.titleLabel()->text(), QStringLiteral("Podgląd PDF · Strona 2 z 3"));
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("100%"));
    EXPECT_FALSE(preview.zoomOutButton()->isEnabled());
    // Four steps of 25 points take 100 % to 200 %.
    for (int i = 0; i < 4; ++i)
        preview.zoomInButton()->click();
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("200%"));
    // The viewport's centre stays in place.
    const QWidget* viewer = preview.findChild<QWidget*>(QStringLiteral("pdf-preview-viewer"));
    ASSERT_NE(viewer, nullptr);
    const QPointF centre(viewer->width() / 2.0, viewer->height() / 2.0);
    EXPECT_EQ(preview.transformation().map(centre), centre);
    // From 200 % ten steps would reach 450 %, so the zoom has to stop at the upper limit.
    for (int i = 0; i < 10; ++i)
        preview.zoomBy(0.25); // past 400 %
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("400%"));
    EXPECT_FALSE(preview.zoomInButton()->isEnabled());
    EXPECT_TRUE(preview.zoomOutButton()->isEnabled());
    preview.fitButton()->click();
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("100%"));
    // Fitting must reset the offset as well as the scale; a leftover shift would show here even at
    // 100 %.
    EXPECT_TRUE(preview.transformation().isIdentity());
}

TEST(ChartPdfSelectedPreviews, ATooLowCardScrollsItsContentAtAFixedHeight)
{
    struct Case
    {
        // The limit is 260 times the scale and is exclusive: 260 at scale 1 and 520 at scale 2.
        double scale;
        int height;
        bool fixed;
    } cases[] = {{1.0, 259, true}, {1.0, 260, false}, {2.0, 519, true}, {2.0, 520, false}};
    for (const Case& c : cases) {
        // Set before the widget is built, so that construction and layout both use this scale.
        theme::setTextScaleOverride(c.scale);
        ChartPdfSelectedPreviews previews(
            documentOf(6), {0, 1, 2}, [](int) {}, [] {}, true, [](const ReportSnapshot&, int) { return new QWidget; });
        previews.resize(800, c.height);
        previews.show();
        EXPECT_EQ(previews.isContentFixed(), c.fixed) << c.scale << " " << c.height;
        auto* body = previews.findChild<QWidget*>(QStringLiteral("pdf-selected-previews-body"));
        ASSERT_NE(body, nullptr);
        // When fixed, the body is 420 times the scale, for example 840 at scale 2 in a view 519
        // high, so it scrolls. Otherwise it has to fit the view.
        if (c.fixed)
            EXPECT_EQ(body->height(), int(420 * c.scale)) << c.scale;
        else
            EXPECT_LE(body->height(), c.height) << c.scale;
        // The grid is laid out in what the content leaves it, two columns at this width and scale.
        EXPECT_EQ(previews.grid().columns, c.scale <= 1.5 ? 2 : 1);
    }
    theme::setTextScaleOverride(std::nullopt);
}

TEST(ChartPdfReportPreview, ZoomControlsGoUnderTheTitleWhenNarrowOrTheTextIsLarge)
{
    struct Case
    {
        // Beside the title needs both a width of at least 600 and a scale of at most 18 / 14,
        // about 1.286. The last two rows keep the width and vary only the scale.
        int width;
        double scale;
        bool beside;
    } cases[] = {{600, 1.0, true}, {599, 1.0, false}, {800, 18.0 / 14, true}, {800, 18.2 / 14, false}};
    for (const Case& c : cases) {
        theme::setTextScaleOverride(c.scale);
        ChartPdfReportPreview preview(documentOf(2), 0, {});
        preview.resize(c.width, 500);
        preview.show();
        EXPECT_EQ(preview.controlsBesideTitle(), c.beside) << c.width << " " << c.scale;
    }
    theme::setTextScaleOverride(std::nullopt);
}

TEST(ChartPdfReportPreview, PinchesZoomInQuarterStepsBetweenOneAndFour)
{
    ChartPdfReportPreview preview(documentOf(3), 0,
                                  [](const ReportSnapshot&, int) { return new QLabel(QStringLiteral("strona")); });
    preview.resize(800, 600);
    preview.show();
    auto* viewer = preview.findChild<QWidget*>(QStringLiteral("pdf-preview-viewer"));
    ASSERT_NE(viewer, nullptr);
    // Away from the viewer's centre on purpose: zooming about the centre instead of the fingers
    // would move this point and fail the checks.
    const QPointF focal(200, 150);
    // Sends the event straight to the viewer and returns once it is handled, so the label can be
    // read at once. For a zoom, value is the increment: 0.1 means a factor of 1.1.
    auto native = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, focal, focal,
                                  viewer->mapToGlobal(focal), value, QPointF());
        QApplication::sendEvent(viewer, &event);
    };
    // A touchpad pinch: the steps of one gesture multiply; the zoom snaps to quarters about the fingers.
    native(Qt::BeginNativeGesture, 0);
    native(Qt::ZoomNativeGesture, 0.1); // 1.1: still 100 %
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("100%"));
    // 1.1 × 1.25 = 1.375, which rounds up to 150 %. Had the step started from the snapped 100 %,
    // the result would be 125 %.
    native(Qt::ZoomNativeGesture, 0.25); // 1.375
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("150%"));
    EXPECT_EQ(preview.transformation().map(focal), focal) << "the point under the fingers stays";
    // 1.375 × 2.5 = 3.4375, nearest to 350 %. Going on from the snapped 150 % would give 375 %, so
    // the unrounded product has to be carried through the gesture.
    native(Qt::ZoomNativeGesture, 1.5); // 3.4375
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("350%"));
    native(Qt::ZoomNativeGesture, 1.0); // past 4
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("400%"));
    EXPECT_FALSE(preview.zoomInButton()->isEnabled());
    native(Qt::EndNativeGesture, 0);

    // A touch pinch: its total factor counts from the zoom where it began, down to 100 % at most.
    QPinchGesture pinch;
    // A pinch gesture holds its centre in global coordinates, so the focal point is mapped out of
    // the viewer first.
    pinch.setCenterPoint(viewer->mapToGlobal(focal));
    auto touch = [&](double total) {
        pinch.setTotalScaleFactor(total);
        QGestureEvent event({&pinch});
        QApplication::sendEvent(viewer, &event);
    };
    // The touch starts from the 400 % left by the touchpad: 4 × 0.5 = 2.
    touch(0.5);
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("200%"));
    EXPECT_EQ(preview.transformation().map(focal), focal);
    // The total is again measured from 400 %: 4 × 0.1 = 0.4, which is raised to the lower limit of
    // 100 %.
    touch(0.1);
    EXPECT_EQ(preview.percentLabel()->text(), QStringLiteral("100%"));
    EXPECT_FALSE(preview.zoomOutButton()->isEnabled());
}

TEST(ChartPdfEditorPanels, InspectorDensityAndTypeRows)
{
    struct Case
    {
        // No value means the height is unknown. The density is then compact whatever the text
        // size, as the last two rows show with 14 and 30.
        std::optional<double> height;
        double text;
        // Heights 720 and 520 are the lowest for roomy and compact at text size 14. Larger text
        // lowers the density even in a tall panel: at 900, size 15.5 gives compact and 18.5 gives
        // tight.
        InspectorDensity density;
    } cases[] = {
        {720, 14, InspectorDensity::roomy},
        {719, 14, InspectorDensity::compact},
        {520, 14, InspectorDensity::compact},
        {519, 14, InspectorDensity::tight},
        {900, 15.5, InspectorDensity::compact},
        {900, 18.5, InspectorDensity::tight},
        {std::nullopt, 14, InspectorDensity::compact},
        {std::nullopt, 30, InspectorDensity::compact},
    };
    // The -1 appears only in the failure message, in place of an unknown height.
    for (const Case& c : cases)
        EXPECT_EQ(inspectorDensity(c.height, c.text), c.density) << c.height.value_or(-1) << " " << c.text;
    EXPECT_EQ(typeChoiceOrder(), (QList<ReportChartType>{ReportChartType::pie, ReportChartType::bar,
                                                         ReportChartType::pieAndBar, ReportChartType::table}));
    EXPECT_EQ(typeChoiceTooltip(ReportChartType::pieAndBar), QStringLiteral("Dwa wykresy na jednej stronie."));
}

TEST(ChartPdfScreensWiring, TheEditorSeesTheDocumentAsItIs)
{
    const ChartPdfQuestionFilter quarter(QDate(2024, 4, 1), QDate(2024, 6, 30), QStringLiteral("Q2 2024"),
                                         {results::Jos{QStringLiteral("a"), QStringLiteral("Kardiologia")}});
    // The first question has a filter of its own and the second a default one, so the labels and
    // the filter identities have something to differ by.
    ChartPdfQuestion first{QStringLiteral("q1"), 0, QStringLiteral("Jak?"), {}, ChartPdfType::pieAndBar, quarter};
    ChartPdfQuestion second{QStringLiteral("q2"), 1, QStringLiteral("Czy?"), {}, ChartPdfType::table, {}};
    const ChartPdfDocument document(QStringLiteral("Ankieta wypisowa"), QStringLiteral("AW1"),
                                    QStringLiteral("Q2 2024"), {first, second});
    // Only its address matters: the snapshot carries the pointer through unchanged, and the value
    // is never read here.
    int token = 0;
    const ReportSnapshot snapshot = snapshotOf(document, &token);
    ASSERT_EQ(snapshot.questions.size(), 2);
    EXPECT_EQ(snapshot.token, &token);
    EXPECT_EQ(snapshot.title, QStringLiteral("Ankieta wypisowa"));
    EXPECT_EQ(snapshot.questions[0].chartType, ReportChartType::pieAndBar);
    EXPECT_EQ(snapshot.questions[0].filter.periodLabel, QStringLiteral("Q2 2024"));
    EXPECT_EQ(snapshot.questions[0].filter.units.size(), 1);
    EXPECT_EQ(snapshot.questions[1].filter.periodLabel, QStringLiteral("Cały okres"));
    EXPECT_NE(snapshot.questions[0].filterIdentity, snapshot.questions[1].filterIdentity);

    // The document is const, so the type change yields a new one. Its first filter must still
    // compare as the same one.
    const ReportSnapshot retyped = snapshotOf(document.withQuestionType(0, ChartPdfType::bar), &token);
    EXPECT_EQ(retyped.questions[0].filterIdentity, snapshot.questions[0].filterIdentity)
        << "a type change keeps the filter";

    // Back to the model: the label is kept or made from the dates.
    ReportFilter edited{QDate(2024, 5, 1), std::nullopt, QStringLiteral("maj"), {}};
    EXPECT_EQ(toChartPdfFilter(edited, true).periodLabel(), QStringLiteral("maj"));
    EXPECT_EQ(toChartPdfFilter(edited, false).periodLabel(), QStringLiteral("Od 01.05.2024"));
    // Converting to the model's type and back must return the same value for each type on offer.
    for (ReportChartType type : typeChoiceOrder())
        EXPECT_EQ(toReportChartType(toChartPdfType(type)), type);
}

TEST(ChartPdfEditor, ThePreviewDrawsTheReportPageWithItsSidebar)
{
    const ChartPdfQuestionFilter whole;
    QList<results::AnswerMarkCount> counts{{QStringLiteral("a1"), QStringLiteral("Tak"), 12},
                                           {QStringLiteral("a2"), QStringLiteral("Nie"), 5}};
    ChartPdfQuestion question{
        QStringLiteral("q1"), 0,    QStringLiteral("Czy poleciłby Pan/Pani nasz szpital?"), counts,
        ChartPdfType::bar,    whole};
    const ChartPdfDocument document(QStringLiteral("Ankieta wypisowa"), QStringLiteral("AW1"),
                                    QStringLiteral("Cały okres"),
                                    {question, question.withChartType(ChartPdfType::pie)});
    int token = 0;
    ChartPdfEditorServices services;
    // Captures the local document and token by reference. The editor is declared after them and so
    // is destroyed before them.
    services.actions.document = [&] { return std::optional<ReportSnapshot>(snapshotOf(document, &token)); };
    // Draws the real report page from the document itself; of the arguments only the index is
    // used.
    services.pageView = [&](const ReportSnapshot&, int index) { return new ChartPdfReportPage(document, index); };
    // The application's look, as users see it (and as the screenshot shows it).
    theme::registerInterfaceFonts();
    // Applies to the whole application object and is not undone at the end of the test.
    theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), services);
    editor.resize(1280, 720);
    editor.show();
    // Lets queued layout and paint work finish, so the render below shows the settled screen.
    QCoreApplication::processEvents();
    QImage shot(editor.size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents, so parts the editor does not paint would otherwise hold
    // random pixels.
    shot.fill(Qt::white);
    editor.render(&shot);
    // QImage::save does not create folders, so the directory has to exist first.
    QDir().mkpath(QStringLiteral(VESKAR_SCREENSHOT_DIR));
    shot.save(QStringLiteral(VESKAR_SCREENSHOT_DIR "/chart-report-editor.png")); // for people, not asserted
    // The preview sits between the question list and the settings panel.
    auto* viewer = editor.findChild<QWidget*>(QStringLiteral("pdf-preview-viewer"));
    ASSERT_NE(viewer, nullptr);
    // The viewer's rectangle in the editor's coordinates, which are also the pixel coordinates of
    // the picture.
    const QRect area(viewer->mapTo(&editor, QPoint()), viewer->size());
    int sidebar = 0;
    // Takes every second pixel in both directions, a quarter of the area, so 200 hits stand for
    // roughly 800 pixels.
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            // Each channel may be off by 3, for example red from 0x11 to 0x17, so slight colour
            // differences in drawing do not matter.
            if (std::abs(c.red() - 0x14) <= 3 && std::abs(c.green() - 0x2E) <= 3 && std::abs(c.blue() - 0x3E) <= 3)
                ++sidebar;
        }
    }
    EXPECT_GT(sidebar, 200) << "the page's dark sidebar shows in the preview";
}

} // namespace
