#pragma once

#include <QString>

namespace veskar {

/// A random version-4 UUID, 36 lowercase characters.
QString generateUuid();

/// One decimal place, a comma for the point, "%" without a space: 12.5 -> "12,5%".
QString formatPercentage(double percentage);

} // namespace veskar
