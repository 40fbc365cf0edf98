#pragma once

// The chart report editor: the question list, the page preview and the settings panel, wide from
// 1040 pixels or stacked below, and the dialogs it opens. Its state and operations live in
// ChartPdfEditorModel; this widget only arranges and forwards.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"
#include "features/chart_report/presentation/ChartPdfQuestionDataPanel.h"
#include "features/chart_report/presentation/ChartPdfSelectedPreviews.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QScrollArea;

namespace veskar::chartreport {

class ChartPdfQuestionDataPanel;
class ChartPdfReportPreview;

struct ChartPdfEditorServices
{
    /// The document, the flags and the changes; askPendingSave is the editor's own dialog.
    EditorActions actions;
    /// What the data panel calls; its draft callbacks are the editor's own.
    DataPanelServices dataPanel;
    /// Whether one question is being refetched.
    std::function<bool(int index)> questionUpdating;
    PageViewFactory pageView;
};

class ChartPdfEditor : public QWidget
{
    Q_OBJECT
public:
    ChartPdfEditor(QString templateUid, results::SummaryPeriod period, ChartPdfEditorServices services,
                   QWidget* parent = nullptr);
    ~ChartPdfEditor() override;

    ChartPdfEditorModel* model() const { return m_model; }
    bool isWide() const { return m_wide; }
    /// The report's state changed: the document, the refetching or the export's busy flag.
    void refresh();

    /// Opens the enlarged preview of a question; completes when it closes.
    void showQuestionPreview(int index);
    void showRemaining();
    void showSelection();

signals:
    /// Emitted after refresh(), for the dialogs that watch the document.
    void documentChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildNavigation(const ReportSnapshot& doc, const QList<int>& previewed);
    QWidget* buildInspector(const ReportSnapshot& doc, bool narrow, std::optional<double> height);
    QWidget* previewArea(const ReportSnapshot& doc, const QList<int>& previewed);
    ChartPdfQuestionDataPanel* dataPanel(const ReportSnapshot& doc, bool compact);
    void runNext();
    QCoro::Task<std::optional<PendingSaveDecision>> askPendingSave(QString labels, int marked);

    QString m_templateUid;
    results::SummaryPeriod m_period;
    ChartPdfEditorServices m_services;
    ChartPdfEditorModel* m_model = nullptr;
    bool m_wide = true;
    bool m_rebuilding = false;
    /// Whether the narrow arrangement shows the question list under "Zaznacz pytania".
    bool m_selectionOpen = false;
    int m_announcedMarks = 0;

    QWidget* m_content = nullptr;
    QPointer<QWidget> m_preview;
    QString m_previewIdentity;
    QPointer<ChartPdfQuestionDataPanel> m_data;
    QString m_dataIdentity;
};

} // namespace veskar::chartreport
