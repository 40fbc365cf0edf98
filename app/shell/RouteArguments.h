#pragma once

// Argument objects that some routes require. The screens that make them come with their own
// subsystems.

#include "features/creator/domain/CreationPanelState.h"
#include "features/creator/domain/SavedDraft.h"
#include "features/survey_results/domain/Periods.h"

#include <QString>

namespace veskar::app {

/// A template draft saved locally, reopened by the editor at "/creator".
using SavedDraft = creator::SavedDraft;

/// The design handed to the generation steps at "/creator/steps"; the generate page is keyed by this
/// pointer, so a null one is no draft.
using TemplateDraft = creator::TemplateDraftPtr;

/// The dashboard's period, handed to the chart report.
using SummaryPeriod = results::SummaryPeriod;

} // namespace veskar::app
