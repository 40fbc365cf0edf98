#pragma once

#include "veskar/PluginChannel.h"

namespace veskar::host {

/// Stands in for a plugin this system lacks: every method is answered with errors::notAvailable.
class UnavailablePlugin : public MethodHandler
{
public:
    explicit UnavailablePlugin(std::string pluginName);

    void handle(const std::string& method, const Json& arguments, ReplyCallback reply) override;

private:
    std::string m_pluginName;
};

} // namespace veskar::host
