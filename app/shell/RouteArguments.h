#pragma once

// Argument objects that some routes require. The screens that make them come with their own
// subsystems; until then these stand-ins fix the types the route table tests for.

#include "features/creator/domain/CreationPanelState.h"
#include "features/creator/domain/SavedDraft.h"

#include <QDate>

#include <variant>

namespace veskar::app {

/// A template draft saved locally, reopened by the editor at "/creator".
using SavedDraft = creator::SavedDraft;

/// The design handed to the generation steps at "/creator/steps"; the generate page is keyed by this
/// pointer, so a null one is no draft.
using TemplateDraft = creator::TemplateDraftPtr;

struct WholePeriod
{
};

struct QuarterPeriod
{
    int year = 0;
    int quarter = 1;
};

struct DateRangePeriod
{
    QDate from;
    QDate to;
};

/// The period of a results view: exactly one of three kinds.
using SummaryPeriod = std::variant<WholePeriod, QuarterPeriod, DateRangePeriod>;

} // namespace veskar::app
