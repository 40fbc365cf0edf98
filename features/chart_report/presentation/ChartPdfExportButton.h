#pragma once

// The dashboard's entry to the chart report: opens the report page for the shown survey and the
// applied period, and stays disabled until that page is closed again.

#include "features/survey_results/domain/Periods.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace veskar::chartreport {

/// What the report is opened for: the survey template's uid and the dashboard's applied period.
struct ChartReportTarget
{
    QString templateUid;
    results::SummaryPeriod period;
};

class ChartPdfExportButton : public QWidget
{
    Q_OBJECT
public:
    /// `target` is read when the button is pressed; none (no survey shown) opens nothing.
    explicit ChartPdfExportButton(std::function<std::optional<ChartReportTarget>()> target, QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }
    bool isOpening() const { return m_opening; }

private:
    void open();
    void setOpening(bool opening);

    std::function<std::optional<ChartReportTarget>()> m_target;
    QPushButton* m_button = nullptr;
    bool m_opening = false;
};

} // namespace veskar::chartreport
