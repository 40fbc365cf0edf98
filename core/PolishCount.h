#pragma once

// Polish count words: "1 strona", "2 strony", "5 stron".

#include <QString>

namespace veskar {

/// The word for `count`: `one` for exactly 1; `few` when the last digit is 2, 3 or 4 and the last two
/// are not 12, 13 or 14; `many` otherwise, 0 included.
QString polishCountWord(long long count, const QString& one, const QString& few, const QString& many);

/// "n strona" / "n strony" / "n stron".
QString pageCountText(long long count);
/// "n pytanie" / "n pytania" / "n pytań".
QString questionCountText(long long count);

} // namespace veskar
