#pragma once

#include "features/settings/domain/TapCounter.h"

#include <QWidget>

#include <functional>

namespace veskar::settings {

/// Wraps one child and calls `callback` after 7 taps with no gap over 2 seconds. Taps count anywhere
/// in the child's area, transparent parts included; children that take the click themselves do not.
class SecretTapGesture : public QWidget
{
    Q_OBJECT
public:
    using ClockFn = std::function<TapCounter::Clock::time_point()>;

    SecretTapGesture(QWidget* child, std::function<void()> callback, ClockFn clock = {}, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    int count() const { return m_counter.count(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* m_child;
    std::function<void()> m_callback;
    ClockFn m_clock;
    TapCounter m_counter;
};

} // namespace veskar::settings
