#pragma once

// Colours of answer series: fixed colours for common Polish answer words, a hashed palette for the rest.
// ARGB values (alpha in the top byte).

#include <QList>
#include <QString>

#include <cstdint>

namespace veskar::results {

class SeriesColorResolver
{
public:
    /// One colour per label, collisions among this call's labels resolved; the colours depend only on
    /// the set of labels. Holds nothing between calls.
    static QList<std::uint32_t> resolveAll(const QList<QString>& labels);
    /// The colour of one label on its own.
    static std::uint32_t resolve(const QString& label);

    // Exposed for tests.
    static QString normalize(const QString& label);
    static int fallbackIndexOf(const QString& normalized);
};

} // namespace veskar::results
