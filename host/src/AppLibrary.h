#pragma once

#include "veskar/HostApi.h"

#include <QString>

namespace veskar::host {

/// The application library's entry, or why there is none.
struct AppEntryLookup
{
    VeskarAppEntry entry = nullptr;
    QString error; // empty when entry is set
};

/// Loads the library at path and finds its entry. The library stays loaded for the rest of the
/// process: its widgets and statics outlive the event loop.
[[nodiscard]] AppEntryLookup loadAppEntry(const QString& path);

} // namespace veskar::host
