// The providers build over the installed plugin registry and keep what they must.
#include "features/printing/PrintingWiring.h"
#include "shared/plugins/PluginsWiring.h"

#include <veskar/di/Container.h>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;

namespace {

class NoPlugins : public host::PluginRegistry
{
public:
    void registerChannel(const std::string&, std::shared_ptr<host::MethodHandler>) override {}
    bool hasChannel(const std::string&) const override { return false; }
    void invoke(const std::string&, const std::string&, host::Json, host::ReplyCallback reply) override
    {
        reply(host::MethodReply::error(host::errors::missingPlugin, "none"));
    }
};

} // namespace

TEST(PrintingWiringTest, UseCasesAndPortsAreMadeFromTheRegistry)
{
    NoPlugins registry;
    di::Container container;
    plugins::installPluginRegistry(container, &registry);
    EXPECT_NE(container.read(printLinkedCopiesProvider), nullptr);
    EXPECT_NE(container.read(pdfRasterizerProvider), nullptr);
    EXPECT_NE(container.read(printingRepositoryProvider), nullptr);
    EXPECT_EQ(printBatchRepositoryProvider.lifetime(), di::Lifetime::KeepAlive);
    EXPECT_EQ(pdfQrOverlayWriterProvider.lifetime(), di::Lifetime::AutoDispose);
}
