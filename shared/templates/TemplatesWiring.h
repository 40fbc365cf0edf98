#pragma once

#include "shared/templates/application/TemplateList.h"
#include "shared/templates/application/TemplateRepositories.h"

#include <veskar/di/Provider.h>

namespace veskar::templates {

/// All three are disposed when nothing watches them; invalidate templateListProvider to reload the list.
extern const di::Provider<TemplateBaseInfoRepository> templateBaseInfoRepositoryProvider;
extern const di::Provider<TemplateQrPlacementRepository> templateQrPlacementRepositoryProvider;
extern const di::Provider<TemplateList> templateListProvider;

} // namespace veskar::templates
