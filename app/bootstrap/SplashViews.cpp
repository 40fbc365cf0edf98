/*
 * Paints the moving parts of the splash. LoopingWidget runs a repeating animation from showEvent()
 * to hideEvent(); each new value goes to the subclass's lambda, which stores a progress, scale or
 * phase, and the repaint that follows derives the frame from that stored number. StatusLine stands
 * apart, with a one-shot animation started by a change of text.
 */
#include "app/bootstrap/SplashViews.h"

#include "shared/icons/MaterialIcons.h"

#include <QEasingCurve>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace veskar::app {

namespace {

// Wraps a value into [0, 1): 1.25 gives 0.25 and, because of floor, -0.25 gives 0.75.
double fractionalPart(double value)
{
    return value - std::floor(value);
}

} // namespace

std::vector<SplashParticle> makeSplashParticles()
{
    std::mt19937 generator(42);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<SplashParticle> particles;
    for (int i = 0; i < 10; ++i) {
        SplashParticle p;
        // The order of the draws is part of the result: adding, removing or moving one changes the
        // later values for the same seed.
        p.x = uniform(generator);
        p.y = uniform(generator);
        p.radius = 1 + 2 * uniform(generator);
        p.speed = 0.3 + 0.7 * uniform(generator);
        p.phase = 2 * std::numbers::pi * uniform(generator);
        particles.push_back(p);
    }
    return particles;
}

LoopingWidget::LoopingWidget(int durationMs, std::function<void(double)> apply, QWidget* parent)
    : QWidget(parent)
    , m_loop(new QVariantAnimation(this))
{
    m_loop->setStartValue(0.0);
    m_loop->setEndValue(1.0);
    m_loop->setDuration(durationMs);
    // A count of -1 repeats until stop() is called.
    m_loop->setLoopCount(-1);
    connect(m_loop, &QVariantAnimation::valueChanged, this, [this, apply = std::move(apply)](const QVariant& value) {
        apply(value.toDouble());
        update();
    });
}

bool LoopingWidget::isAnimating() const
{
    return m_loop->state() == QAbstractAnimation::Running;
}

void LoopingWidget::showEvent(QShowEvent* event)
{
    // Starting after a stop begins again at 0, so a widget shown again restarts its loop.
    m_loop->start();
    QWidget::showEvent(event);
}

void LoopingWidget::hideEvent(QHideEvent* event)
{
    m_loop->stop();
    QWidget::hideEvent(event);
}

SplashBackground::SplashBackground(QColor primary, QWidget* parent)
    : LoopingWidget(
        20000, [this](double v) { m_progress = v; }, parent)
    , m_primary(std::move(primary))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SplashBackground::setProgress(double value)
{
    m_progress = value;
    update();
}

void SplashBackground::showEvent(QShowEvent* event)
{
    if (m_particles.empty())
        m_particles = makeSplashParticles();
    LoopingWidget::showEvent(event);
}

void SplashBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();

    // The glow sits above the middle: at a height of 600 its centre is at 300 - 90 = 210.
    const QPointF centre(w / 2, h / 2 - 0.3 * h / 2);
    QRadialGradient glow(centre, 1.2 * std::min(w, h));
    QColor inner = m_primary;
    inner.setAlphaF(0.08);
    QColor outer = m_primary;
    outer.setAlphaF(0);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    painter.fillRect(rect(), glow);

    painter.setPen(Qt::NoPen);
    for (const SplashParticle& p : m_particles) {
        // Speed and phase give each particle its own place in the cycle: progress 0.5, speed 0.6
        // and phase 0.9 add up to 1.2, so t is 0.2.
        const double t = fractionalPart(m_progress * p.speed + p.phase);
        QColor colour = m_primary;
        // Opacity follows half a sine wave, 0 at t = 0, 0.12 at t = 0.5 and near 0 again as t
        // nears 1, which hides the moment t wraps.
        colour.setAlphaF(std::clamp(std::sin(std::numbers::pi * t) * 0.12, 0.0, 1.0));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(p.x * w, fractionalPart(p.y + t) * h), p.radius, p.radius);
    }
}

// 2 s from 0.85 to 1.0 and 2 s back, eased both ways.
PulsingMark::PulsingMark(QColor primary, QWidget* parent)
    : LoopingWidget(
        4000,
        [this](double v) {
            // Folds the loop into a way there and back: v = 0.25 and v = 0.75 both give 0.5, which
            // eases to 0.5 and a scale of 0.925.
            const double there = v < 0.5 ? v * 2 : (1 - v) * 2;
            m_scale = 0.85 + 0.15 * QEasingCurve(QEasingCurve::InOutSine).valueForProgress(there);
        },
        parent)
    , m_primary(std::move(primary))
{
    setFixedSize(sizeHint());
}

void PulsingMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();

    // A soft glow (blur 30, spread 5) approximated by fading rings.
    for (int i = 0; i < 18; ++i) {
        QColor glow = m_primary;
        // The discs are filled and overlap, so their faint alphas add up towards the centre; a
        // single one goes from 0.025 at i = 0 to about 0.0014 at i = 17.
        glow.setAlphaF(0.15 * (1.0 - i / 18.0) / 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, 55.0 + i, 55.0 + i);
    }
    painter.setBrush(Qt::white);
    QColor ring = m_primary;
    ring.setAlphaF(0.3);
    painter.setPen(QPen(ring, 2));
    painter.drawEllipse(centre, 49, 49);

    // Only the icon pulses, from 37.4 to 44 pixels; the ring keeps its size.
    const double side = 44 * m_scale;
    icons::paintIcon(painter, u"description", QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                     m_primary);
}

WaveDots::WaveDots(QColor color, QWidget* parent)
    : LoopingWidget(
        1200, [this](double v) { m_phase = v; }, parent)
    , m_color(std::move(color))
{
    setFixedSize(sizeHint());
}

void WaveDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // Sixths of the width space the dots evenly: at 40 pixels the centres are at about 6.7, 20 and
    // 33.3.
    const double dot = width() / 6.0;
    for (int i = 0; i < 3; ++i) {
        // Each dot trails the one before by 0.15 of the loop, 180 ms. The negative half of the
        // sine is cut to 0, so a dot rests for half the loop; at full lift it rises a quarter of
        // the height.
        const double lift = std::max(0.0, std::sin(2 * std::numbers::pi * (m_phase - i * 0.15)));
        const double x = dot + i * 2 * dot;
        painter.drawEllipse(QPointF(x, height() / 2.0 - lift * height() / 4), dot / 2 + 1, dot / 2 + 1);
    }
}

StatusLine::StatusLine(QColor color, QWidget* parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_transition(new QVariantAnimation(this))
{
    QFont line = font();
    line.setPixelSize(13);
    line.setWeight(QFont::Light);
    line.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    setFont(line);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    m_transition->setDuration(400);
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    setMinimumWidth(320);
}

QSize StatusLine::sizeHint() const
{
    return {320, fontMetrics().height() + 4};
}

void StatusLine::setText(const QString& text)
{
    if (text == m_text)
        return;
    // A change in mid-fade fades out the text that was coming in; the one before it is dropped at
    // once.
    m_previous = m_text;
    m_text = text;
    m_progress = 0;
    // start() does nothing on a running animation, so it is stopped first to begin again at 0.
    m_transition->stop();
    m_transition->start();
    update();
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double lineHeight = fontMetrics().height();
    auto draw = [&](const QString& text, double opacity, double offset) {
        if (text.isEmpty() || opacity <= 0)
            return;
        QColor colour = m_color;
        colour.setAlphaF(0.45 * opacity);
        painter.setPen(colour);
        painter.drawText(QRectF(0, offset, width(), height()), Qt::AlignHCenter | Qt::AlignVCenter, text);
    };
    // The curves overlap rather than cross at half: at progress 0.5 both opacities are 0.875, and
    // the new text is 1/32 of a line height below its final place.
    const double in = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_progress);
    const double out = 1 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(m_progress);
    draw(m_previous, out, 0);
    draw(m_text, in, (1 - in) * lineHeight / 4);
}

} // namespace veskar::app
