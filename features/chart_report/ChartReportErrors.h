#pragma once

// The chart report's failures.

#include "core/AppError.h"

namespace veskar::chartreport {

/// The preparation stopped because its page went away or was restarted.
class ChartPdfPreparationCancelled : public AppError
{
    VESKAR_APP_ERROR(ChartPdfPreparationCancelled)
public:
    ChartPdfPreparationCancelled() = default;
    QString displayMessage() const override;
};

} // namespace veskar::chartreport
