#pragma once

// The catalogue's providers.

#include "features/search/application/SearchingNotifier.h"
#include "features/search/application/TemplateRepository.h"

#include <veskar/di/Provider.h>

namespace veskar::search {

/// Both auto-dispose: a new catalogue page starts with active templates only.
extern const di::Provider<SearchingNotifier> searchingProvider;
extern const di::Provider<TemplateRepository> templateRepositoryProvider;

} // namespace veskar::search
