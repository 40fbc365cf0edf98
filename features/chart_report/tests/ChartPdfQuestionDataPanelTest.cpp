// The question data panel: strict dates, headings, the two modes and the blocking flag.

#include "features/chart_report/presentation/ChartPdfQuestionDataPanel.h"

#include "shared/theme/TextScale.h"

#include "veskar/async/BlockingWait.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::chartreport;
using Section = ChartPdfQuestionDataPanel::Section;

namespace {

// Checks the free functions behind the panel first, then drives a live widget through the Panel
// harness, which answers the panel's service callbacks and records what they receive. A test opens
// a section, types into its fields, emits textEdited by hand because setText does not, then waits
// for apply and reads the recorded lists. With no marked questions an applied filter arrives in
// changes; with two marked ones the drafts arrive in dateDrafts. The blocking list shows whether a
// draft is still unusable or not yet applied.
TEST(ChartPdfQuestionDataPanel, ParsesOnlyRealDatesInTheExactShape)
{
    // A date of nullopt means the text must be refused. 31.02.2024 has the right shape but no such
    // day, while 1.02.2024 is a real day in the wrong shape, so both checks are needed.
    struct Case
    {
        const char* text;
        std::optional<QDate> date;
    } cases[] = {
        {"29.02.2024", QDate(2024, 2, 29)},
        {" 01.12.2023 ", QDate(2023, 12, 1)},
        {"31.02.2024", std::nullopt},
        {"30.02.2024", std::nullopt},
        {"29.02.2023", std::nullopt},
        {"1.02.2024", std::nullopt},
        {"01.2.2024", std::nullopt},
        {"01.02.24", std::nullopt},
        {"01-02-2024", std::nullopt},
        {"01.13.2024", std::nullopt},
        {"01.02.2024\n", QDate(2024, 2, 1)}, // trimmed first
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseStrictDate(QString::fromUtf8(c.text)), c.date) << c.text;
    // These are decimal digits to Unicode, so a digit test that is not limited to 0-9 would let
    // them through.
    EXPECT_EQ(parseStrictDate(QStringLiteral("٠١.٠٢.٢٠٢٤")), std::nullopt) << "digits of another script";

    // A date inside 1900 to 2100 leaves the default range alone. An earlier one pulls the start
    // back to 1 January of its own year, so 1850-05-01 gives 1850-01-01 and stays reachable in the
    // picker.
    const auto [first, last] = ChartPdfQuestionDataPanel::pickerRange(QDate(2026, 12, 17));
    EXPECT_EQ(first, QDate(1900, 1, 1));
    EXPECT_EQ(last, QDate(2100, 12, 31));
    EXPECT_EQ(ChartPdfQuestionDataPanel::pickerRange(QDate(1850, 5, 1)).first, QDate(1850, 1, 1));
}

ReportSnapshot document()
{
    ReportSnapshot doc;
    // The address of a static stays valid after the return and is the same for every snapshot
    // built here.
    static int token = 0;
    doc.token = &token;
    for (int i = 0; i < 3; ++i) {
        ReportQuestion q;
        q.questionUid = QStringLiteral("q%1").arg(i);
        // Kept apart from the index so that mixing the two up shows. Headings print number + 1, so
        // index 1 has number 5 and reads "Dane pytania 6".
        q.number = i + 4;
        q.filter.start = QDate(2024, 4, 1);
        q.filter.endInclusive = QDate(2024, 6, 30);
        q.filter.periodLabel = QStringLiteral("Q2 2024");
        doc.questions.append(q);
    }
    return doc;
}

TEST(ChartPdfQuestionDataPanel, HeadingsAndSummaries)
{
    const ReportSnapshot doc = document();
    EXPECT_EQ(dataPanelHeading(doc, 1, {}), QStringLiteral("Dane pytania 6"));
    // A single marked question wins over the current index: index 2 has number 6 and is shown as
    // 7. Two marked ones drop the number altogether.
    EXPECT_EQ(dataPanelHeading(doc, 0, {2}), QStringLiteral("Dane pytania 7"));
    EXPECT_EQ(dataPanelHeading(doc, 0, {2, 0}), QStringLiteral("Dane zaznaczonych pytań"));
    EXPECT_EQ(unitsSummary({}), QStringLiteral("Wszystkie jednostki"));
    EXPECT_EQ(unitsSummary({{QStringLiteral("a"), QStringLiteral("Kardiologia")}}), QStringLiteral("Kardiologia"));
    // Empty names show that two or more units are summed up by their count, whereas one unit is
    // shown by its name.
    EXPECT_EQ(unitsSummary({{QStringLiteral("a"), {}}, {QStringLiteral("b"), {}}}),
              QStringLiteral("Wybrane jednostki: 2"));
    EXPECT_EQ(periodLabelOf(std::nullopt, std::nullopt), QStringLiteral("Cały okres"));
    EXPECT_EQ(periodLabelOf(QDate(2024, 1, 5), std::nullopt), QStringLiteral("Od 05.01.2024"));
    EXPECT_EQ(periodLabelOf(std::nullopt, QDate(2024, 1, 5)), QStringLiteral("Do 05.01.2024"));
    EXPECT_EQ(periodLabelOf(QDate(2024, 1, 5), QDate(2024, 2, 1)), QStringLiteral("05.01.2024 – 01.02.2024"));
}

// Harness around one visible panel. The callbacks capture this, so a Panel must stay where it was
// built. The widget is declared last and therefore destroyed first, while the lists its callbacks
// write to still exist.
struct Panel
{
    QList<std::pair<int, ReportFilter>> changes;
    QList<bool> blocking;
    QList<std::optional<ReportFilter>> dateDrafts;
    QList<std::optional<QList<ReportUnit>>> unitDrafts;
    UnitOptions options{false, false, {{QStringLiteral("a"), QStringLiteral("Kardiologia")}}};
    int reloads = 0;
    std::unique_ptr<ChartPdfQuestionDataPanel> panel;

    explicit Panel(QList<int> marked = {})
    {
        DataPanelInputs in;
        in.document = document();
        // The first question uses a unit that options does not list, so its name can come only
        // from the filter itself.
        in.document.questions[0].filter.units = {{QStringLiteral("gone"), QStringLiteral("Oddział zamknięty")}};
        in.questionIndex = 0;
        in.selectedQuestions = marked;
        DataPanelServices s;
        // Accepts each change at once, without suspending. The parameters are taken by value so
        // that they live in the coroutine frame.
        s.changeQuestionFilter = [this](int i, ReportFilter f) -> QCoro::Task<bool> {
            changes.append({i, f});
            co_return true;
        };
        s.onDraftStateChanged = [this](bool b) { blocking << b; };
        s.onDatesDraftChanged = [this](std::optional<ReportFilter> f) { dateDrafts << f; };
        s.onUnitsDraftChanged = [this](std::optional<QList<ReportUnit>> u) { unitDrafts << u; };
        // Reads options at the time of the call, so a test can replace them after the panel is
        // built.
        s.unitOptions = [this] { return options; };
        s.reloadUnitOptions = [this] { ++reloads; };
        panel = std::make_unique<ChartPdfQuestionDataPanel>(in, s);
        panel->resize(400, 600);
        panel->show();
    }
    template<typename T>
    T* find(const QString& name) const
    {
        // Gives null when no child of that type has the name.
        return panel->findChild<T*>(name);
    }
};

// The steps build on each other: two refused applies record nothing, the third sends the quarter,
// and the fourth, after the section is reopened, sends the whole period.
TEST(ChartPdfQuestionDataPanel, SingleModeDatesRejectBadInputThenApplyWithTheirLabel)
{
    Panel p;
    EXPECT_EQ(p.panel->heading()->text(), QStringLiteral("Dane pytania 5"));
    EXPECT_EQ(p.panel->datesValue()->text(), QStringLiteral("Q2 2024"));
    p.panel->toggleSection(Section::dates);
    EXPECT_EQ(p.panel->startField()->text(), QStringLiteral("01.04.2024"));
    EXPECT_FALSE(p.blocking.last());

    p.panel->startField()->setText(QStringLiteral("31.02.2024"));
    emit p.panel->startField()->textEdited(p.panel->startField()->text());
    EXPECT_TRUE(p.blocking.last()) << "typed but not applied";
    async::blockingWait(p.panel->apply(Section::dates));
    EXPECT_TRUE(p.changes.isEmpty());
    EXPECT_EQ(p.panel->startError()->text(), QStringLiteral("Podaj poprawną datę: dd.mm.rrrr"));

    // Each date is valid by itself; only their order is wrong, and the message goes to the end
    // field. No textEdited is emitted here, so apply has to work from the new field contents.
    p.panel->startField()->setText(QStringLiteral("01.05.2024"));
    p.panel->endField()->setText(QStringLiteral("30.04.2024"));
    async::blockingWait(p.panel->apply(Section::dates));
    EXPECT_TRUE(p.changes.isEmpty());
    EXPECT_EQ(p.panel->endError()->text(), QStringLiteral("Data końcowa nie może być wcześniejsza niż początkowa."));

    // The same days keep the quarter's label; both empty give the whole period.
    p.panel->startField()->setText(QStringLiteral("01.04.2024"));
    p.panel->endField()->setText(QStringLiteral("30.06.2024"));
    async::blockingWait(p.panel->apply(Section::dates));
    ASSERT_EQ(p.changes.size(), 1);
    EXPECT_EQ(p.changes[0].second.periodLabel, QStringLiteral("Q2 2024"));
    // A successful apply closes the section, which is why the next toggle opens it again.
    EXPECT_FALSE(p.panel->isOpen(Section::dates));
    p.panel->toggleSection(Section::dates);
    p.find<QPushButton>(QStringLiteral("pdf-filter-whole"))->click();
    async::blockingWait(p.panel->apply(Section::dates));
    ASSERT_EQ(p.changes.size(), 2);
    EXPECT_FALSE(p.changes[1].second.start.has_value());
    EXPECT_FALSE(p.changes[1].second.endInclusive.has_value());
    EXPECT_EQ(p.changes[1].second.periodLabel, QStringLiteral("Cały okres"));
    EXPECT_EQ(p.changes[1].second.units.size(), 1) << "the units stay";
}

// An empty unit list means all units, so unticking the last box must not pass for that choice: it
// blocks until a unit or "all units" is picked.
TEST(ChartPdfQuestionDataPanel, UnitsKeepUnlistedOnesAndBlockWithoutAChoice)
{
    Panel p;
    EXPECT_EQ(p.panel->unitsValue()->text(), QStringLiteral("Oddział zamknięty"));
    p.panel->toggleSection(Section::units);
    auto* gone = p.find<QCheckBox>(QStringLiteral("pdf-filter-unit-gone"));
    auto* listed = p.find<QCheckBox>(QStringLiteral("pdf-filter-unit-a"));
    ASSERT_TRUE(gone && listed) << "a unit the backend no longer lists stays visible";
    EXPECT_TRUE(gone->isChecked());
    gone->click();
    EXPECT_TRUE(p.blocking.last());
    auto* apply = p.find<QPushButton>(QStringLiteral("pdf-filter-apply"));
    EXPECT_FALSE(apply->isEnabled());
    // The boxes are looked up again by name after a click, so the test does not depend on earlier
    // pointers still being valid.
    p.find<QCheckBox>(QStringLiteral("pdf-filter-unit-a"))->click();
    p.find<QCheckBox>(QStringLiteral("pdf-filter-all-units"))->click();
    EXPECT_FALSE(p.find<QCheckBox>(QStringLiteral("pdf-filter-unit-a"))->isChecked()) << "all units clears the ticks";
    async::blockingWait(p.panel->apply(Section::units));
    ASSERT_EQ(p.changes.size(), 1);
    EXPECT_TRUE(p.changes[0].second.units.isEmpty());
    EXPECT_EQ(p.changes[0].second.periodLabel, QStringLiteral("Q2 2024"));
}

TEST(ChartPdfQuestionDataPanel, GroupModeHandsDraftsOver)
{
    Panel p({0, 2});
    EXPECT_EQ(p.panel->heading()->text(), QStringLiteral("Dane zaznaczonych pytań"));
    p.panel->toggleSection(Section::dates);
    for (auto* button : p.panel->findChildren<QPushButton*>(QStringLiteral("pdf-filter-apply")))
        EXPECT_FALSE(button->isVisible()) << "no own apply in group mode";
    // One-digit day and month fail the strict shape, so the draft is handed over as nullopt and
    // the panel blocks.
    p.panel->startField()->setText(QStringLiteral("1.1.2024"));
    emit p.panel->startField()->textEdited(p.panel->startField()->text());
    ASSERT_FALSE(p.dateDrafts.isEmpty());
    EXPECT_FALSE(p.dateDrafts.last().has_value());
    EXPECT_TRUE(p.blocking.last());
    p.panel->startField()->setText(QStringLiteral("01.01.2024"));
    emit p.panel->startField()->textEdited(p.panel->startField()->text());
    ASSERT_TRUE(p.dateDrafts.last().has_value());
    EXPECT_EQ(p.dateDrafts.last()->start, QDate(2024, 1, 1));
    // The untouched end day joins the new start. The pair no longer matches the quarter, so the
    // label is built from the two days.
    EXPECT_EQ(p.dateDrafts.last()->periodLabel, QStringLiteral("01.01.2024 – 30.06.2024"));
    EXPECT_FALSE(p.blocking.last());
}

// At scale 1.0 the limit is 280 pixels. A width limit that merely grew with the text would be 280
// * 1.2 = 336 at scale 1.2, yet 400 must stack there, so the scale counts in its own right.
TEST(ChartPdfQuestionDataPanel, DateFieldsSideBySideOrStacked)
{
    Panel p;
    struct Case
    {
        int width;
        double scale;
        bool side;
    } cases[] = {{400, 1.0, true}, {280, 1.0, true}, {279, 1.0, false}, {400, 1.14, true}, {400, 1.2, false}};
    for (const Case& c : cases) {
        theme::setTextScaleOverride(c.scale);
        // Resizing to the same size sends no resize event, so the width is first moved by one
        // pixel to force a new layout under the new scale.
        p.panel->resize(c.width + 1, 600);
        p.panel->resize(c.width, 600);
        EXPECT_EQ(p.panel->datesSideBySide(), c.side) << c.width << " " << c.scale;
    }
    // The override outlives the panel and would otherwise reach later tests in the same process.
    theme::setTextScaleOverride(std::nullopt);
}

} // namespace

TEST(ChartPdfQuestionDataPanel, ReloadingFailedUnitsWaitsWhileThePanelIsLocked)
{
    Panel p;
    // The second flag together with an empty list stands for a failed load, the state that offers
    // the reload button.
    p.options = UnitOptions{false, true, {}};
    p.panel->toggleSection(Section::units);
    p.panel->refreshUnits();
    auto* reload = p.find<QPushButton>(QStringLiteral("pdf-units-reload"));
    ASSERT_NE(reload, nullptr);
    EXPECT_TRUE(reload->isVisibleTo(p.panel.get()));
    EXPECT_TRUE(reload->isEnabled());
    reload->click();
    EXPECT_EQ(p.reloads, 1);
    // Each row sets one reason by itself, so a lock that looked at only one of the three flags
    // would fail on another row.
    const struct
    {
        const char* name;
        bool enabled, updating, exportBusy;
    } locks[] = {{"locked by a shared apply", false, false, false},
                 {"the question is refetched", true, true, false},
                 {"a save runs", true, false, true}};
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.name);
        DataPanelInputs in = p.panel->inputs();
        in.enabled = lock.enabled;
        in.updating = lock.updating;
        in.exportBusy = lock.exportBusy;
        p.panel->setInputs(in);
        EXPECT_FALSE(reload->isEnabled());
        // A click on a disabled button has no effect, so the count stays at 1. The pointer was
        // fetched before setInputs, so the panel must keep the same button.
        reload->click();
        EXPECT_EQ(p.reloads, 1);
    }
}
