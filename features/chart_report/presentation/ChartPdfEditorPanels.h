#pragma once

// Pieces of the chart report editor's panels: the settings panel's density, the type rows'
// vocabulary and the zoomable page preview.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"
#include "features/chart_report/presentation/ChartPdfSelectedPreviews.h"

#include <QTransform>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QPushButton;

namespace veskar::chartreport {

enum class InspectorDensity { roomy, compact, tight };

/// roomy from a bounded 720 pixels with 14-pixel text at most 15; tight below 520 or above 18;
/// compact otherwise, and always for an unbounded height. `scaledText` is 14-pixel text after scaling.
InspectorDensity inspectorDensity(std::optional<double> height, double scaledText);

/// The type rows' order: pie, bar, pie and bar, table.
QList<ReportChartType> typeChoiceOrder();
/// "Porównaj liczbę zaznaczeń.", "Pokaż udział odpowiedzi.", "Pokaż dokładne wartości.",
/// "Dwa wykresy na jednej stronie.".
QString typeChoiceTooltip(ReportChartType type);

/// One report page, fitted to the viewport with 22 pixels of margin, zoomable from 1 to 4 about the
/// viewport's centre and draggable.
class ChartPdfReportPreview : public QWidget
{
    Q_OBJECT
public:
    ChartPdfReportPreview(const ReportSnapshot& document, int index, const PageViewFactory& pageView,
                          QWidget* parent = nullptr);

    /// The largest axis scale of the view transformation.
    double zoom() const;
    const QTransform& transformation() const { return m_transform; }
    void zoomBy(double step);
    void fit();

    QToolButton* zoomOutButton() const { return m_out; }
    QToolButton* zoomInButton() const { return m_in; }
    QPushButton* fitButton() const { return m_fit; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* titleLabel() const { return m_title; }

private:
    class Viewer;
    void refreshControls();

    QTransform m_transform;
    Viewer* m_viewer = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_out = nullptr;
    QToolButton* m_in = nullptr;
    QPushButton* m_fit = nullptr;
    QLabel* m_percent = nullptr;
};

} // namespace veskar::chartreport
