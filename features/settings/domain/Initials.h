#pragma once

#include <QString>

namespace veskar::settings {

/// The avatar's initials from an e-mail address: the local part split at every run of characters that
/// are not ASCII letters or digits; "?" when nothing is left.
QString initialsFromEmail(const QString& email);

} // namespace veskar::settings
