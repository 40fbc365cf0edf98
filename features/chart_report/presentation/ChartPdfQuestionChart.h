#pragma once

// The chart of one report question by its chart type, never animated: it is painted once, on screen
// in the page previews and offscreen for the PDF.

#include "features/chart_report/domain/ChartPdfModel.h"

#include <QWidget>

namespace veskar::chartreport {

class ChartPdfQuestionChart : public QWidget
{
    Q_OBJECT
public:
    explicit ChartPdfQuestionChart(const ChartPdfQuestion& question, QWidget* parent = nullptr);
};

} // namespace veskar::chartreport
