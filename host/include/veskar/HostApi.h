#pragma once

// The contract between the veskar program and the application library it loads from
// "data/libveskar_app.so" beside itself. Both are built together by one compiler, so C++ types
// cross by pointer; only the entry has C linkage, so that the host finds it by its plain name.

class QWidget;

namespace veskar::host {
class PluginRegistry;
}

#define VESKAR_HOST_API_VERSION 1
#define VESKAR_APP_ENTRY_SYMBOL "veskar_app_main"
#define VESKAR_APP_EXPORT __attribute__((visibility("default")))

extern "C" {

struct VeskarHostContext
{
    int apiVersion; // VESKAR_HOST_API_VERSION of the host that calls the entry

    // The main window's content area, holding an empty zero-margin QVBoxLayout: add the root
    // view to it. The window itself (container->window()) is still hidden and is shown by the
    // host once the event loop has drawn the first frame.
    QWidget* container;

    // The platform plugins, registered before the entry runs; alive until the process ends.
    veskar::host::PluginRegistry* plugins;

    // The command-line arguments without the program path, each UTF-8 (an argument that is
    // not valid UTF-8 arrives as an empty text in its place). Alive until the event loop ends.
    int argumentCount;
    const char* const* arguments;
};

// Runs on the UI thread, after QApplication exists and before the event loop starts. Returns 0
// when the application has started; any other value makes the host exit with 1 and never show
// the window. The application ends the run by closing the window or with QCoreApplication::exit.
typedef int (*VeskarAppEntry)(const VeskarHostContext* context);

// Defined by the application library.
VESKAR_APP_EXPORT int veskar_app_main(const VeskarHostContext* context);
}
