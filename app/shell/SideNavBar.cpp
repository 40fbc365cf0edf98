/*
 * Paints the navigation rail and turns taps on its items into navigation or sign-out. SideNavBar
 * creates one SideNavItem per tab in rebuild(), which runs at construction and again whenever the
 * log-viewer flag changes. An item only paints itself and emits tapped(); the rail's open()
 * decides what follows. The current path is fixed for the life of a rail, so another path needs a
 * new rail.
 */
#include "app/shell/SideNavBar.h"

#include "app/shell/ShellColors.h"
#include "features/settings/application/LogsUnlocked.h"
#include "shared/icons/MaterialIcons.h"

#include <veskar/router/Router.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veskar::app {

namespace {

constexpr int kItemHeight = 44;
constexpr int kIconSize = 22;

} // namespace

SideNavItem::SideNavItem(NavTabData tab, bool active, QWidget* parent)
    : QWidget(parent)
    , m_tab(std::move(tab))
    , m_active(active)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_tab.label);
    // An empty string means no tooltip, which covers a tab without a description.
    setToolTip(m_tab.description.value_or(QString()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SideNavItem::sizeHint() const
{
    // The rail's width less its two side margins of 12: 216 - 24 = 192.
    return {SideNavBar::kWidth - 24, kItemHeight};
}

void SideNavItem::paintEvent(QPaintEvent*)
{
    const ShellColors& colors = ShellColors::light();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    if (m_active) {
        painter.fillPath(shape, colors.primaryContainer);
        painter.save();
        // The clip makes the 4-pixel accent stripe follow the rounded left corners.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(box.left(), box.top(), 4, box.height()), colors.primary);
        painter.restore();
    } else if (m_hovered) {
        painter.fillPath(shape, colors.surfaceContainerHighest);
    }

    const QColor foreground = m_active ? colors.onPrimaryContainer : colors.onSurfaceVariant;
    // Centres the icon vertically: at a height of 44 it starts at y = 11.
    const QRectF iconBox(16, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    icons::paintIcon(painter, m_tab.iconFor(m_active), iconBox, m_active ? colors.primary : foreground);

    QFont labelFont = font();
    labelFont.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    painter.setFont(labelFont);
    painter.setPen(foreground);
    // The icon ends at x = 38, so the label starts at 50; in an item 192 wide it gets 138 pixels
    // and stops 4 before the edge.
    painter.drawText(QRectF(iconBox.right() + 12, 0, width() - iconBox.right() - 16, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_tab.label);
}

void SideNavItem::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SideNavItem::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Moving the pointer off the item before letting go cancels the tap. The signal comes last because
// its handler may navigate away, and nothing here touches the item afterwards.
void SideNavItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

SideNavBar::SideNavBar(QString currentPath, SideNavServices services, QWidget* parent)
    : QWidget(parent)
    , m_currentPath(std::move(currentPath))
    , m_services(std::move(services))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("sideNavBar"));
    setFixedWidth(kWidth);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_layout->setSpacing(4);
    // The flag must be fetched before rebuild(), which reads it to decide on the log item. Both a
    // missing function and a null result leave that item out.
    if (m_services.logsUnlocked)
        m_logsUnlocked = m_services.logsUnlocked();
    if (m_logsUnlocked)
        connect(m_logsUnlocked.get(), &settings::LogsUnlocked::changed, this, &SideNavBar::rebuild);
    rebuild();
}

QList<SideNavItem*> SideNavBar::items() const
{
    QList<SideNavItem*> result;
    for (int i = 0; i < m_layout->count(); ++i) {
        // Spacers and stretches in the layout have no widget and are skipped, so the result holds
        // the items in display order.
        if (auto* item = qobject_cast<SideNavItem*>(m_layout->itemAt(i)->widget()))
            result.append(item);
    }
    return result;
}

void SideNavBar::rebuild()
{
    // takeAt() hands the layout item to the caller, so both it and its widget are deleted here.
    // For a spacer widget() is null and that delete does nothing.
    while (QLayoutItem* child = m_layout->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    auto addItem = [this](const NavTabData& tab, bool canBeActive) {
        auto* item = new SideNavItem(tab, canBeActive && isNavLocationActive(m_currentPath, tab.location), this);
        connect(item, &SideNavItem::tapped, this, [this, item] {
            // An active item ignores taps, also on a path below its own: at "/settings/x" a tap on
            // the settings item does not lead back to "/settings".
            if (item->isActive())
                return;
            open(item->tab());
        });
        m_layout->addWidget(item);
    };

    m_layout->addSpacing(16);
    for (const NavTabData* tab : {&NavTabs::search(), &NavTabs::print(), &NavTabs::scanner(), &NavTabs::summary()})
        addItem(*tab, true);
    m_layout->addStretch(1);
    addItem(NavTabs::settings(), true);
    if (m_logsUnlocked && m_logsUnlocked->isUnlocked())
        addItem(NavTabs::logs(), true);
    // Never highlighted, so a tap on it always reaches open().
    addItem(NavTabs::signOut(), false);
    m_layout->addSpacing(16);
}

void SideNavBar::open(const NavTabData& tab)
{
    if (tab == NavTabs::signOut()) {
        signOut();
        return;
    }
    if (m_services.go) {
        m_services.go(tab.location);
    } else if (auto* router = router::Router::of(this)) {
        router->go(tab.location);
    }
}

// Started by open(), which does not wait for it. The login route is opened only after a successful
// sign-out; a failure leaves the page as it is and passes the error to showError, if set.
QCoro::Task<> SideNavBar::signOut()
{
    if (!m_services.signOut)
        co_return;
    const QPointer<SideNavBar> self(this);
    const auto signOutCall = m_services.signOut; // the rail may be gone when the call ends
    const Result<> result = co_await signOutCall();
    // The rail may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (result) {
        if (m_services.goNamed)
            m_services.goNamed(QStringLiteral("login"));
        else if (auto* router = router::Router::of(this))
            router->goNamed(QStringLiteral("login"));
    } else if (m_services.showError) {
        m_services.showError(result.error());
    }
}

void SideNavBar::paintEvent(QPaintEvent*)
{
    const ShellColors& colors = ShellColors::light();
    QPainter painter(this);
    painter.fillRect(rect(), colors.surfaceContainerLowest);
    // A 1-pixel line along the right edge, at x = 215.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), colors.outline);
}

} // namespace veskar::app
