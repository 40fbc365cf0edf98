#pragma once

#include <string>
#include <vector>

namespace veskar::host {

/// Runs the program inside an existing QApplication: the window, the plugins, the application
/// library from "data/libveskar_app.so" beside the program, and the event loop. Returns the
/// exit code: 1 when the library or its entry is missing or the entry fails, else the loop's.
/// arguments must outlive the call.
int runHost(const std::vector<std::string>& arguments);

} // namespace veskar::host
