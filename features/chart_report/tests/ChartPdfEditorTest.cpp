// The chart report editor widget over a fake report: arrangement, lock, next and the save dialog.

#include "features/chart_report/presentation/ChartPdfEditor.h"
#include "features/chart_report/presentation/ChartPdfEditorPanels.h"

#include "veskar/async/BlockingWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::chartreport;
using results::SummaryPeriod;

namespace {

struct Report
{
    int token = 1;
    ReportSnapshot doc;
    bool busy = false;
    bool refetch = false;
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
        s.dataPanel.unitOptions = [] { return UnitOptions{false, false, {}}; };
        s.pageView = [](const ReportSnapshot&, int i) { return new QLabel(QStringLiteral("strona %1").arg(i)); };
        return s;
    }
};

template<typename T = QWidget>
T* find(const QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

TEST(ChartPdfEditor, WideOrNarrowByItsOwnWidth)
{
    Report r(4);
    ChartPdfEditor editor(QStringLiteral("T"), SummaryPeriod::whole(), r.services());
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
    QStringList order;
    for (auto* button : editor.findChildren<QPushButton*>()) {
        if (button->objectName().startsWith(QStringLiteral("pdf-type-")))
            order << button->objectName();
    }
    EXPECT_EQ(order, (QStringList{"pdf-type-pie", "pdf-type-bar", "pdf-type-pieAndBar", "pdf-type-table"}));
    find<QPushButton>(&editor, QStringLiteral("pdf-type-pie"))->click();
    EXPECT_EQ(r.doc.questions[0].chartType, ReportChartType::pie);
    editor.refresh();
    EXPECT_EQ(find<QLabel>(&editor, QStringLiteral("pdf-edit-status"))->text(),
              QStringLiteral("Zmieniono wykres w pytaniu 1."));
    find<QPushButton>(&editor, QStringLiteral("pdf-undo"))->click();
    EXPECT_EQ(r.doc.questions[0].chartType, ReportChartType::bar);
    EXPECT_EQ(find<QPushButton>(&editor, QStringLiteral("pdf-undo")), nullptr) << "one step only";

    find<QPushButton>(&editor, QStringLiteral("pdf-next-question"))->click();
    EXPECT_EQ(editor.model()->currentIndex(3), 1);
    EXPECT_NE(find(&editor, QStringLiteral("pdf-question-1")), nullptr);

    r.busy = true;
    editor.refresh();
    EXPECT_EQ(find<QPushButton>(&editor, QStringLiteral("pdf-save"))->text(), QStringLiteral("Zapisywanie…"));
    for (const char* name : {"pdf-save", "pdf-next-question", "pdf-type-table", "pdf-select-all"})
        EXPECT_FALSE(find<QWidget>(&editor, QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(find<QCheckBox>(&editor, QStringLiteral("pdf-mark-question-0"))->isEnabled()
                 && find<QWidget>(&editor, QStringLiteral("pdf-question-0"))->isEnabled());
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
    find<QPushButton>(&editor, QStringLiteral("pdf-type-table"))->click();
    EXPECT_TRUE(find<QPushButton>(&editor, QStringLiteral("pdf-apply-selected"))->isEnabled());
    find<QPushButton>(&editor, QStringLiteral("pdf-save"))->click();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = find<QDialog>(&editor, QStringLiteral("pdf-save-dialog"))) != nullptr);
    find<QPushButton>(dialog, QStringLiteral("pdf-save-with-draft"))->click();
    QTRY_COMPARE(r.exports, 1);
    EXPECT_EQ(r.doc.questions[0].chartType, ReportChartType::table);
    EXPECT_EQ(r.doc.questions[2].chartType, ReportChartType::table);
    EXPECT_EQ(r.doc.questions[1].chartType, ReportChartType::bar);
}

} // namespace
