#pragma once

// Argument objects that some routes require. The screens that make them come with their own
// subsystems; until then the draft stand-ins fix the types the route table tests for.

#include "features/survey_results/domain/Periods.h"

#include <QString>

namespace veskar::app {

/// A template draft saved locally, reopened by the editor at "/creator".
struct SavedDraft
{
    QString id;
};

/// The draft handed to the generation steps at "/creator/steps".
struct TemplateDraft
{
    QString title;
};

/// The dashboard's period, handed to the chart report.
using SummaryPeriod = results::SummaryPeriod;

} // namespace veskar::app
