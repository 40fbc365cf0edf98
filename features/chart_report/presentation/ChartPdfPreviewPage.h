#pragma once

// The full-screen chart report page: progress while the report is prepared, the failure with a
// retry, the notice for a survey without closed questions, and otherwise the editor. While a save
// runs it shows the save's progress and cannot be left.

#include "features/chart_report/presentation/ChartReportSource.h"
#include "features/survey_results/domain/Periods.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace plenko {
class MarkupText;
}

namespace veskar::chartreport {

/// The progress of the preparation, centred in a column 360 pixels wide.
class ChartPdfLoadingProgress : public QWidget
{
    Q_OBJECT
public:
    explicit ChartPdfLoadingProgress(QWidget* parent = nullptr);
    void setProgress(const LoadingProgress& progress);

    QProgressBar* bar() const { return m_bar; }
    QLabel* text() const { return m_text; }

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
};

struct ChartPdfPreviewPageServices
{
    /// The report's state for (template uid, period); kept alive by the page.
    std::shared_ptr<ChartReportSource> source;
    /// Builds the editor once the document holds questions.
    std::function<QWidget*()> editor;
};

class ChartPdfPreviewPage : public QWidget
{
    Q_OBJECT
public:
    ChartPdfPreviewPage(QString templateUid, results::SummaryPeriod period, ChartPdfPreviewPageServices services,
                        QWidget* parent = nullptr);
    ~ChartPdfPreviewPage() override;

    QPushButton* backButton() const { return m_back; }
    ChartPdfLoadingProgress* loadingProgress() const { return m_loading; }
    QLabel* errorText() const { return m_error; }
    QPushButton* retryButton() const { return m_retry; }
    QLabel* emptyText() const { return m_empty; }
    QLabel* startLine() const { return m_start; }
    QLabel* hintLine() const { return m_hint; }
    QProgressBar* exportBar() const { return m_exportBar; }
    QLabel* exportMessage() const { return m_exportMessage; }
    /// The part shown under the header: the progress, the failure, the notice or the editor.
    QWidget* body() const;
    QWidget* editor() const { return m_editor; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void goBack();

    QString m_templateUid;
    results::SummaryPeriod m_period;
    ChartPdfPreviewPageServices m_services;
    bool m_guardInstalled = false;

    QPushButton* m_back = nullptr;
    plenko::MarkupText* m_title = nullptr;
    QLabel* m_start = nullptr;
    QLabel* m_hint = nullptr;
    QProgressBar* m_exportBar = nullptr;
    QLabel* m_exportMessage = nullptr;
    QStackedWidget* m_stack = nullptr;
    ChartPdfLoadingProgress* m_loading = nullptr;
    QWidget* m_failed = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_editor = nullptr;
};

} // namespace veskar::chartreport
