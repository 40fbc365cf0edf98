/*
 * Checks and converts the named arguments of a plugin call. The constructor settles the outer
 * shape, the typed getters reach their value through field(), and a missing or mistyped value
 * becomes an ArgumentError, which answerGuarded turns into an error reply. The Json is held by
 * reference, so it must outlive the reader.
 */
#include "PluginArguments.h"

namespace veskar::host {

namespace {

std::string describe(const char* key, const char* expected)
{
    return std::string("Argument \"") + key + "\" must be " + expected;
}

} // namespace

PluginArguments::PluginArguments(const Json& arguments)
    : m_arguments(arguments)
{
    if (!m_arguments.is_object() && !m_arguments.is_null())
        throw ArgumentError("Arguments must be an object");
}

bool PluginArguments::has(const char* key) const
{
    // The object test comes first because null arguments are accepted too; a key holding null
    // counts as absent.
    return m_arguments.is_object() && m_arguments.contains(key) && !m_arguments.at(key).is_null();
}

const Json& PluginArguments::field(const char* key) const
{
    if (!has(key))
        throw ArgumentError(std::string("Missing argument \"") + key + "\"");
    return m_arguments.at(key);
}

QString PluginArguments::string(const char* key) const
{
    const Json& value = field(key);
    if (!value.is_string())
        throw ArgumentError(describe(key, "a text"));
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> PluginArguments::optionalString(const char* key) const
{
    // Only an absent or null value gives nullopt; a present value of the wrong type still throws.
    return has(key) ? std::optional(string(key)) : std::nullopt;
}

long long PluginArguments::integer(const char* key) const
{
    const Json& value = field(key);
    // A float such as 3.0 is refused, not converted.
    if (!value.is_number_integer())
        throw ArgumentError(describe(key, "an integer"));
    return value.get<long long>();
}

std::optional<long long> PluginArguments::optionalInteger(const char* key) const
{
    return has(key) ? std::optional(integer(key)) : std::nullopt;
}

QByteArray PluginArguments::bytes(const char* key) const
{
    const Json& value = field(key);
    if (!value.is_binary())
        throw ArgumentError(describe(key, "binary data"));
    const auto& data = value.get_binary();
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

} // namespace veskar::host
