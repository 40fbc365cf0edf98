/*
 * Hands the host's plugin registry to the rest of the program through a slot that start-up has to
 * fill before the first read.
 */
#include "shared/plugins/PluginsWiring.h"

#include <stdexcept>

namespace veskar::plugins {

const di::Provider<PluginRegistrySlot> pluginRegistrySlotProvider{
    QStringLiteral("pluginRegistrySlotProvider"), [](di::Ref&) { return std::make_shared<PluginRegistrySlot>(); },
    di::Lifetime::KeepAlive};

const di::Provider<host::PluginRegistry> pluginRegistryProvider{
    QStringLiteral("pluginRegistryProvider"),
    [](di::Ref& ref) {
        auto* registry = ref.watch(pluginRegistrySlotProvider)->registry();
        if (registry == nullptr)
            throw std::logic_error("the plugin registry is read before start-up installed it");
        // The empty deleter keeps the shared_ptr from destroying a registry that belongs to its
        // installer.
        return std::shared_ptr<host::PluginRegistry>(registry, [](host::PluginRegistry*) {});
    },
    di::Lifetime::KeepAlive};

void installPluginRegistry(di::Container& container, host::PluginRegistry* registry)
{
    container.read(pluginRegistrySlotProvider)->setRegistry(registry);
    // Setting the slot's field leaves the slot object itself the same, so a registry value built
    // earlier has to be dropped explicitly.
    container.invalidate(pluginRegistryProvider);
}

} // namespace veskar::plugins
