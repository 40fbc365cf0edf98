#pragma once

#include "shared/theme/ColorScheme.h"

#include <QAbstractButton>

class QVariantAnimation;

namespace veskar::theme {

/// An on/off switch: a rounded track with a round thumb that slides to the side of its state, in the
/// theme's switch colours (primary track and white thumb when on, a light track and muted thumb when
/// off). Checkable like a check box; clicking or Space toggles it.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kTrackWidth = 52;
    static constexpr int kTrackHeight = 32;

    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override;

private:
    void slideTo(bool on);

    ColorScheme m_colors;
    double m_position = 0; ///< 0 off, 1 on; animated between them
    QVariantAnimation* m_slide = nullptr;
};

} // namespace veskar::theme
