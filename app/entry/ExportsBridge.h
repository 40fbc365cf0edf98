#pragma once

// Joins the results screens and the exports: the exports get the results side's file helpers, and the
// results screens' export buttons open the exports.

#include "features/survey_results/presentation/QuestionDetailsPage.h"
#include "features/survey_results/presentation/SurveyResultsPage.h"

namespace veskar::di {
class Container;
}

namespace veskar::app {

/// Hands the exports the default file names, the save and folder dialogs and the atomic write.
void installExportFileServices(di::Container& container);
results::ResultsPageServices resultsPageServices(di::Container& container);
results::QuestionPageServices questionPageServices(di::Container& container);

} // namespace veskar::app
