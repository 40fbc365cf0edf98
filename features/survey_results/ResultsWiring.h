#pragma once

// Providers of the results feature. Repositories and data holders are disposed when nothing watches
// them; dependent holders follow their sources in place (see ResultsNotifiers.h).

#include "features/survey_results/application/ClosedQuestionNotifier.h"
#include "features/survey_results/application/OpenQuestionNotifier.h"
#include "features/survey_results/application/ResultsNotifiers.h"

#include <veskar/di/Provider.h>

#include <utility>

namespace veskar::results {

using QuestionKey = std::pair<QString, QString>;     ///< question uid, template short uid
using QuestionInfoKey = std::pair<QString, QString>; ///< template short uid, question uid

extern const di::Provider<TemplateRepository> templateRepositoryProvider;
extern const di::Provider<AnswerMarkCountRepository> answerMarkCountRepositoryProvider;
extern const di::Provider<OpenAnswerRepository> openAnswerRepositoryProvider;

extern const di::Provider<TemplatesNotifier> templatesProvider;
extern const di::Provider<ScanDatesNotifier> scanDatesProvider;
extern const di::Provider<ScanCountsNotifier> scanCountsProvider;
extern const di::Provider<AvailablePeriodsNotifier> availablePeriodsProvider;
extern const di::Provider<SummaryPeriodNotifier> summaryPeriodProvider;
extern const di::Provider<SurveyResultsNotifier> surveyResultsProvider;
extern const di::Family<QuestionScoresNotifier, QString> questionScoresProvider;
extern const di::Family<JosOptionsNotifier, QString> josOptionsProvider;
extern const di::Family<ClosedQuestionNotifier, QuestionKey> closedQuestionProvider;
extern const di::Family<OpenQuestionNotifier, QString> openQuestionProvider;
/// Keyed by template short uid and question uid, in that order.
extern const di::Family<QuestionInfoNotifier, QuestionInfoKey> questionInfoProvider;

} // namespace veskar::results
