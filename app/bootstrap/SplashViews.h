#pragma once

// The painted parts of the splash: the floating-particle background, the pulsing mark, the wave
// of dots and the status line with its cross-fade.

#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace veskar::app {

struct SplashParticle
{
    double x = 0;      // fraction of the width
    double y = 0;      // fraction of the height
    double radius = 1; // pixels
    double speed = 1;
    double phase = 0;
};

/// The ten particles, the same at every start (seed 42).
std::vector<SplashParticle> makeSplashParticles();

/// A widget redrawn by one endless animation (a value from 0 to 1) that runs only while it is shown.
class LoopingWidget : public QWidget
{
    Q_OBJECT
public:
    bool isAnimating() const;

protected:
    /// apply gets every new value, then the widget repaints.
    LoopingWidget(int durationMs, std::function<void(double)> apply, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_loop = nullptr;
};

class SplashBackground : public LoopingWidget
{
    Q_OBJECT
public:
    explicit SplashBackground(QColor primary, QWidget* parent = nullptr);

    const std::vector<SplashParticle>& particles() const { return m_particles; }
    /// The animation value v in [0, 1), for tests that paint a chosen frame.
    void setProgress(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QColor m_primary;
    std::vector<SplashParticle> m_particles; // made when first shown
    double m_progress = 0;
};

/// A document icon in a glowing ring, scaled between 0.85 and 1.0.
class PulsingMark : public LoopingWidget
{
    Q_OBJECT
public:
    explicit PulsingMark(QColor primary, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {140, 140}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_primary;
    double m_scale = 0.85;
};

/// Three dots rising and falling one after the other.
class WaveDots : public LoopingWidget
{
    Q_OBJECT
public:
    explicit WaveDots(QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    double m_phase = 0;
};

/// One line of text; a new text fades in while sliding up, the old one fades out (400 ms).
class StatusLine : public QWidget
{
    Q_OBJECT
public:
    explicit StatusLine(QColor color, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QString m_text;
    QString m_previous;
    QVariantAnimation* m_transition = nullptr;
    double m_progress = 1;
};

} // namespace veskar::app
