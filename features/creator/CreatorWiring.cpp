/*
 * Builds the creator's object graph: each provider pairs a name with a factory that returns a
 * shared object, taking what it depends on from ref. The ports for PDF, templates, users and
 * drafts have no creator dependencies, and the generating flow, the editor and the drafts list are
 * built on top of them. Those three also get the same DraftsChangedHub, so a draft saved or
 * deleted in one place can be announced in another.
 */
#include "features/creator/CreatorWiring.h"

#include "features/creator/infrastructure/IoSavedDraftRepository.h"
#include "features/creator/infrastructure/PlenkoPdfPort.h"
#include "features/creator/infrastructure/SupabaseCreatorRepositories.h"

#include "shared/notices/NoticesWiring.h"

#include <veskar/backend/BackendProviders.h>

namespace veskar::creator {

const di::Provider<SurveyPdfPort> surveyPdfPortProvider{QStringLiteral("surveyPdfPortProvider"),
                                                        [](di::Ref&) { return std::make_shared<PlenkoPdfPort>(); }};

const di::Provider<TemplateRepository> templateRepositoryProvider{
    QStringLiteral("templateRepositoryProvider"), [](di::Ref& ref) {
        return std::make_shared<SupabaseTemplateRepository>(ref.watch(backend::backendClientProvider));
    }};

const di::Provider<UserRepository> userRepositoryProvider{
    QStringLiteral("userRepositoryProvider"),
    [](di::Ref& ref) { return std::make_shared<SupabaseUserRepository>(ref.watch(backend::backendClientProvider)); }};

const di::Provider<SavedDraftRepository> savedDraftRepositoryProvider{
    QStringLiteral("savedDraftRepositoryProvider"),
    [](di::Ref&) { return std::make_shared<IoSavedDraftRepository>(); }};

const di::Provider<DraftsChangedHub> draftsChangedHubProvider{
    QStringLiteral("draftsChangedHubProvider"), [](di::Ref&) { return std::make_shared<DraftsChangedHub>(); },
    di::Lifetime::KeepAlive};

const di::Provider<PublishedTemplates> publishedTemplatesProvider{
    QStringLiteral("publishedTemplatesProvider"), [](di::Ref&) { return std::make_shared<PublishedTemplates>(); },
    di::Lifetime::KeepAlive};

const di::Provider<GenerateTemplateFlow> generateTemplateFlowProvider{
    QStringLiteral("generateTemplateFlowProvider"), [](di::Ref& ref) {
        // The draft repository is among the dependencies because publishing can also delete a
        // draft, which draftDeleted reports below. The callback is set before the flow is
        // returned, so no run can start without it.
        auto flow = std::make_shared<GenerateTemplateFlow>(ref.watch(userRepositoryProvider),
                                                           ref.watch(templateRepositoryProvider),
                                                           ref.watch(surveyPdfPortProvider), CreateTemplate{},
                                                           ref.watch(savedDraftRepositoryProvider));
        // Both listeners outlive the page and this provider.
        flow->setOnPublished([published = ref.read(publishedTemplatesProvider),
                              drafts = ref.read(draftsChangedHubProvider)](const QString& templateUid,
                                                                           bool draftDeleted) {
            // The hub is told first, and only when a draft was deleted, which spares the drafts
            // list a needless reload. The publish announcement goes out in both cases.
            if (draftDeleted)
                drafts->notifyDraftsChanged();
            published->notifyPublished(templateUid);
        });
        return flow;
    }};

const di::Family<GeneratePdfNotifier, TemplateDraftPtr> generatePdfProvider{
    QStringLiteral("generatePdfProvider"), [](di::Ref& ref, const TemplateDraftPtr& draft) {
        // The flow is held for the holder's life: a retry after a lost reply finds the earlier run's short uid.
        return std::make_shared<GeneratePdfNotifier>(draft, ref.read(generateTemplateFlowProvider));
    }};

const di::Provider<CreatingNotifier> creatingProvider{
    QStringLiteral("creatingProvider"), [](di::Ref& ref) {
        // Takes the hub that draftListProvider takes as well, so a save in the editor can reach
        // the list without either object knowing the other.
        return std::make_shared<CreatingNotifier>(ref.read(savedDraftRepositoryProvider),
                                                  ref.read(notices::appNoticesProvider),
                                                  ref.read(draftsChangedHubProvider));
    }};

const di::Provider<DraftList> draftListProvider{
    QStringLiteral("draftListProvider"), [](di::Ref& ref) {
        return std::make_shared<DraftList>(ref.watch(savedDraftRepositoryProvider),
                                           ref.read(notices::appNoticesProvider), ref.read(draftsChangedHubProvider));
    }};

const di::Provider<DraftAutosave> draftAutosaveProvider{
    QStringLiteral("draftAutosaveProvider"),
    [](di::Ref& ref) { return std::make_shared<DraftAutosave>(ref.watch(creatingProvider), makeQtAutosaveTimer()); }};

} // namespace veskar::creator
