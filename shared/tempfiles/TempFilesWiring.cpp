/*
 * Connects the temporary-file store to its database: the LiteDb is kept alive, while the
 * repository over it can be disposed and built again on the same database, with default settings
 * and generateUuid for file names.
 */
#include "shared/tempfiles/TempFilesWiring.h"

#include "core/Utils.h"
#include "shared/tempfiles/infrastructure/LocalFileRefRepository.h"

#include <veskar/di/Container.h>

namespace veskar::tempfiles {

const di::Provider<LiteDb> liteDbProvider{"liteDbProvider", [](di::Ref&) { return std::make_shared<LiteDb>(); },
                                          di::Lifetime::KeepAlive};

const di::Provider<FileRefRepository> fileRefRepositoryProvider{
    "fileRefRepositoryProvider",
    [](di::Ref& ref) -> std::shared_ptr<FileRefRepository> {
        return std::make_shared<LocalFileRefRepository>(ref.read(liteDbProvider), TempFileConfig{}, &generateUuid);
    },
    di::Lifetime::AutoDispose};

} // namespace veskar::tempfiles
