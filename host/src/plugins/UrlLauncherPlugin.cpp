/*
 * Checks the scheme and the target of a link before the opener sees it. canLaunch and launch share
 * one check, so they agree on which links are accepted, and only launch calls the opener.
 */
#include "UrlLauncherPlugin.h"

#include "PluginArguments.h"

#include <QDesktopServices>
#include <QUrl>

namespace veskar::host {

namespace {

bool isLaunchable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

UrlLauncherPlugin::UrlLauncherPlugin()
    : UrlLauncherPlugin([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

UrlLauncherPlugin::UrlLauncherPlugin(Opener opener)
    : m_open(std::move(opener))
{
}

void UrlLauncherPlugin::handle(const std::string& method, const Json& arguments, ReplyCallback reply)
{
    answerGuarded(reply, [&] {
        if (method != "canLaunch" && method != "launch") {
            reply(MethodReply::notImplemented());
            return;
        }
        // Strict mode makes a malformed link invalid instead of having QUrl repair it.
        const QUrl url(PluginArguments(arguments).string("url"), QUrl::StrictMode);
        const bool launchable = isLaunchable(url);
        if (method == "canLaunch")
            reply(MethodReply::success(launchable));
        else if (!launchable)
            reply(MethodReply::error("unsupported-url", "Only http, https and mailto links are opened"));
        else
            reply(MethodReply::success(m_open(url)));
    });
}

} // namespace veskar::host
