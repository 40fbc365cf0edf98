// The chart report editor widget over a fake report: arrangement, lock, next and the save dialog.

#include "features/chart_report/presentation/ChartPdfEditor.h"
#include "features/chart_report/presentation/ChartPdfEditorPanels.h"

#include "veskar/async/BlockingWait.h"

#include "shared/theme/TextScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::chartreport;
using results::SummaryPeriod;

namespace {

// Stands in for the report behind the editor. The services capture its address, so a test declares
// it before the editor and it outlives the widget. It sends no signal: after changing a field, a
// test calls refresh() to make the editor read it.
struct Report
{
    int token = 1;
    ReportSnapshot doc;
    bool busy = false;
    bool refetch = false;
    // The questions flagged as being refetched. It is separate from refetch, so a test that uses
    // both must keep them in step.
    QSet<int> updating;
    int exports = 0;

    explicit Report(int count)
    {
        doc.token = &token;
        for (int i = 0; i < count; ++i) {
            ReportQuestion q;
            q.questionUid = QStringLiteral("q%1").arg(i);
            q.number = i;
            q.content = QStringLiteral("Pytanie o **coś** %1").arg(i);
            q.filter.periodLabel = QStringLiteral("Cały okres");
            doc.questions.append(q);
        }
    }

    // Chart types are the one shared change wired here. applySelectedSettings is not set, so a
    // test that applies dates or units has to supply it first. The question about pending changes
    // is left to the editor's own dialog.
    ChartPdfEditorServices services()
    {
        ChartPdfEditorServices s;
        s.actions.document = [this] { return std::optional<ReportSnapshot>(doc); };
        s.actions.exportBusy = [this] { return busy; };
        s.actions.refetching = [this] { return refetch; };
        s.actions.changeChartType = [this](int i, ReportChartType t) { doc.questions[i].chartType = t; };
        s.actions.changeSelectedChartTypes = [this](const QSet<int>& set, ReportChartType t) {
            for (int i : set)
                doc.questions[i].chartType = t;
        };
        s.actions.restoreChartTypes = [this](const QMap<int, ReportChartType>& m) {
            for (auto it = m.begin(); it != m.end(); ++it)
                doc.questions[it.key()].chartType = it.value();
        };
        s.actions.exportDocument = [this]() -> QCoro::Task<void> {
            ++exports;
            co_return;
        };
        s.questionUpdating = [this](int i) { return updating.contains(i); };
        s.dataPanel.unitOptions = [] { return UnitOptions{false, false, {}}; };
        // A plain label takes the place of a drawn page. It is made without a parent, so the
        // caller has to take ownership.
        s.pageView = [](const ReportSnapshot&, int i) { return new QLabel(QStringLiteral("strona %1").arg(i)); };
        return s;
    }
};

// Searches all levels below root and finds hidden widgets too, so a result proves that a widget
// exists, not that it can be seen. It gives null when no descendant has both this name and type T;
// with T left out, any widget of that name will do.
template<typename T = QWidget>
T* find(const QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

TEST(ChartPdfEditor, WideOrNarrowByItsOwnWidth)
{
    Report r(4);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    // 1040 is the smallest wide width and 1039, below, the largest narrow one, so this pair fixes
    // the limit from both sides.
    editor.resize(1040, 720);
    editor.show();
    EXPECT_TRUE(editor.isWide());
    EXPECT_NE(find(&editor, QStringLiteral("pdf-question-navigation")), nullptr);
    EXPECT_EQ(find(&editor, QStringLiteral("pdf-question-selector-0")), nullptr);
    editor.resize(1039, 720);
    EXPECT_FALSE(editor.isWide());
    EXPECT_NE(find(&editor, QStringLiteral("pdf-question-selector-0")), nullptr);
    EXPECT_NE(find(&editor, QStringLiteral("pdf-selection-list")), nullptr);
}

TEST(ChartPdfEditor, TypeRowsUndoNextAndTheLock)
{
    Report r(3);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    editor.resize(1280, 800);
    editor.show();
    // findChildren returns siblings in the order they were added to their parent, so the list
    // shows the order of the type rows: pie, bar, pie and bar, table.
    QStringList order;
    for (auto* button : editor.findChildren<QPushButton*>()) {
        if (button->objectName().startsWith(QStringLiteral("pdf-type-")))
            order << button->objectName();
    }
    EXPECT_EQ(order, (QStringList{"pdf-type-pie", "pdf-type-bar", "pdf-type-pieAndBar", "pdf-type-table"}));
    // No question is marked, so the click changes question 0 in the document directly, without an
    // apply.
    find<QPushButton>(&editor, QStringLiteral("pdf-type-pie"))->click();
    EXPECT_EQ(r.doc.questions[0].chartType, ReportChartType::pie);
    editor.refresh();
    EXPECT_EQ(find<QLabel>(&editor, QStringLiteral("pdf-edit-status"))->text(),
              QStringLiteral("Zmieniono wykres w pytaniu 1."));
    find<QPushButton>(&editor, QStringLiteral("pdf-undo"))->click();
    EXPECT_EQ(r.doc.questions[0].chartType, ReportChartType::bar);
    // After its one step the undo button is gone altogether, not just disabled.
    EXPECT_EQ(find<QPushButton>(&editor, QStringLiteral("pdf-undo")), nullptr) << "one step only";

    // With nothing marked, next goes from question 0 to question 1.
    find<QPushButton>(&editor, QStringLiteral("pdf-next-question"))->click();
    EXPECT_EQ(editor.model()->currentIndex(3), 1);
    EXPECT_NE(find(&editor, QStringLiteral("pdf-question-1")), nullptr);

    // One flag is set at a time: a running save gives "Zapisywanie…", a refetch gives
    // "Przeliczanie…". The test does not settle which text wins when both are set.
    r.busy = true;
    editor.refresh();
    EXPECT_EQ(find<QPushButton>(&editor, QStringLiteral("pdf-save"))->text(), QStringLiteral("Zapisywanie…"));
    for (const char* name : {"pdf-save", "pdf-next-question", "pdf-type-table", "pdf-select-all"})
        EXPECT_FALSE(find<QWidget>(&editor, QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-0"))->isEnabled());
    // The row is locked as well as the check inside it, so neither marking nor choosing a question
    // works during a save.
    EXPECT_FALSE(find<QWidget>(&editor, QStringLiteral("pdf-question-0"))->isEnabled());
    r.busy = false;
    r.refetch = true;
    editor.refresh();
    EXPECT_EQ(find<QPushButton>(&editor, QStringLiteral("pdf-save"))->text(), QStringLiteral("Przeliczanie…"));
    EXPECT_FALSE(find<QPushButton>(&editor, QStringLiteral("pdf-save"))->isEnabled());
}

TEST(ChartPdfEditor, SaveWithPendingDraftsAsksFirst)
{
    Report r(3);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    editor.resize(1280, 800);
    editor.show();
    find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-0"))->click();
    find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-2"))->click();
    EXPECT_EQ(editor.model()->marked(), (QList<int>{0, 2}));
    // With questions marked, the type is a draft until it is applied, which is why the apply
    // button becomes enabled.
    find<QPushButton>(&editor, QStringLiteral("pdf-type-table"))->click();
    EXPECT_TRUE(find<QPushButton>(&editor, QStringLiteral("pdf-apply-selected"))->isEnabled());
    find<QPushButton>(&editor, QStringLiteral("pdf-save"))->click();
    QDialog* dialog = nullptr;
    // The dialog may come after the click returns, so the search is repeated while events run. The
    // assignment sits inside the condition so that the last try leaves the dialog in the variable.
    QTRY_VERIFY((dialog = find<QDialog>(&editor, QStringLiteral("pdf-save-dialog"))) != nullptr);
    // The way back first, the main choice last and filled, as in the results' dialogs.
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->buttonRole(find<QPushButton>(dialog, QStringLiteral("pdf-save-cancel"))),
              QDialogButtonBox::RejectRole);
    EXPECT_EQ(find<QPushButton>(dialog, QStringLiteral("pdf-save-with-draft"))->property("variant").toString(),
              QStringLiteral("filled"));
    find<QPushButton>(dialog, QStringLiteral("pdf-save-with-draft"))->click();
    // Waits for the export that follows the answer. The draft must be in the document by then:
    // marked questions 0 and 2 are tables and unmarked question 1 is still a bar.
    QTRY_COMPARE(r.exports, 1);
    EXPECT_EQ(r.doc.questions[0].chartType, ReportChartType::table);
    EXPECT_EQ(r.doc.questions[2].chartType, ReportChartType::table);
    EXPECT_EQ(r.doc.questions[1].chartType, ReportChartType::bar);
}

// Looks among direct children only, so a ring deeper inside the row is not taken for the row's
// own. isShown is the ring's own state, while isVisible also needs every parent to be visible. A
// row without a ring counts as not shown.
bool ringShown(const QWidget* row)
{
    const auto* ring = row->findChild<FocusOutline*>(QString(), Qt::FindDirectChildrenOnly);
    return ring != nullptr && ring->isShown() && ring->isVisible();
}

TEST(ChartPdfEditor, KeyboardFocusRingAndKeysOnQuestionAndTypeRows)
{
    Report r(4);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    editor.resize(1280, 800);
    editor.show();
    editor.activateWindow();
    // Qt gives keyboard focus only inside an active window; without this wait focusWidget() could
    // be null below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));

    // The ring shows for focus the keyboard gave, never for a click's.
    auto* row0 = find(&editor, QStringLiteral("pdf-question-0"));
    row0->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(ringShown(row0));
    // Setting focus on a widget that already has it sends no new focus event, so the reason would
    // stay that of the mouse. Dropping the focus first makes the Tab reason count.
    row0->clearFocus();
    row0->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ringShown(row0));
    auto* mark0 = find(&editor, QStringLiteral("pdf-mark-question-0"));
    mark0->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ringShown(row0)) << "the check inside the row counts";

    // Down moves to the next row; Space there shows it in the preview and the focus stays on it.
    row0->setFocus(Qt::TabFocusReason);
    // Keys are sent to whatever holds the focus, not to a remembered row, so the test follows the
    // focus as a user would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pdf-question-1"));
    EXPECT_FALSE(ringShown(row0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(editor.model()->currentIndex(4), 1);
    // Choosing a question rebuilds the list and row0 may no longer exist, so the row is asked for
    // again through the focus.
    QWidget* again = QApplication::focusWidget();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->objectName(), QStringLiteral("pdf-question-1")) << "the rebuilt row has the focus back";
    EXPECT_TRUE(ringShown(again));
    // End goes to the last of the four rows, index 3, where a further Down has nowhere to go.
    QTest::keyClick(again, Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pdf-question-3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // past the end: stays
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pdf-question-3"));

    // Type rows: arrows walk pie → bar → pie and bar, Enter chooses.
    find(&editor, QStringLiteral("pdf-type-pie"))->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ringShown(find(&editor, QStringLiteral("pdf-type-pie"))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Two steps from pie: bar first, then pie and bar. The arrows move the focus alone; the type
    // changes with Enter.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pdf-type-pieAndBar"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Question 1 changes because Space made it the current one earlier.
    EXPECT_EQ(r.doc.questions[1].chartType, ReportChartType::pieAndBar);
    // Rebuilding after the type change must give both the focus and its ring back to the same type
    // row.
    editor.refresh();
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pdf-type-pieAndBar"));
    EXPECT_TRUE(ringShown(QApplication::focusWidget()));

    // Locked rows take no keys.
    r.busy = true;
    editor.refresh();
    auto* locked = find(&editor, QStringLiteral("pdf-question-2"));
    EXPECT_FALSE(locked->isEnabled());
    QTest::keyClick(locked, Qt::Key_Space);
    // Still the question chosen with Space; the key sent to locked row 2 chose nothing.
    EXPECT_EQ(editor.model()->currentIndex(4), 1);
}

TEST(ChartPdfEditor, NarrowQuestionListIsAnExpandableSectionThatStaysOpen)
{
    Report r(3);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    // 900 is below the limit of 1040, so the list sits in the expandable section.
    editor.resize(900, 800);
    editor.show();
    auto* section = find<ExpandableSection>(&editor, QStringLiteral("pdf-selection-list"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Zaznacz pytania (0)"));
    EXPECT_FALSE(section->isExpanded());
    // The list exists while the section is closed but is hidden, so the test asks for visibility
    // and not for null.
    EXPECT_FALSE(find(&editor, QStringLiteral("pdf-question-navigation"))->isVisible());
    QTest::mouseClick(section->header(), Qt::LeftButton);
    EXPECT_TRUE(find(&editor, QStringLiteral("pdf-question-navigation"))->isVisible());
    EXPECT_EQ(section->header()->accessibleDescription(), QStringLiteral("rozwinięte"));

    // Marking rebuilds the editor: the section keeps its state and counts the marks.
    find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-1"))->click();
    // The earlier pointer belongs to the section before the rebuild, so the section is looked up
    // again. The new one must take over the expanded state.
    section = find<ExpandableSection>(&editor, QStringLiteral("pdf-selection-list"));
    EXPECT_TRUE(section->isExpanded());
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Zaznacz pytania (1)"));
    QTest::keyClick(section->header(), Qt::Key_Space);
    EXPECT_FALSE(section->isExpanded());
    EXPECT_FALSE(find(&editor, QStringLiteral("pdf-question-navigation"))->isVisible());
    EXPECT_EQ(section->header()->accessibleDescription(), QStringLiteral("zwinięte"));
}

TEST(ChartPdfEditor, APressOutsideADialogClosesItWithoutAnAnswer)
{
    Report r(6);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    editor.resize(1280, 800);
    editor.show();
    // Presses the layer behind an open dialog. The point 20, 20 has to lie outside the dialog for
    // the press to reach the layer. When the wait fails, the macro returns from this lambda only
    // and the test goes on.
    auto pressOutside = [&editor] {
        QWidget* layer = nullptr;
        QTRY_VERIFY((layer = find(&editor, QStringLiteral("pdf-dialog-layer"))) != nullptr && layer->isVisible());
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(20, 20));
    };

    // The pending-save question: nothing is saved and the drafts stay.
    for (int i : {0, 1, 2, 3, 4})
        find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-%1").arg(i))->click();
    // Five of the six questions are marked: the draft makes the save ask first, and more than four
    // marked brings the button for the remaining ones used further down.
    find<QPushButton>(&editor, QStringLiteral("pdf-type-table"))->click();
    find<QPushButton>(&editor, QStringLiteral("pdf-save"))->click();
    // A closed dialog may be deleted as well as hidden. QPointer turns null on deletion, so the
    // check after the press does not touch a dead object.
    QPointer<QDialog> save;
    QTRY_VERIFY((save = find<QDialog>(&editor, QStringLiteral("pdf-save-dialog"))) != nullptr && save->isVisible());
    pressOutside();
    QTRY_VERIFY(save.isNull() || !save->isVisible());
    // That nothing happens cannot be waited for, so a late export gets a short time to show up
    // before the count is read.
    QTest::qWait(20);
    EXPECT_EQ(r.exports, 0);
    EXPECT_TRUE(editor.model()->pendingEdits(r.doc).any());
    // The old layer must be gone before the next dialog opens, or pressOutside could find it
    // instead of the new one.
    QTRY_COMPARE(find(&editor, QStringLiteral("pdf-dialog-layer")), nullptr);

    // The remaining questions: no choice, so no enlarged preview follows.
    find<QPushButton>(&editor, QStringLiteral("pdf-preview-remaining"))->click();
    QPointer<QDialog> remaining;
    QTRY_VERIFY((remaining = find<QDialog>(&editor, QStringLiteral("pdf-remaining-dialog"))) != nullptr
                && remaining->isVisible());
    pressOutside();
    QTRY_VERIFY(remaining.isNull() || !remaining->isVisible());
    QTest::qWait(20);
    EXPECT_EQ(find(&editor, QStringLiteral("pdf-expanded-preview")), nullptr);
}

TEST(ChartPdfEditor, EnlargedPreviewTurnsIntoTheRefreshedAlertOnANewPreparation)
{
    Report r(3);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    editor.resize(1280, 800);
    editor.show();
    find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-0"))->click();
    find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-2"))->click();
    QCoreApplication::processEvents(); // the previews of the marked questions come a turn later
    find<QAbstractButton>(&editor, QStringLiteral("pdf-enlarge-question-2"))->click();
    auto* dialog = find<QDialog>(&editor, QStringLiteral("pdf-expanded-preview"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(find(dialog, QStringLiteral("pdf-expanded-2-bar-0")), nullptr);
    EXPECT_EQ(find<QAbstractButton>(dialog, QStringLiteral("pdf-expanded-close"))->toolTip(),
              QStringLiteral("Zamknij powiększony podgląd"));

    int newer = 2;
    // Another token means that the report was prepared again, so the enlarged page no longer
    // belongs to the current document.
    r.doc.token = &newer;
    editor.refresh();
    // The open dialog stays the same object and changes its title and content, which is why the
    // old pointer is still used here.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Podgląd został odświeżony"));
    auto* close = find<QPushButton>(dialog, QStringLiteral("pdf-expanded-refreshed-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Zamknij"));
    EXPECT_NE(qobject_cast<QDialogButtonBox*>(close->parentWidget()), nullptr);
    // Unlike the checks for hidden dialogs above, this one demands that closing deletes the
    // dialog.
    QPointer<QDialog> watch(dialog);
    close->click();
    QTRY_VERIFY(watch.isNull());
}

// The panels of the editor as they stand, to tell a rebuilt panel from a kept one.
struct Panels
{
    // A QPointer becomes null when its widget is deleted. A new panel that happens to get the old
    // one's address is therefore not mistaken for it, as it could be with plain pointers.
    QPointer<QWidget> navigation, preview, inspector;

    // Takes the panels as they are at the call. A panel that is not there gives null, so a test
    // first asserts that its starting set is complete.
    static Panels of(const QWidget* editor)
    {
        return {find(editor, QStringLiteral("pdf-question-navigation")),
                find(editor, QStringLiteral("pdf-selected-previews")), find(editor, QStringLiteral("pdf-inspector"))};
    }
};

TEST(ChartPdfEditor, ManyRefetchFlagsAreOneRebuildAndUnchangedPanelsStay)
{
    Report r(20);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    editor.resize(1280, 800);
    editor.show();
    find<QPushButton>(&editor, QStringLiteral("pdf-select-all"))->click();
    // The previews of the marked questions are made one turn later, so the starting set is taken
    // after that turn.
    QCoreApplication::processEvents();
    const Panels marked = Panels::of(&editor);
    ASSERT_TRUE(marked.navigation && marked.preview && marked.inspector);

    // A shared change starts: one question after another is flagged as refetched. Only the first flag
    // changes what the editor shows ("Przeliczanie…"); no panel is made again for it.
    const QPointer<QWidget> save = find(&editor, QStringLiteral("pdf-save"));
    for (int i = 0; i < 20; ++i) {
        r.refetch = true;
        r.updating.insert(i);
        editor.refresh();
        const Panels now = Panels::of(&editor);
        EXPECT_EQ(now.navigation, marked.navigation) << i;
        EXPECT_EQ(now.preview, marked.preview) << i;
        EXPECT_EQ(now.inspector, marked.inspector) << i;
        EXPECT_EQ(find(&editor, QStringLiteral("pdf-save")), save) << i;
        // The button is the same object as before, so its new text was set in place.
        EXPECT_EQ(find<QPushButton>(&editor, QStringLiteral("pdf-save"))->text(), QStringLiteral("Przeliczanie…"));
    }

    // The refetched counts arrive as one document: the previews show new pages, the list is the same.
    for (ReportQuestion& q : r.doc.questions)
        q.filterIdentity += 1;
    editor.refresh();
    QCoreApplication::processEvents(); // the new pages are made in a turn of their own
    const Panels refetched = Panels::of(&editor);
    EXPECT_EQ(refetched.navigation, marked.navigation);
    // A changed filterIdentity is enough to replace the previews, while the list, which does not
    // depend on it, is kept.
    EXPECT_NE(refetched.preview, marked.preview);

    // The flags go one by one; only the last one ends the refetching.
    for (int i = 0; i < 20; ++i) {
        r.updating.remove(i);
        // The common flag follows the single ones: it stays set for i from 0 to 18 and drops at
        // 19, when the last question is removed. The button's text must change at that step and
        // not before.
        r.refetch = !r.updating.isEmpty();
        editor.refresh();
        const Panels now = Panels::of(&editor);
        EXPECT_EQ(now.navigation, marked.navigation) << i;
        EXPECT_EQ(now.preview, refetched.preview) << i;
        EXPECT_EQ(find<QPushButton>(&editor, QStringLiteral("pdf-save"))->text(),
                  i < 19 ? QStringLiteral("Przeliczanie…") : QStringLiteral("Zapisz PDF"));
    }
    EXPECT_EQ(find(&editor, QStringLiteral("pdf-save")), save);
}

TEST(ChartPdfEditor, TypingADateKeepsTheListThePreviewsAndTheCaret)
{
    Report r(20);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
    editor.resize(1280, 800);
    editor.show();
    // The field can hold the keyboard focus only in an active window, and the loop checks the
    // focus after every key.
    QApplication::setActiveWindow(&editor);
    find<QPushButton>(&editor, QStringLiteral("pdf-select-all"))->click();
    QCoreApplication::processEvents();
    auto* data = editor.findChild<ChartPdfQuestionDataPanel*>();
    ASSERT_NE(data, nullptr);
    // The section is opened before the panels are noted, so that opening it does not count as a
    // change caused by typing.
    data->toggleSection(ChartPdfQuestionDataPanel::Section::dates);
    const Panels before = Panels::of(&editor);
    QLineEdit* field = data->startField();
    field->setFocus();
    field->clear();
    int statusChanges = 0;
    QPointer<QWidget> status = find(&editor, QStringLiteral("pdf-edit-status"));
    for (QChar c : QStringLiteral("01.02.2024")) {
        QTest::keyClick(field, c.toLatin1());
        // Runs whatever a key has put off to a later turn, so a delayed rebuild shows up at the
        // key that caused it.
        QCoreApplication::processEvents();
        const Panels now = Panels::of(&editor);
        EXPECT_EQ(now.navigation, before.navigation);
        EXPECT_EQ(now.preview, before.preview);
        EXPECT_EQ(now.inspector, before.inspector);
        // A rebuilt label has deleted the old one and left the pointer null, so a difference here
        // means that the label was made again.
        if (find(&editor, QStringLiteral("pdf-edit-status")) != status) {
            ++statusChanges;
            status = find(&editor, QStringLiteral("pdf-edit-status"));
        }
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
    EXPECT_EQ(field->text(), QStringLiteral("01.02.2024"));
    // The upper part of the settings panel is made again only when its status line changes (a date
    // became pending).
    EXPECT_LE(statusChanges, 1);
    ASSERT_TRUE(editor.model()->draftFilter().has_value());
    // The day comes first: 01.02.2024 is 1 February, not 2 January.
    EXPECT_EQ(editor.model()->draftFilter()->start, QDate(2024, 2, 1));
    EXPECT_EQ(find<QLabel>(&editor, QStringLiteral("pdf-edit-status"))->text(),
              QStringLiteral("Do zastosowania: okres. Kliknij „Zastosuj”."));
}

} // namespace
