/*
 * Paints and animates an on/off switch from one number, m_position, which runs from 0 (off) to 1
 * (on). A user's toggle goes through nextCheckState, which starts a slide; the animation then
 * writes m_position and asks for a repaint at each step. A programmatic change reaches
 * checkStateSet, which sets the end position directly when no slide is running. paintEvent derives
 * the colours, the outline and the thumb's size and place from that same number, so they move in
 * step.
 */
#include "shared/theme/ToggleSwitch.h"

#include "shared/theme/AppTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace veskar::theme {

namespace {

// Mixes each channel linearly, alpha included. t must lie within 0..1: 0 gives `from`, 1 gives
// `to`.
QColor blend(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
    , m_colors(StudioAppTheme::colors())
    , m_slide(new QVariantAnimation(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide->setDuration(150);
    // OutCubic does not overshoot its end value, so m_position stays within the 0..1 that blend
    // and the outline's alpha need.
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toDouble();
        update();
    });
}

QSize ToggleSwitch::sizeHint() const
{
    // Two spare pixels on each side, 56 by 36 in all, leave room for the outer half of the
    // outline; paintEvent starts the track at x = 2 to match.
    return {kTrackWidth + 4, kTrackHeight + 4};
}

void ToggleSwitch::checkStateSet()
{
    // Every programmatic change jumps, also one made with the signals blocked (a screen that mirrors
    // its state into the switch); only the user's toggles slide (see nextCheckState).
    QAbstractButton::checkStateSet();
    if (m_slide->state() != QAbstractAnimation::Running) {
        m_position = isChecked() ? 1 : 0;
        update();
    }
}

void ToggleSwitch::nextCheckState()
{
    // Kept across the base call, so the slide starts where the thumb stood whatever that call does
    // to m_position.
    const double from = m_position;
    QAbstractButton::nextCheckState();
    m_position = from;
    slideTo(isChecked());
}

bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::slideTo(bool on)
{
    // Stopping first lets a quick second toggle turn round midway: at 0.6 on the way to on, the
    // new slide runs from 0.6 to 0.
    m_slide->stop();
    m_slide->setStartValue(m_position);
    m_slide->setEndValue(on ? 1.0 : 0.0);
    m_slide->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(2, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const double t = m_position;

    QColor trackColour = blend(m_colors.surfaceContainerHighest, m_colors.primary, t);
    QColor thumbColour = blend(m_colors.onSurfaceVariant, m_colors.onPrimary, t);
    if (!isEnabled()) {
        trackColour.setAlphaF(0.38);
        thumbColour = m_colors.outlineVariant;
    }
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    painter.fillPath(trackShape, trackColour);
    // The off track has the muted outline so it reads as a control on white panels.
    if (t < 1) {
        QColor outline = m_colors.onSurfaceVariant;
        outline.setAlphaF(1 - t);
        painter.setPen(QPen(outline, 2));
        painter.drawPath(trackShape);
    }
    if (hasFocus()) {
        QColor ring = m_colors.primary;
        ring.setAlphaF(0.35);
        painter.setPen(QPen(ring, 2));
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), kTrackHeight / 2.0 + 1.5,
                                kTrackHeight / 2.0 + 1.5);
    }

    // A small thumb when off grows to a large one when on.
    const double radius = 8 + 4 * t;
    // The thumb's centre travels between the centres of the track's round ends, from x = 18 to x =
    // 38, so at its full radius of 12 it keeps 4 pixels from the edge.
    const double left = track.left() + kTrackHeight / 2.0;
    const double right = track.right() - kTrackHeight / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumbColour);
    painter.drawEllipse(QPointF(left + (right - left) * t, track.center().y()), radius, radius);
}

} // namespace veskar::theme
