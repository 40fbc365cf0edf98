/*
 * Turns a library path into a callable entry, or into an error text that carries the dynamic
 * loader's own reason.
 */
#include "AppLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace veskar::host {

AppEntryLookup loadAppEntry(const QString& path)
{
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return {nullptr, QStringLiteral("Cannot load the application library: ") + QString::fromLocal8Bit(dlerror())};
    void* symbol = dlsym(library, VESKAR_APP_ENTRY_SYMBOL);
    if (symbol == nullptr) {
        // Built before dlclose, which may replace the message that dlerror returns.
        const QString error = QStringLiteral("The application library has no entry \"" VESKAR_APP_ENTRY_SYMBOL "\": ")
                              + QString::fromLocal8Bit(dlerror());
        dlclose(library);
        return {nullptr, error};
    }
    return {reinterpret_cast<VeskarAppEntry>(symbol), {}};
}

} // namespace veskar::host
