#pragma once

// What the chart report needs from outside: saving a document as a PDF, and drawing one question's
// chart into PNG slices.

#include "features/chart_report/domain/ChartPdfModel.h"

#include "core/Result.h"

#include <QCoroTask>

#include <optional>

namespace veskar::chartreport {

class ChartPdfOperations
{
public:
    virtual ~ChartPdfOperations() = default;
    /// The chosen path, or none when the user cancelled.
    virtual QCoro::Task<Result<std::optional<QString>>> chooseDestination(QString defaultFileName) = 0;
    /// Renders, encodes and writes the report at `path`.
    virtual QCoro::Task<Result<>> save(QString path, ChartPdfDocument document) = 0;
};

class ChartPdfChartRenderer
{
public:
    virtual ~ChartPdfChartRenderer() = default;
    /// One question's chart; failures are thrown.
    virtual QCoro::Task<RenderedChartPdf> render(ChartPdfQuestion question) = 0;
};

} // namespace veskar::chartreport
