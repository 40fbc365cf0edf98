#pragma once

#include <QString>

#include <optional>

namespace veskar::app {

/// The e-mail field's check on submit: the error text, or nothing for a valid address. The text
/// is taken as typed, spaces included.
std::optional<QString> validateEmail(const QString& text);

} // namespace veskar::app
