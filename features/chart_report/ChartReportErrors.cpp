/*
 * Supplies the Polish display text for a chart preparation that was cancelled.
 */
#include "features/chart_report/ChartReportErrors.h"

namespace veskar::chartreport {

QString ChartPdfPreparationCancelled::displayMessage() const
{
    return QStringLiteral("Przerwano przygotowywanie wykresów.");
}

} // namespace veskar::chartreport
