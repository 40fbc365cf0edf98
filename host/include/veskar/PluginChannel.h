#pragma once

// Method channels of the host's platform plugins. Header-only: the application library reaches
// the plugins through these interfaces without linking against the program.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace veskar::host {

using Json = nlohmann::ordered_json;

/// The channel names of the registered plugins.
namespace channels {
inline constexpr char deepLinks[] = "veskar/deep_links";
inline constexpr char scanner[] = "veskar/scanner";
inline constexpr char pdfRasterizer[] = "veskar/pdf_rasterizer";
inline constexpr char printing[] = "veskar/printing";
inline constexpr char share[] = "veskar/share";
inline constexpr char urlLauncher[] = "veskar/url_launcher";
} // namespace channels

/// Error codes shared by all plugins; a plugin may add its own.
namespace errors {
inline constexpr char notAvailable[] = "not-available";   // the plugin does not exist on this system
inline constexpr char missingPlugin[] = "missing-plugin"; // no channel of that name is registered
inline constexpr char invalidArguments[] = "invalid-arguments";
inline constexpr char pluginFailure[] = "plugin-failure"; // the handler threw
} // namespace errors

/// One answer to one method call.
struct MethodReply
{
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::Success;
    Json value; // the result of a success; optional details of an error
    std::string errorCode;
    std::string errorMessage;

    [[nodiscard]] bool isSuccess() const { return kind == Kind::Success; }

    static MethodReply success(Json value = nullptr) { return {Kind::Success, std::move(value), {}, {}}; }
    static MethodReply error(std::string code, std::string message, Json details = nullptr)
    {
        return {Kind::Error, std::move(details), std::move(code), std::move(message)};
    }
    /// The channel exists but does not know the method.
    static MethodReply notImplemented() { return {Kind::NotImplemented, nullptr, {}, {}}; }
};

using ReplyCallback = std::function<void(MethodReply)>;

/// The handler behind one channel.
class MethodHandler
{
public:
    virtual ~MethodHandler() = default;
    /// Answers through reply exactly once, at once or later, from any thread.
    virtual void handle(const std::string& method, const Json& arguments, ReplyCallback reply) = 0;
};

/// The plugins known to the host, reached by channel name.
class PluginRegistry
{
public:
    virtual ~PluginRegistry() = default;

    /// Replaces any handler registered under the same name.
    virtual void registerChannel(const std::string& channel, std::shared_ptr<MethodHandler> handler) = 0;
    [[nodiscard]] virtual bool hasChannel(const std::string& channel) const = 0;

    /// Calls one method. reply runs exactly once, on the UI thread, never before invoke returns;
    /// a call to an unregistered channel is answered with errors::missingPlugin.
    virtual void invoke(const std::string& channel, const std::string& method, Json arguments, ReplyCallback reply) = 0;
};

} // namespace veskar::host
