/*
 * Creates the repository on top of the backend client, which it obtains by watching the client's
 * provider through the given Ref.
 */
#include "features/settings/infrastructure/BaseInfoRepositoryFactory.h"

#include "features/settings/infrastructure/SupabaseBaseInfoRepository.h"

#include <veskar/backend/BackendProviders.h>

namespace veskar::settings {

std::shared_ptr<BaseInfoRepository> makeBaseInfoRepository(di::Ref& ref)
{
    return std::make_shared<SupabaseBaseInfoRepository>(ref.watch(backend::backendClientProvider));
}

} // namespace veskar::settings
