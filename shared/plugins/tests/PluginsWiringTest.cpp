/*
 * Checks that reading the registry throws before installation and afterwards gives the very object
 * installed, with its channels.
 */
#include "shared/plugins/PluginsWiring.h"

#include "ChannelRegistry.h"
#include "plugins/RegisterPlugins.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace veskar;

TEST(PluginsWiringTest, FeaturesReachTheRegisteredPlugins)
{
    di::Container container;
    EXPECT_THROW((void)container.read(plugins::pluginRegistryProvider), std::logic_error);

    host::ChannelRegistry registry;
    host::registerPlugins(registry, nullptr);
    // The failed read above comes first, so this also shows that installing recovers from it.
    plugins::installPluginRegistry(container, &registry);
    const auto reached = container.read(plugins::pluginRegistryProvider);
    EXPECT_EQ(reached.get(), &registry);
    EXPECT_TRUE(reached->hasChannel(host::channels::pdfRasterizer));
}
