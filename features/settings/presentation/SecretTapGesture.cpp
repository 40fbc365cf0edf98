/*
 * Counts left presses on a wrapped child and runs a callback when TapCounter reports the sequence
 * complete. Presses arrive here only if the child leaves them unhandled.
 */
#include "features/settings/presentation/SecretTapGesture.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace veskar::settings {

SecretTapGesture::SecretTapGesture(QWidget* child, std::function<void()> callback, ClockFn clock, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
    , m_callback(std::move(callback))
    , m_clock(clock ? std::move(clock) : ClockFn([] { return TapCounter::Clock::now(); }))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void SecretTapGesture::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // tap() comes first, so presses are counted even without a callback.
    if (m_counter.tap(m_clock()) && m_callback)
        m_callback();
}

} // namespace veskar::settings
