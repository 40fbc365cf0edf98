/*
 * Creates labels that show text literally, and a label that cuts long text to a set number of
 * lines. In ElidedLabel, linesFor does the breaking and cutting; the size methods and paintEvent
 * both build on it, so a change there affects layout and drawing together.
 */
#include "shared/theme/Labels.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace veskar::theme {

QLabel* plainLabel(const QString& text, const char* textStyle, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textStyle", QString::fromLatin1(textStyle));
    return label;
}

// A `maxLines` below 1 counts as 1.
ElidedLabel::ElidedLabel(const QString& text, const char* textStyle, int maxLines, QWidget* parent)
    : QLabel(text, parent)
    , m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    if (textStyle != nullptr)
        setProperty("textStyle", QString::fromLatin1(textStyle));
    // The ignored horizontal policy lets the layout choose the width, so a long text cannot force
    // its container wider.
    setSizePolicy(QSizePolicy::Ignored, m_maxLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
}

// Returns no lines for empty text or a width of zero or less; callers that need a height count at
// least one.
QStringList ElidedLabel::linesFor(int width) const
{
    const QString full = text();
    if (width <= 0 || full.isEmpty())
        return {};
    const QFontMetrics metrics = fontMetrics();
    if (m_maxLines == 1) {
        QString line = full;
        // A line break would not fit in a single line, so it becomes a space before the text is
        // cut.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {metrics.elidedText(line, Qt::ElideRight, width)};
    }
    QStringList lines;
    QTextLayout layout(full, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With three lines allowed, two are appended whole and the third takes everything left.
        // elidedText adds the ellipsis only if that remainder is too wide.
        if (lines.size() == m_maxLines - 1) {
            // The last line that fits takes the rest of the text, cut where it runs out.
            QString rest = full.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(full.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    return linesFor(contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    // The wrapped height depends on the label's current width, clamped to 1 for a label with no
    // width yet.
    const int lines = m_maxLines > 1 ? std::max(1, int(linesFor(std::max(1, width())).size())) : 1;
    return {metrics.horizontalAdvance(text()) + margins.left() + margins.right(),
            lines * metrics.lineSpacing() + margins.top() + margins.bottom()};
}

// Zero width lets the label shrink freely, while one line of height is always kept.
QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Empty text still reserves one line, so the label keeps its height when its text is cleared.
    const int lines = std::max(1, int(linesFor(inner).size()));
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const int spacing = fontMetrics().lineSpacing();
    const QStringList lines = linesFor(area.width());
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    int y = area.top();
    // A one-line label centres its text vertically; a multi-line label fills from the top, even
    // when the text needs just one line.
    if (lines.size() == 1 && m_maxLines == 1)
        y = area.top() + (area.height() - spacing) / 2;
    for (const QString& line : lines) {
        style()->drawItemText(&painter, QRect(area.left(), y, area.width(), spacing), horizontal | Qt::AlignVCenter,
                              palette(), isEnabled(), line, foregroundRole());
        y += spacing;
    }
}

} // namespace veskar::theme
