#pragma once

#include "veskar/PluginChannel.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace veskar::host {

/// A call whose arguments are missing or of the wrong type; answered as errors::invalidArguments.
class ArgumentError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

/// Reads one named argument of a call, throwing ArgumentError when it is unusable.
class PluginArguments
{
public:
    explicit PluginArguments(const Json& arguments);

    [[nodiscard]] bool has(const char* key) const;
    [[nodiscard]] QString string(const char* key) const;
    [[nodiscard]] std::optional<QString> optionalString(const char* key) const;
    [[nodiscard]] long long integer(const char* key) const;
    [[nodiscard]] std::optional<long long> optionalInteger(const char* key) const;
    [[nodiscard]] QByteArray bytes(const char* key) const; // a JSON binary value

private:
    [[nodiscard]] const Json& field(const char* key) const;

    const Json& m_arguments;
};

/// Runs body, turning ArgumentError and other exceptions into error replies.
template<typename Body>
void answerGuarded(const ReplyCallback& reply, Body&& body)
{
    try {
        body();
    } catch (const ArgumentError& e) {
        reply(MethodReply::error(errors::invalidArguments, e.what()));
    }
}

} // namespace veskar::host
