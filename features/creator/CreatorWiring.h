#pragma once

// The creator's providers.

#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/CreatorPorts.h"
#include "features/creator/application/DraftList.h"
#include "features/creator/application/GeneratePdfNotifier.h"
#include "features/creator/application/GenerateTemplateFlow.h"

#include <veskar/di/Provider.h>

namespace veskar::creator {

/// All auto-dispose, created on first read.
extern const di::Provider<SurveyPdfPort> surveyPdfPortProvider;
extern const di::Provider<TemplateRepository> templateRepositoryProvider;
extern const di::Provider<UserRepository> userRepositoryProvider;
extern const di::Provider<SavedDraftRepository> savedDraftRepositoryProvider;
extern const di::Provider<GenerateTemplateFlow> generateTemplateFlowProvider;

/// Keep-alive: tells the drafts list about saves, also those that end after the editor has gone.
extern const di::Provider<DraftsChangedHub> draftsChangedHubProvider;
/// Keep-alive: announces every published template, also one whose page was left during the save.
class PublishedTemplates : public QObject
{
    Q_OBJECT
public:
    void notifyPublished(const QString& templateUid) { emit published(templateUid); }
signals:
    void published(const QString& templateUid);
};
extern const di::Provider<PublishedTemplates> publishedTemplatesProvider;

/// One holder, and one run, per pushed design (compared by pointer).
extern const di::Family<GeneratePdfNotifier, TemplateDraftPtr> generatePdfProvider;

/// The editor's state holder, created when the creator page first watches it.
extern const di::Provider<CreatingNotifier> creatingProvider;
extern const di::Provider<DraftList> draftListProvider;
/// Runs while something listens to it (the creator page's save status label).
extern const di::Provider<DraftAutosave> draftAutosaveProvider;

} // namespace veskar::creator
