#pragma once

#include <optional>
#include <string>

namespace plenko {

/// Content of one page QR code: {"tU":...,"jU":"legacy","p":...} in exactly that key order.
struct QrPayload
{
    std::string tU;                 ///< template short uid ("preview" for the creator's preview)
    std::string jU = "legacy";      ///< never written as anything but "legacy"
    std::optional<int> p;           ///< page number from 1
    std::optional<std::string> cId; ///< copy id; printing appends it to the text, encode never writes it

    /// Compact JSON with the members "tU", "jU", "p" in this order; "p" is the page argument,
    /// else `p`, else 1. Non-ASCII characters are written as themselves.
    [[nodiscard]] std::string encode(std::optional<int> page = std::nullopt) const;

    bool operator==(const QrPayload&) const = default;
};

/// JSON string literal (with quotes) escaped as JSON requires, non-ASCII bytes kept as they are.
[[nodiscard]] std::string jsonStringLiteral(std::string_view text);

[[nodiscard]] std::string toString(const QrPayload& payload);
std::ostream& operator<<(std::ostream& out, const QrPayload& payload);

} // namespace plenko
