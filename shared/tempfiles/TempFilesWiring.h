#pragma once

#include "shared/tempfiles/domain/FileRefRepository.h"
#include "shared/tempfiles/infrastructure/LiteDb.h"

#include <veskar/di/Provider.h>

namespace veskar::tempfiles {

/// The one database of tracked files, opened at its first use and kept for the whole run.
extern const di::Provider<LiteDb> liteDbProvider;

/// The store over liteDbProvider, with a retention of 12 hours; disposed when nothing watches it.
extern const di::Provider<FileRefRepository> fileRefRepositoryProvider;

} // namespace veskar::tempfiles
