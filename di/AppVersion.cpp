#include "di/AppVersion.h"

#include <veskar/di/Container.h>

#include <stdexcept>

namespace veskar {

QCoro::Task<QString> readAppVersion()
{
    // The version the build was made with; the same number the package carries.
    const QString version = QStringLiteral(VESKAR_VERSION);
    if (version.isEmpty())
        throw std::runtime_error("application version is not available");
    co_return version;
}

const di::Provider<di::AsyncNotifier<QString>> appVersionProvider(
    QStringLiteral("appVersionProvider"), [](di::Ref& ref) {
        auto holder = std::make_shared<di::AsyncNotifier<QString>>(ref.failureReporter());
        holder->load(readAppVersion());
        return holder;
    });

} // namespace veskar
