/*
 * Provides an animated busy indicator and a wrapping layout. The spinner's animation runs from
 * show to hide and each step stores an angle and requests a repaint. The layout uses one routine
 * both to measure its height and to place its items, so the two results agree.
 */
#include "shared/theme/BusyWidgets.h"

#include "shared/theme/AppTheme.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace veskar::theme {

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(1100);
    // A loop count of -1 repeats until stopped; each turn takes 1.1 seconds.
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_spin.start();
}

// Stopping here keeps a hidden spinner from waking the event loop; the next show starts the turn
// again from 0.
void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the size but at least 2 px: 36 gives 3.6, 16 gives 2.
    const double pen = std::max(2.0, m_size / 10.0);
    QPen arc(isEnabled() ? StudioAppTheme::colors().primary : palette().color(QPalette::Disabled, QPalette::Text), pen,
             Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // drawArc counts in sixteenths of a degree, counter-clockwise for positive values. The negated
    // angle makes the 270-degree arc turn clockwise.
    painter.drawArc(box, int(-m_angle * 16), 270 * 16);
}

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent)
    , m_hSpacing(horizontalSpacing)
    , m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items. takeAt hands each one over and returns null once the list is empty,
// which ends the loop.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// The widest and the tallest item decide, since in the narrowest case each item has a line to
// itself. The height for a real width comes from heightForWidth.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        // Empty items, such as those of hidden widgets, take neither space nor spacing.
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        const int height = item->hasHeightForWidth() ? item->heightForWidth(hint.width()) : hint.height();
        // QRect::right() is x + width - 1, hence the + 1. With width 100, spacing 8 and three
        // 40-wide items, the second ends at 88 and fits; the third would end at 136 and wraps. A
        // zero `lineHeight` means the line is still empty, so its first item never wraps.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), QSize(hint.width(), height)));
        x += hint.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, height);
    }
    // The top margin is already in `y`, so only the bottom one is added. Two 20 px lines with
    // spacing 6 and no margins give 46.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace veskar::theme
