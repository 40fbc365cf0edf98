#include "RegisterPlugins.h"

#include "PdfRasterizerPlugin.h"
#include "PrintingPlugin.h"
#include "ScannerPlugin.h"
#include "SharePlugin.h"
#include "UnavailablePlugin.h"
#include "UrlLauncherPlugin.h"

namespace veskar::host {

void registerPlugins(PluginRegistry& registry, QWidget* dialogParent)
{
    // Linux has no handler registration for incoming application links.
    registry.registerChannel(channels::deepLinks, std::make_shared<UnavailablePlugin>("Deep links"));
    registry.registerChannel(channels::scanner, std::make_shared<ScannerPlugin>());
    registry.registerChannel(channels::pdfRasterizer, std::make_shared<PdfRasterizerPlugin>());
    registry.registerChannel(channels::printing, std::make_shared<PrintingPlugin>());
    // The only handler here that is given the parent window; the others are built without one.
    registry.registerChannel(channels::share, std::make_shared<SharePlugin>(dialogParent));
    registry.registerChannel(channels::urlLauncher, std::make_shared<UrlLauncherPlugin>());
}

} // namespace veskar::host
