#pragma once

#include "veskar/PluginChannel.h"

#include <functional>

class QUrl;

namespace veskar::host {

/// The URL launcher on channels::urlLauncher: opens links in the system's browser or mail
/// program. Only http, https and mailto links are opened; anything else (file:, custom schemes)
/// could start a local program, so it is refused. Methods:
///   "canLaunch" {"url"} -> bool
///   "launch"    {"url"} -> bool (whether the system accepted the link), or error "unsupported-url"
class UrlLauncherPlugin : public MethodHandler
{
public:
    using Opener = std::function<bool(const QUrl& url)>;

    UrlLauncherPlugin(); // opens through QDesktopServices
    explicit UrlLauncherPlugin(Opener opener);

    void handle(const std::string& method, const Json& arguments, ReplyCallback reply) override;

private:
    Opener m_open;
};

} // namespace veskar::host
