/*
 * Paints a severity as a white mark on a filled disc. The constructor fixes the size at 20 x 20,
 * and paintEvent() draws the disc first and then the mark that the severity selects, measured from
 * the disc's centre.
 */
#include "shared/notices/presentation/NoticeIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace veskar::notices {

NoticeIcon::NoticeIcon(NoticeSeverity severity, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_severity(severity)
    , m_color(std::move(color))
{
    setFixedSize(sizeHint());
}

void NoticeIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel of inset keeps the smoothed edge inside the widget: the disc is 18 x 18 with its
    // centre at (10, 10).
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(box);

    // Marks drawn in a 20 x 20 box around the centre.
    const QPointF c = box.center();
    QPen mark(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    // Without this the update arrow's open path would be filled with the disc's colour.
    painter.setBrush(Qt::NoBrush);
    switch (m_severity) {
    case NoticeSeverity::info:
        painter.drawLine(QPointF(c.x(), c.y() - 1), QPointF(c.x(), c.y() + 4));
        // The round cap turns a point into a dot as wide as the pen.
        painter.drawPoint(QPointF(c.x(), c.y() - 4.5));
        break;
    case NoticeSeverity::warning:
        painter.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 1));
        painter.drawPoint(QPointF(c.x(), c.y() + 4.5));
        break;
    case NoticeSeverity::error:
        painter.drawLine(QPointF(c.x() - 3.5, c.y() - 3.5), QPointF(c.x() + 3.5, c.y() + 3.5));
        painter.drawLine(QPointF(c.x() + 3.5, c.y() - 3.5), QPointF(c.x() - 3.5, c.y() + 3.5));
        break;
    case NoticeSeverity::update: {
        painter.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 3));
        QPainterPath arrow;
        arrow.moveTo(c.x() - 3.5, c.y());
        arrow.lineTo(c.x(), c.y() + 3.5);
        arrow.lineTo(c.x() + 3.5, c.y());
        painter.drawPath(arrow);
        break;
    }
    }
}

} // namespace veskar::notices
