/*
 * Lays out marked-up text in a widget, wraps it, limits its lines and paints it. The core is
 * layOut: effectiveStyle gives the root style, styledText turns the markup into plain text with
 * format ranges, and a QTextLayout breaks that into lines. Painting and visibleText run layOut
 * afresh, while heightForWidth and sizeHint keep their results in m_measures. A change that
 * affects a measured size therefore has to reach forgetMeasures, which refresh calls before it
 * asks for a new geometry and a repaint.
 */
#include "plenko/MarkupText.h"

#include "plenko/MarkupTextSpans.h"

#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace plenko {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

struct StyledText
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// Builds the text without its markup and one range per styled run, counted in characters of the
// built text. For "a**b**" the text is "ab" and the one range starts at 1 with length 1; the plain
// "a" gets none and shows in the root style.
StyledText styledText(const QString& text, const TextStyle& root, double dpi)
{
    StyledText styled;
    for (const TextSpan& span : markupToTextSpans(text, root)) {
        // The range must be added before the run's text is appended, because the current size is
        // the run's start.
        if (span.style && !span.text.isEmpty())
            styled.formats.push_back({int(styled.text.size()), int(span.text.size()), span.style->toCharFormat(dpi)});
        styled.text += span.text;
    }
    // QTextLayout breaks lines only at the line separator; a typed newline would be a blank.
    styled.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return styled;
}

/// The formats of `styled` for its characters from `start` to `end`, shifted to start at 0.
QList<QTextLayout::FormatRange> sliceFormats(const QList<QTextLayout::FormatRange>& formats, int start, int end)
{
    QList<QTextLayout::FormatRange> sliced;
    for (const auto& range : formats) {
        // A range over characters 3 to 8, cut to 5 to 12, becomes start 0 and length 3. Ranges
        // that don't overlap the cut are dropped.
        const int from = std::max(range.start, start), to = std::min(range.start + range.length, end);
        if (from < to)
            sliced.push_back({from - start, to - from, range.format});
    }
    return sliced;
}

std::unique_ptr<QTextLayout> makeLayout(const QString& text, const QList<QTextLayout::FormatRange>& formats,
                                        const QFont& font, Qt::Alignment alignment, bool wrap)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(alignment);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setFormats(formats);
    return layout;
}

} // namespace

// The layout can hold one line more than shownLines, the one that showed that the text goes on.
// Code that draws or reads lines must stop at shownLines.
struct MarkupText::Lines
{
    std::unique_ptr<QTextLayout> layout; ///< the lines that are shown as they are
    int shownLines = 0;
    std::unique_ptr<QTextLayout> elided; ///< the elided last line, when the text goes on past it
    double height = 0;
    QString visible;
};

MarkupText::MarkupText(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MarkupText::setText(const QString& text)
{
    // An unchanged text keeps its measures and causes no new layout pass.
    if (text == m_text)
        return;
    m_text = text;
    refresh();
}

void MarkupText::setStyle(std::optional<TextStyle> style)
{
    m_style = std::move(style);
    refresh();
}

void MarkupText::setTextAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    // Alignment moves lines sideways without changing their height, so the parent layout is not
    // asked again.
    forgetMeasures();
    update();
}

void MarkupText::setMaxLines(std::optional<int> maxLines)
{
    m_maxLines = maxLines;
    refresh();
}

void MarkupText::setOverflow(Overflow overflow)
{
    // Height is summed before any elision, so clip and ellipsis measure the same and the kept
    // measures stay valid.
    m_overflow = overflow;
    update();
}

TextStyle MarkupText::effectiveStyle() const
{
    const QFont ambientFont = font();
    TextStyle ambient;
    ambient.fontFamily = ambientFont.family();
    // Points become logical pixels: 12 points at 96 dpi give 16. A font set in pixels reports a
    // point size of -1, so its pixel size is read from QFontInfo.
    ambient.fontSize = ambientFont.pointSizeF() > 0 ? ambientFont.pointSizeF() * logicalDpiY() / 72.0
                                                    : double(QFontInfo(ambientFont).pixelSize());
    ambient.fontWeight = ambientFont.weight();
    ambient.color = palette().color(QPalette::WindowText);
    TextDecorations decoration;
    decoration.setFlag(TextDecoration::underline, ambientFont.underline());
    decoration.setFlag(TextDecoration::overline, ambientFont.overline());
    decoration.setFlag(TextDecoration::lineThrough, ambientFont.strikeOut());
    ambient.decoration = decoration;
    if (!m_style)
        return ambient;
    return m_style->inherit ? ambient.merge(*m_style) : *m_style;
}

MarkupText::Lines MarkupText::layOut(int width) const
{
    const double dpi = logicalDpiY();
    const TextStyle root = effectiveStyle();
    const QTextCharFormat rootFormat = root.toCharFormat(dpi);
    QFont rootFont = font();
    // Fields the root style leaves unset, as a style that doesn't inherit may, are filled from the
    // widget's font.
    rootFont = rootFormat.font().resolve(rootFont);
    StyledText styled = styledText(m_text, root, dpi);
    // The root style covers every character; the runs' own styles lie over it.
    styled.formats.prepend({0, int(styled.text.size()), rootFormat});

    Lines lines;
    lines.layout = makeLayout(styled.text, styled.formats, rootFont, m_alignment, true);
    const double lineWidth = std::max(1, width);
    double y = 0;
    bool cut = false;
    lines.layout->beginLayout();
    for (QTextLine line = lines.layout->createLine(); line.isValid(); line = lines.layout->createLine()) {
        line.setLineWidth(lineWidth);
        // The line after the limit is created only to learn whether text is left; it is neither
        // counted nor positioned. With a limit of 2, a text of exactly two lines gets an invalid
        // third line and cut stays false.
        if (m_maxLines && lines.shownLines == *m_maxLines) {
            cut = true;
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines.shownLines;
    }
    lines.layout->endLayout();
    lines.height = y;
    for (int i = 0; i < lines.shownLines; ++i) {
        const QTextLine line = lines.layout->lineAt(i);
        lines.visible += styled.text.mid(line.textStart(), line.textLength());
    }
    lines.visible.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // The check for zero shown lines also guards the lineAt below, which would otherwise be asked
    // for line -1 under a limit of 0.
    if (!cut || m_overflow != Overflow::ellipsis || lines.shownLines == 0)
        return lines;

    // Elide the last shown line: keep what fits beside the ellipsis, in the same formats.
    const QTextLine last = lines.layout->lineAt(lines.shownLines - 1);
    const int start = last.textStart();
    const QString rest = styled.text.mid(start);
    // Lays out the rest again without wrapping, since the wrapped line ended at a word break. Part
    // of the next word may still fit beside the ellipsis.
    auto measure =
        makeLayout(rest, sliceFormats(styled.formats, start, int(styled.text.size())), rootFont, m_alignment, false);
    measure->beginLayout();
    QTextLine whole = measure->createLine();
    measure->endLayout();
    const double ellipsisWidth = QFontMetricsF(rootFont).horizontalAdvance(kEllipsis);
    // The nearest cursor position can lie just past the wanted x, so the loop steps back until the
    // kept text fits. When the width is less than the ellipsis needs, keep falls to 0 and the
    // ellipsis stands alone.
    int keep = whole.xToCursor(std::max(0.0, lineWidth - ellipsisWidth), QTextLine::CursorBetweenCharacters);
    while (keep > 0 && whole.cursorToX(keep) > lineWidth - ellipsisWidth)
        --keep;
    QString kept = rest.left(keep);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    auto formats = sliceFormats(styled.formats, start, start + int(kept.size()));
    // Several ranges can end there. With 10 characters kept, the root range 0 to 10 and a bold
    // range 4 to 10 both grow by one, while a range 0 to 3 stays as it is.
    for (auto& range : formats) { // the ellipsis continues the format of the last kept character
        if (range.start + range.length == kept.size())
            range.length += int(kEllipsis.size());
    }
    lines.elided = makeLayout(kept + kEllipsis, formats, rootFont, m_alignment, false);
    lines.elided->beginLayout();
    QTextLine elidedLine = lines.elided->createLine();
    elidedLine.setLineWidth(lineWidth);
    // Takes the y of the line it replaces, so both layouts can be drawn from the same origin.
    elidedLine.setPosition(QPointF(0, last.y()));
    lines.elided->endLayout();
    lines.visible = lines.visible.left(lines.visible.size() - last.textLength()) + kept + kEllipsis;
    lines.visible.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return lines;
}

QString MarkupText::visibleText(int width) const
{
    return layOut(width).visible;
}

int MarkupText::heightForWidth(int width) const
{
    // Holds the four heights computed last. A hit does not move its entry forward, so the oldest
    // computed one is dropped first.
    for (const auto& [knownWidth, height] : std::as_const(m_measures.heights)) {
        if (knownWidth == width)
            return height;
    }
    // Rounded up, so that a fractional height such as 40.3 gets 41 pixels and the last row is not
    // cut off.
    const int height = int(std::ceil(layOut(width).height));
    m_measures.heights.prepend({width, height});
    if (m_measures.heights.size() > 4)
        m_measures.heights.removeLast();
    return height;
}

void MarkupText::forgetMeasures() const
{
    m_measures = Measures{};
}

bool MarkupText::event(QEvent* event)
{
    // Another screen may have another resolution: sizes in points measure differently there.
    if (event->type() == QEvent::ScreenChangeInternal)
        refresh();
    return QWidget::event(event);
}

QSize MarkupText::sizeHint() const
{
    if (m_measures.sizeHint)
        return *m_measures.sizeHint;
    const double dpi = logicalDpiY();
    const StyledText styled = styledText(m_text, effectiveStyle(), dpi);
    QFont rootFont = effectiveStyle().toCharFormat(dpi).font().resolve(font());
    auto layout = makeLayout(styled.text, styled.formats, rootFont, m_alignment, false);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    layout->endLayout();
    // Rounding down would make the hint narrower than the text, which would then wrap at its own
    // hinted width.
    const int width = int(std::ceil(line.isValid() ? line.naturalTextWidth() : 0));
    m_measures.sizeHint = QSize(width, heightForWidth(std::max(width, 1)));
    return *m_measures.sizeHint;
}

QSize MarkupText::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

void MarkupText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Lines lines = layOut(width());
    // When an elided line exists it stands in for the last shown line; drawing both would print
    // one over the other.
    const int plainLines = lines.elided ? lines.shownLines - 1 : lines.shownLines;
    for (int i = 0; i < plainLines; ++i)
        lines.layout->lineAt(i).draw(&painter, QPointF(0, 0));
    if (lines.elided)
        lines.elided->draw(&painter, QPointF(0, 0));
}

void MarkupText::changeEvent(QEvent* event)
{
    // The ambient style is read from the font and the palette, so a change of either outdates the
    // measures or the colour.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

void MarkupText::refresh()
{
    // Must come first, or a layout that asks again would get the old sizes.
    forgetMeasures();
    updateGeometry();
    update();
}

} // namespace plenko
