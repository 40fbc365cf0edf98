/*
 * Holds the widgets and helpers that the scanning views share. The session clock follows the
 * notifier's start and end times, runs a one-second timer while a session is open and emits a
 * tick, on which the views redraw their time text. The scroll frame gives a view a centred column
 * to fill, and the stack cross-fades between pages. Fades take their length from one switch that
 * applies to the whole program.
 */
#include "features/scanning/presentation/ScanWidgets.h"

#include "features/scanning/presentation/ScanFormat.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

namespace veskar::scanning {

namespace {
bool animationsEnabled = true;
} // namespace

void setScanningAnimationsEnabled(bool enabled)
{
    animationsEnabled = enabled;
}

// A result of 0 means that no animation should run; fadeTo() then swaps the pages directly. The
// switch is read when a fade starts, so changing it leaves running fades alone.
int animationMs(int ms)
{
    return animationsEnabled ? ms : 0;
}

QLabel* textLabel(const QString& text, const char* style, QWidget* parent)
{
    return theme::plainLabel(text, style, parent);
}

ScanScreenFrame::ScanScreenFrame(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("scanScreenFrame"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("scanScreenFrameContent"));
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(38, 32, 38, 46);
    row->setSpacing(0);
    auto* inner = new QWidget(outer);
    inner->setMaximumWidth(1580);
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(20);
    // The two empty stretches centre the content once it reaches its maximum width. In a viewport
    // 1800 wide, the margins leave 1724, the content takes 1580 and each side gets 72; in a narrow
    // one the content takes all the room.
    row->addStretch(0);
    row->addWidget(inner, 1);
    row->addStretch(0);
    setWidget(outer);
}

// Returns the inner column for the caller to add its widgets to. The view must not have a layout
// yet, because Qt refuses a second one.
QVBoxLayout* ScanScreenFrame::fill(QWidget* view)
{
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new ScanScreenFrame(view);
    outer->addWidget(frame);
    return frame->column();
}

Panel::Panel(QWidget* parent, bool shadow)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("scanPanel"));
    const auto& colors = theme::StudioAppTheme::colors();
    setStyleSheet(QStringLiteral("#scanPanel { background: %1; border: 1px solid %2; border-radius: 22px; }")
                      .arg(colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
    // A widget holds only one graphics effect. FadingStack::fadeTo() sets and clears the effect of
    // the page it shows, so a shadowed panel used directly as a page would lose its shadow.
    if (shadow) {
        auto* effect = new QGraphicsDropShadowEffect(this);
        effect->setBlurRadius(24);
        effect->setOffset(0, 6);
        effect->setColor(QColor(0, 0, 0, 20));
        setGraphicsEffect(effect);
    }
}

SessionClock::SessionClock(ScanningUiNotifier* notifier, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_now = QDateTime::currentDateTime();
        emit tick();
    });
    if (notifier != nullptr)
        connect(notifier, &ScanningUiNotifier::changed, this, &SessionClock::sync);
    sync();
}

void SessionClock::sync()
{
    if (!m_notifier)
        return;
    const auto& state = m_notifier->state();
    // Nothing to do if both times are unchanged and the timer is already right: running, or
    // rightly idle because the session has ended or none has started. An open session with a
    // stopped timer falls through and gets it started.
    if (m_start == state.sessionStartedAt && m_end == state.sessionEndedAt && (m_timer.isActive() || m_end || !m_start))
        return;
    m_start = state.sessionStartedAt;
    m_end = state.sessionEndedAt;
    m_timer.stop();
    if (m_start && !m_end) {
        // Without this, the first duration of a new session would be measured against an old time
        // until the timer fires a second later.
        m_now = QDateTime::currentDateTime();
        m_timer.start();
    }
    emit tick();
}

// Measures an open session up to the last tick or sync, not up to the moment of the call, so the
// value stays the same between ticks.
std::chrono::milliseconds SessionClock::duration() const
{
    return sessionDuration(m_start, m_end, m_now);
}

SessionTimer::SessionTimer(ScanningUiNotifier* notifier, QWidget* parent)
    : QFrame(parent)
    , m_notifier(notifier)
{
    setObjectName(QStringLiteral("sessionTimer"));
    const auto& colors = theme::StudioAppTheme::colors();
    setStyleSheet(QStringLiteral("#sessionTimer { background: %1; border: 1px solid %2; border-radius: 14px; }")
                      .arg(colors.surfaceContainerLow.name(), colors.outlineVariant.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    m_icon = new icons::IconView(QStringLiteral("timer"), 20, colors.primary, this);
    row->addWidget(m_icon);
    m_label = new theme::ElidedLabel(QString(), "bodyMedium", 1, this);
    m_label->setObjectName(QStringLiteral("sessionTimerText"));
    row->addWidget(m_label, 1);
    m_clock = new SessionClock(notifier, this);
    connect(m_clock, &SessionClock::tick, this, &SessionTimer::render);
    // The clock may have sent its first tick before the connection above was made, so the starting
    // state is drawn here.
    render();
}

QString SessionTimer::text() const
{
    // Tests for an explicit hide() and not for visibility, so the text can be read even while the
    // parent window is not shown.
    return isHidden() ? QString() : m_label->text();
}

void SessionTimer::render()
{
    if (!m_notifier)
        return;
    const auto& state = m_notifier->state();
    if (!state.sessionStartedAt) {
        hide();
        return;
    }
    show();
    const auto& colors = theme::StudioAppTheme::colors();
    auto* icon = static_cast<icons::IconView*>(m_icon);
    if (!state.sessionEndedAt) {
        icon->setGlyph(QStringLiteral("timer"));
        icon->setColor(colors.primary);
        m_label->setText(QStringLiteral("Czas sesji: ") + formatSessionDuration(m_clock->duration()));
    } else {
        icon->setGlyph(QStringLiteral("check_circle"));
        icon->setColor(colors.tertiary);
        m_label->setText(QStringLiteral("Ostatnia sesja: ") + formatSessionDuration(m_clock->duration()));
    }
    m_label->setToolTip(theme::plainToolTip(m_label->text()));
}

ScanPageInfo::ScanPageInfo(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const auto& colors = theme::StudioAppTheme::colors();
    m_copy = textLabel(QString(), "bodyMedium", this);
    m_copy->setObjectName(QStringLiteral("copyInfo"));
    m_copy->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colors.primary.name()));
    m_page = textLabel(QString(), "bodyMedium", this);
    m_page->setObjectName(QStringLiteral("pageInfo"));
    m_page->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onSurfaceVariant.name()));
    row->addWidget(m_copy);
    row->addWidget(m_page);
    row->addStretch(1);
    setVisible(false);
}

void ScanPageInfo::setScan(const ScanPtr& scan, bool showPage)
{
    const auto copy = scan ? copyIdOf(*scan) : std::nullopt;
    const auto page = scan ? pageNumberOf(*scan) : std::nullopt;
    // The row appears only when both the copy and the page are known; a null scan hides it too.
    // With showPage false, the page label alone is hidden.
    if (!copy || !page) {
        setVisible(false);
        return;
    }
    // Shows at most the first eight characters, so "12345678-abcd" reads "12345678"; the tooltip
    // keeps the full identifier.
    m_copy->setText(QStringLiteral("Egzemplarz: ") + copy->left(8));
    m_copy->setToolTip(theme::plainToolTip(QStringLiteral("Identyfikator egzemplarza: ") + *copy));
    m_page->setText(QStringLiteral("Strona %1").arg(*page));
    m_page->setVisible(showPage);
    setVisible(true);
}

void FadingStack::fadeTo(QWidget* page)
{
    if (currentWidget() == page)
        return;
    QWidget* old = currentWidget();
    const int ms = animationMs(300);
    // The old view fades out as a still picture above the new one, which fades in under it.
    QPixmap still;
    // Must be taken before the switch below, which hides the old page.
    if (ms > 0 && old != nullptr && old->isVisible())
        still = old->grab();
    setCurrentWidget(page);
    if (ms == 0) {
        // Drops an effect left by a fade that was still running when animations were turned off;
        // otherwise the page could stay half transparent.
        page->setGraphicsEffect(nullptr);
        return;
    }
    if (!still.isNull()) {
        auto* ghost = new QLabel(this);
        ghost->setObjectName(QStringLiteral("fadingOutView"));
        // The picture lies above the new page, so it has to let clicks through while it fades.
        ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
        ghost->setPixmap(still);
        ghost->setGeometry(old->geometry());
        auto* ghostEffect = new QGraphicsOpacityEffect(ghost);
        ghost->setGraphicsEffect(ghostEffect);
        ghost->show();
        ghost->raise();
        auto* fadeOut = new QPropertyAnimation(ghostEffect, "opacity", ghost);
        fadeOut->setDuration(ms);
        fadeOut->setStartValue(1.0);
        fadeOut->setEndValue(0.0);
        connect(fadeOut, &QPropertyAnimation::finished, ghost, &QObject::deleteLater);
        fadeOut->start();
    }
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    // The animation belongs to its effect. If the same page is shown again before the fade ends,
    // setting the new effect deletes the old one together with its animation, so the old fade
    // cannot finish later and remove the new effect.
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(ms);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    fade->start();
}

} // namespace veskar::scanning
