/*
 * Turns the runs found by parseMarkup into spans, in the same order. A marked run gets a full copy
 * of the base style with only the marked fields changed.
 */
#include "plenko/MarkupTextSpans.h"

#include "plenko/Markup.h"

namespace plenko {

QList<TextSpan> markupToTextSpans(const QString& text, const TextStyle& base)
{
    QList<TextSpan> spans;
    for (const MarkupSpan& run : parseMarkup(text.toStdString())) {
        TextSpan span{QString::fromStdString(run.text), std::nullopt};
        if (run.bold || run.underline || run.sizeFactor != 1.0) {
            TextStyle style = base;
            if (run.bold)
                style.fontWeight = 700;
            // Joined, not replaced: line-through (4) with underline (1) gives 5.
            if (run.underline)
                style.decoration = base.decoration ? (*base.decoration | TextDecoration::underline)
                                                   : TextDecorations(TextDecoration::underline);
            // An unset base size with factor 1.2 gives 14 * 1.2 = 16.8.
            if (run.sizeFactor != 1.0)
                style.fontSize = base.fontSize.value_or(kDefaultFontSize) * run.sizeFactor;
            span.style = style;
        }
        spans.push_back(std::move(span));
    }
    return spans;
}

} // namespace plenko
