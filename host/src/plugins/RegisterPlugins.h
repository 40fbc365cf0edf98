#pragma once

class QWidget;

namespace veskar::host {

class PluginRegistry;

/// The one list of the host's platform plugins, registered in this order: deep links, scanner,
/// PDF rasteriser, printing, share, URL launcher. dialogParent is the window the plugins' own
/// dialogs open over.
void registerPlugins(PluginRegistry& registry, QWidget* dialogParent);

} // namespace veskar::host
