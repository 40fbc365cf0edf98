/*
 * Gives answer labels their ARGB colours. Labels are first normalized, so spellings that differ in
 * case, outer punctuation or spacing meet in one colour. Known answer words then take a fixed
 * colour and the rest a palette entry chosen by hash. resolveAll also moves clashing labels to
 * other colours, using a cache and a set of used colours that live for one call, whereas resolve
 * looks at its label alone.
 */
#include "features/survey_results/domain/SeriesColorResolver.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>

namespace veskar::results {

namespace {

constexpr std::array<std::uint32_t, 9> kPalette = {0xFF2563EB, 0xFFC026D3, 0xFF0D9488, 0xFFD97706, 0xFF4F46E5,
                                                   0xFFDB2777, 0xFF0891B2, 0xFF7C3AED, 0xFF0284C7};

// Expects normalized text: the keys are lower case with single blanks.
std::optional<std::uint32_t> fixedColour(const QString& normalized)
{
    static const QHash<QString, std::uint32_t> fixed = {
        {QStringLiteral("tak"), 0xFF18794E},
        {QStringLiteral("nie"), 0xFFB42318},
        {QStringLiteral("czasami"), 0xFFA15C05},
        {QStringLiteral("raczej"), 0xFFA15C05},
        {QStringLiteral("nie wiem"), 0xFF667085},
        {QStringLiteral("zdecydowanie tak"), 0xFF146942},
        {QStringLiteral("raczej tak"), 0xFF2D9B68},
        {QStringLiteral("raczej nie"), 0xFFEA580C},
        {QStringLiteral("zdecydowanie nie"), 0xFFA1251A},
    };
    const auto found = fixed.constFind(normalized);
    if (found == fixed.constEnd())
        return std::nullopt;
    return *found;
}

bool isEdgePunctuation(QChar c)
{
    static const QString set = QStringLiteral(".,!?:;\"'()[]{}");
    return set.contains(c);
}

// Scales each colour channel to three quarters, rounding down, and keeps alpha. 0xFF18794E becomes
// 0xFF125A3A. Since a channel of 1 becomes 0, repeated calls end at black, which maps to itself.
std::uint32_t darker(std::uint32_t colour)
{
    const std::uint32_t alpha = colour & 0xFF000000u;
    std::uint32_t result = alpha;
    for (int shift : {16, 8, 0}) {
        const std::uint32_t channel = (colour >> shift) & 0xFFu;
        result |= ((3 * channel) / 4) << shift;
    }
    return result;
}

// The result depends on which labels came before, so the caller must pass them in a fixed order.
std::uint32_t resolveInto(const QString& label, QHash<QString, std::uint32_t>& cache, QSet<std::uint32_t>& used)
{
    if (const auto cached = cache.constFind(label); cached != cache.constEnd())
        return *cached;
    std::uint32_t colour = 0;
    if (const auto fixed = fixedColour(label)) {
        colour = *fixed;
        // "czasami" and "raczej" share a fixed colour. When both occur, the one resolved second is
        // darkened, here from 0xFFA15C05 to 0xFF784503.
        while (used.contains(colour)) {
            const std::uint32_t next = darker(colour);
            if (next == colour)
                break; // black: taken although used
            colour = next;
        }
    } else {
        const int start = SeriesColorResolver::fallbackIndexOf(label);
        colour = kPalette[start];
        // Walks once around the palette from the hashed entry, so start 7 tries 7, 8, 0 and so on.
        // When all nine are used, the label keeps its hashed colour and shares it.
        for (int step = 0; step < 9; ++step) {
            const std::uint32_t candidate = kPalette[(start + step) % 9];
            if (!used.contains(candidate)) {
                colour = candidate;
                break;
            }
        }
    }
    used.insert(colour);
    cache.insert(label, colour);
    return colour;
}

} // namespace

// Turns " (Tak!) " into "tak" and joins inner runs of white space to one blank. Text made of
// punctuation alone becomes empty.
QString SeriesColorResolver::normalize(const QString& label)
{
    QString text = label.trimmed();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isEdgePunctuation(text[begin]))
        ++begin;
    while (end > begin && isEdgePunctuation(text[end - 1]))
        --end;
    text = text.mid(begin, end - begin);
    if (text.isEmpty())
        return {};
    // Split at runs of white space keeping empty ends, so a blank left inside removed punctuation stays.
    QStringList pieces;
    QString current;
    bool inSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!inSpace) {
                pieces << current;
                current.clear();
                inSpace = true;
            }
        } else {
            current += c;
            inSpace = false;
        }
    }
    pieces << current;
    return pieces.join(QLatin1Char(' ')).toLower();
}

int SeriesColorResolver::fallbackIndexOf(const QString& normalized)
{
    // The arithmetic is unsigned, so overflow wraps in a defined way, and the masks keep 31 bits.
    // Changing any constant here would recolour existing labels.
    std::uint32_t h = 5381;
    for (const QChar c : normalized)
        h = (h * 33u + c.unicode()) & 0x7FFFFFFFu;
    h = (((h >> 16) ^ h) * 0x45D9F3Bu) & 0x7FFFFFFFu;
    h = (((h >> 16) ^ h) * 0x45D9F3Bu) & 0x7FFFFFFFu;
    h = (h >> 16) ^ h;
    return static_cast<int>(h % 9u);
}

QList<std::uint32_t> SeriesColorResolver::resolveAll(const QList<QString>& labels)
{
    QList<QString> normalized;
    normalized.reserve(labels.size());
    for (const QString& label : labels)
        normalized << normalize(label);
    QList<QString> distinct = normalized;
    // Sorting before colours are handed out makes clashes resolve the same way whatever the order
    // of the input.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    QHash<QString, std::uint32_t> cache;
    QSet<std::uint32_t> used;
    for (const QString& label : distinct)
        resolveInto(label, cache, used);

    QList<std::uint32_t> colours;
    colours.reserve(labels.size());
    // Returns to the caller's order, one colour per input label; duplicates read the same cache
    // entry.
    for (const QString& label : normalized)
        colours << cache.value(label);
    return colours;
}

// Ignores clashes, so the colour can differ from the one resolveAll gives: "raczej" alone stays
// 0xFFA15C05 even if "czasami" is shown beside it.
std::uint32_t SeriesColorResolver::resolve(const QString& label)
{
    const QString normalized = normalize(label);
    if (const auto fixed = fixedColour(normalized))
        return *fixed;
    return kPalette[fallbackIndexOf(normalized)];
}

} // namespace veskar::results
