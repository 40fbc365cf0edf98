/*
 * Draws one question's answer counts as a static chart, or a centred notice when nothing was
 * marked. The constructor does all the work: it converts the counts once, picks the views by chart
 * type and stacks them in a vertical layout. The widget keeps no state of its own, so a changed
 * question needs a new widget.
 */
#include "features/chart_report/presentation/ChartPdfQuestionChart.h"

#include "features/survey_results/presentation/ChartViews.h"

#include "shared/theme/AppTheme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace veskar::chartreport {

namespace {

// The view has no parent yet; the caller must add it to a layout, which then gives it one.
results::AnswerChartView* stillView(results::ChartType type, const QList<results::AnswerCount>& rows)
{
    results::AnswerChartView* view = results::makeChartView(type);
    view->setAnimated(false);
    view->setRows(rows);
    return view;
}

/// A thin rule in the middle of a 32-px band, between the donut and the bars.
QWidget* divider()
{
    auto* band = new QWidget;
    band->setFixedHeight(32);
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // A QFrame line with the default plain shadow is drawn in WindowText, so changing that palette
    // role is enough to recolour it.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, theme::StudioAppTheme::colors().outlineVariant);
    line->setPalette(palette);
    layout->addWidget(line, 0, Qt::AlignVCenter);
    return band;
}

} // namespace

ChartPdfQuestionChart::ChartPdfQuestionChart(const ChartPdfQuestion& question, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chartPdfQuestionChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A total of zero ends here with the text alone, before the counts are converted or a chart
    // view is built.
    if (question.totalMarks() == 0) {
        layout->setContentsMargins(0, 40, 0, 40);
        auto* label = new QLabel(QStringLiteral("Brak zaznaczonych odpowiedzi w wybranym okresie."));
        label->setObjectName(QStringLiteral("chartPdfNoMarks"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
        return;
    }
    const QList<results::AnswerCount> rows = results::toAnswerCounts(question.counts);
    switch (question.chartType) {
    case ChartPdfType::pie:
        layout->addWidget(stillView(results::ChartType::pie, rows));
        break;
    case ChartPdfType::table:
        layout->addWidget(stillView(results::ChartType::table, rows));
        break;
    // Both charts are fed the same rows, so the donut and the bars cannot disagree.
    case ChartPdfType::pieAndBar:
        layout->addWidget(stillView(results::ChartType::pie, rows));
        layout->addWidget(divider());
        layout->addWidget(stillView(results::ChartType::bar, rows));
        break;
    case ChartPdfType::bar:
        layout->addWidget(stillView(results::ChartType::bar, rows));
        break;
    }
}

} // namespace veskar::chartreport
