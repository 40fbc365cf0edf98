/*
 * Brings the host up in a fixed order: registry, window and plugins, then the library's entry,
 * then the event loop. A failed load or a nonzero status prints its reason to stderr and returns 1
 * before the window is ever shown.
 */
#include "HostProgram.h"

#include "AppLibrary.h"
#include "ChannelRegistry.h"
#include "HostWindow.h"
#include "plugins/RegisterPlugins.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace veskar::host {

namespace {

const char kLibraryPath[] = "data/libveskar_app.so";

void reportStartFailure(const QString& reason)
{
    std::fprintf(stderr, "%s\nFailed to create view controller.\n", qUtf8Printable(reason));
}

} // namespace

int runHost(const std::vector<std::string>& arguments)
{
    // Declared before the window so that the application's widgets, destroyed with the window,
    // can still reach the plugins.
    ChannelRegistry registry;
    HostWindow window;
    registerPlugins(registry, &window);

    const AppEntryLookup lookup = loadAppEntry(QDir(QCoreApplication::applicationDirPath()).filePath(kLibraryPath));
    if (lookup.entry == nullptr) {
        reportStartFailure(lookup.error);
        return 1;
    }

    // Borrows the characters of arguments, which must stay unchanged meanwhile. This vector and
    // the context live in this frame, so both remain valid until exec returns.
    std::vector<const char*> argumentPointers;
    for (const std::string& argument : arguments)
        argumentPointers.push_back(argument.c_str());
    const VeskarHostContext context{VESKAR_HOST_API_VERSION, window.container(), &registry,
                                    static_cast<int>(argumentPointers.size()), argumentPointers.data()};
    if (const int status = lookup.entry(&context); status != 0) {
        reportStartFailure(QStringLiteral("The application library did not start (status %1).").arg(status));
        return 1;
    }

    window.showAfterFirstFrame();
    return QApplication::exec();
}

} // namespace veskar::host
