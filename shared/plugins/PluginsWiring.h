#pragma once

// The host's platform plugins as a provider. Start-up puts the registry the host passed in into the
// slot; features watch pluginRegistryProvider. Tests and tools install a ChannelRegistry with the real
// plugins registered.

#include "veskar/PluginChannel.h"

#include <veskar/di/Container.h>
#include <veskar/di/Provider.h>

#include <memory>

namespace veskar::plugins {

class PluginRegistrySlot
{
public:
    host::PluginRegistry* registry() const { return m_registry; }
    void setRegistry(host::PluginRegistry* registry) { m_registry = registry; }

private:
    host::PluginRegistry* m_registry = nullptr; // the host's; alive until the process ends
};

extern const di::Provider<PluginRegistrySlot> pluginRegistrySlotProvider;

/// The registry; fails (std::logic_error) when read before start-up installed one. Not owned: the
/// pointer lives as long as whoever installed it (the host: the whole process).
extern const di::Provider<host::PluginRegistry> pluginRegistryProvider;

/// For start-up, tests and tools.
void installPluginRegistry(di::Container& container, host::PluginRegistry* registry);

} // namespace veskar::plugins
