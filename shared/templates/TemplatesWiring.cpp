/*
 * Chains three providers: the backend client feeds both repositories, and the base-info repository
 * feeds the template list. Both repositories are published under their abstract types, so code
 * that watches them does not depend on Supabase.
 */
#include "shared/templates/TemplatesWiring.h"

#include "shared/templates/infrastructure/SupabaseTemplateRepositories.h"

#include <veskar/backend/BackendProviders.h>

namespace veskar::templates {

const di::Provider<TemplateBaseInfoRepository> templateBaseInfoRepositoryProvider{
    QStringLiteral("templateBaseInfoRepositoryProvider"),
    [](di::Ref& ref) -> std::shared_ptr<TemplateBaseInfoRepository> {
        return std::make_shared<SupabaseTemplateBaseInfoRepository>(ref.watch(backend::backendClientProvider));
    }};

const di::Provider<TemplateQrPlacementRepository> templateQrPlacementRepositoryProvider{
    QStringLiteral("templateQrPlacementRepositoryProvider"),
    [](di::Ref& ref) -> std::shared_ptr<TemplateQrPlacementRepository> {
        return std::make_shared<SupabaseTemplateQrPlacementRepository>(ref.watch(backend::backendClientProvider));
    }};

const di::Provider<TemplateList> templateListProvider{
    QStringLiteral("templateListProvider"), [](di::Ref& ref) {
        // The constructor starts the fetch, so building this provider is what sends the request.
        // The reporter goes on to the notifier base.
        return std::make_shared<TemplateList>(ref.watch(templateBaseInfoRepositoryProvider), ref.failureReporter());
    }};

} // namespace veskar::templates
