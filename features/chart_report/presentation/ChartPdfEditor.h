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
class QVBoxLayout;
class QScrollArea;
class QTimer;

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
    /// The report's state changed. Rebuilds only when the document, whether some question is
    /// refetched or whether the save runs changed; otherwise only the data panel follows.
    void refresh();
    /// The template's unit options changed.
    void refreshUnits();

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
    /// What the editor last rebuilt for, from the report's state.
    struct Watched
    {
        std::optional<ReportSnapshot> document;
        bool refetching = false;
        bool exportBusy = false;
    };

    void rebuild();
    void clearContent();
    void buildSkeleton();
    /// Puts `fresh` where `old` stood in `into` (or at `position`), dropping `old`.
    void place(QBoxLayout* into, QWidget* old, QWidget* fresh, int position, int stretch);
    /// Everything the question list shows except the lock, which only greys it.
    QString navigationKey(const ReportSnapshot& doc, const QList<int>& previewed) const;
    /// What the settings panel's upper part (heading, status, type rows) shows.
    QString inspectorKey(const ReportSnapshot& doc, std::optional<double> height) const;
    /// The settings panel's status line.
    QString statusText(const ReportSnapshot& doc) const;
    /// What its lower part (apply, next, save) shows.
    QString bottomKey(const ReportSnapshot& doc) const;
    QWidget* buildNavigation(const ReportSnapshot& doc, const QList<int>& previewed);
    QWidget* buildNarrowNavigation(const ReportSnapshot& doc, const QList<int>& previewed);
    QWidget* buildInspectorShell(std::optional<double> height);
    QWidget* buildInspectorTop(const ReportSnapshot& doc, bool narrow, std::optional<double> height);
    QWidget* buildInspectorBottom(const ReportSnapshot& doc);
    void renderInspectorBottom(QWidget* bottom, const ReportSnapshot& doc);
    void renderStatus(const ReportSnapshot& doc);
    QString previewIdentity(const ReportSnapshot& doc, const QList<int>& previewed) const;
    QWidget* makePreview(const ReportSnapshot& doc, const QList<int>& previewed, const QString& identity);
    /// Puts the preview into its slot, greyed while locked.
    void placePreview();
    /// Replaces the preview when its identity changed.
    void updatePreview();
    ChartPdfQuestionDataPanel* dataPanel(const ReportSnapshot& doc, bool compact);
    DataPanelInputs dataPanelInputs(const ReportSnapshot& doc, bool compact) const;
    void syncDataPanel(const ReportSnapshot& doc);
    void runNext();
    QCoro::Task<std::optional<PendingSaveDecision>> askPendingSave(QString labels, int marked);

    QString m_templateUid;
    results::SummaryPeriod m_period;
    ChartPdfEditorServices m_services;
    ChartPdfEditorModel* m_model = nullptr;
    bool m_wide = true;
    /// Whether the wide panels have their widths from 1280 pixels.
    bool m_roomy = false;
    bool m_rebuilding = false;
    /// Whether the narrow arrangement shows the question list under "Zaznacz pytania".
    bool m_selectionOpen = false;
    int m_announcedMarks = 0;

    std::optional<Watched> m_watched;
    QWidget* m_content = nullptr;
    /// The row (wide) or the scrolled column (narrow) of the three panels.
    QBoxLayout* m_slots = nullptr;
    QPointer<QWidget> m_navigation;
    QString m_navigationKey;
    QPointer<QWidget> m_inspector;
    QString m_inspectorKey;
    QVBoxLayout* m_inspectorOuter = nullptr;
    QVBoxLayout* m_inspectorColumn = nullptr;
    QPointer<QWidget> m_inspectorTop;
    QString m_topKey;
    QPointer<QWidget> m_inspectorBottom;
    QString m_bottomKey;
    QPointer<QWidget> m_preview;
    QTimer* m_previewTimer = nullptr;
    QString m_previewIdentity;
    QPointer<ChartPdfQuestionDataPanel> m_data;
    QString m_dataIdentity;
};

} // namespace veskar::chartreport
