/*
 * Answers each call at once with an error text built from the stored name and the method, such as
 * "printing is not available (print)".
 */
#include "UnavailablePlugin.h"

namespace veskar::host {

UnavailablePlugin::UnavailablePlugin(std::string pluginName)
    : m_pluginName(std::move(pluginName))
{
}

void UnavailablePlugin::handle(const std::string& method, const Json&, ReplyCallback reply)
{
    reply(MethodReply::error(errors::notAvailable, m_pluginName + " is not available (" + method + ")"));
}

} // namespace veskar::host
