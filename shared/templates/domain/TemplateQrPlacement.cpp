/*
 * Checks QR placements and converts survey types to and from their names. A placement is first
 * judged alone, against its own page; the list check then adds the order of the pages and, if
 * asked, their number. The parser of the backend column relies on the list check to reject bad
 * geometry.
 */
#include "shared/templates/domain/TemplateQrPlacement.h"

#include "shared/templates/domain/TemplateBaseInfo.h"

#include <cmath>

namespace veskar::templates {

namespace {

// Sums of millimetre values written by the generator may overshoot the page by rounding.
constexpr double kEdgeTolerance = 0.000001;

} // namespace

bool TemplateQrPlacement::isValid() const
{
    // Needed besides the comparisons below: an infinite page would satisfy them.
    for (double value : {pageWidthMm, pageHeightMm, leftMm, topMm, widthMm, heightMm}) {
        if (!std::isfinite(value))
            return false;
    }
    // With left 18 and width 26 the right edge is 44, so a page of 43.9999995 passes and one of
    // 43.99 does not.
    return pageIndex >= 0 && pageWidthMm > 0 && pageHeightMm > 0 && leftMm >= 0 && topMm >= 0 && widthMm > 0
           && heightMm > 0 && leftMm + widthMm <= pageWidthMm + kEdgeTolerance
           && topMm + heightMm <= pageHeightMm + kEdgeTolerance;
}

bool areTemplateQrPlacementsValid(const QList<TemplateQrPlacement>& placements, std::optional<int> pageCount)
{
    if (placements.isEmpty())
        return false;
    if (pageCount && *pageCount != placements.size())
        return false;
    // Index must equal position, which rules out gaps, duplicates and a wrong order at once: pages
    // 0, 2 fail at position 1.
    for (int i = 0; i < placements.size(); ++i) {
        if (placements[i].pageIndex != i || !placements[i].isValid())
            return false;
    }
    return true;
}

QString surveyTypeName(SurveyType type)
{
    return type == SurveyType::linkedPages ? QStringLiteral("linkedPages") : QStringLiteral("standard");
}

std::optional<SurveyType> surveyTypeFromName(const QString& name)
{
    if (name == QLatin1String("standard"))
        return SurveyType::standard;
    if (name == QLatin1String("linkedPages"))
        return SurveyType::linkedPages;
    return std::nullopt;
}

QString toString(SurveyType type)
{
    return QStringLiteral("SurveyType.") + surveyTypeName(type);
}

} // namespace veskar::templates
