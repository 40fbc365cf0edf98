/*
 * Implements the factory function by throwing std::logic_error, because this build has no backend
 * client to use.
 */
#include "features/settings/infrastructure/BaseInfoRepositoryFactory.h"

#include <stdexcept>

namespace veskar::settings {

std::shared_ptr<BaseInfoRepository> makeBaseInfoRepository(di::Ref&)
{
    throw std::logic_error("baseInfoRepositoryProvider: this build has no backend client");
}

} // namespace veskar::settings
