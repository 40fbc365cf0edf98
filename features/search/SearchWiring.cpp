/*
 * Defines the factories for the catalogue's filter notifier and its template repository; the
 * notifier starts from its default state, and the repository is built around the backend client
 * obtained through `ref.watch`.
 */
#include "features/search/SearchWiring.h"

#include "features/search/infrastructure/SupabaseTemplateRepository.h"

#include <veskar/backend/BackendProviders.h>

namespace veskar::search {

const di::Provider<SearchingNotifier> searchingProvider{QStringLiteral("searchingProvider"),
                                                        [](di::Ref&) { return std::make_shared<SearchingNotifier>(); }};

const di::Provider<TemplateRepository> templateRepositoryProvider{
    QStringLiteral("templateRepositoryProvider"), [](di::Ref& ref) {
        return std::make_shared<SupabaseTemplateRepository>(ref.watch(backend::backendClientProvider));
    }};

} // namespace veskar::search
