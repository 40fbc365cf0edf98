/*
 * Defines the provider that builds the shared AppNotices, with a keep-alive lifetime.
 */
#include "shared/notices/NoticesWiring.h"

#include <veskar/di/Container.h>

namespace veskar::notices {

const di::Provider<AppNotices> appNoticesProvider{
    "appNoticesProvider", [](di::Ref&) { return std::make_shared<AppNotices>(); }, di::Lifetime::KeepAlive};

} // namespace veskar::notices
