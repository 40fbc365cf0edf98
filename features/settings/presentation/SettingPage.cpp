/*
 * Builds the settings page: a title with a hidden tap gesture, a row of tab buttons and one live
 * tab below. A click travels from SettingsTabBar::selected to selectTab(), which has buildTab()
 * create the new widget and then deletes the old one. The page owns the container subscriptions
 * and holds only those the current tab needs: version and updater for the updates tab, the
 * settings notifier for the other three.
 */
#include "features/settings/presentation/SettingPage.h"

#include "di/AppVersion.h"
#include "di/DevMode.h"
#include "features/settings/SettingsWiring.h"
#include "features/settings/application/SettingNotifier.h"
#include "features/settings/application/UpdaterView.h"
#include "features/settings/presentation/AccountTab.h"
#include "features/settings/presentation/JosTab.h"
#include "features/settings/presentation/OrganizationTab.h"
#include "features/settings/presentation/SecretTapGesture.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "shared/theme/AppTheme.h"
#include "features/settings/presentation/UpdatesTab.h"
#include "shared/notices/NoticesWiring.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veskar::settings {

SettingsTabBar::SettingsTabBar(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Exclusive: clicking the selected button again must not uncheck it and drop its highlight.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (SettingsTab tab : allSettingsTabs()) {
        auto* button = new QPushButton(settingsTabLabel(tab), this);
        button->setCheckable(true);
        group->addButton(button);
        button->setProperty("variant", QStringLiteral("chip"));
        // Only reports the click; the highlight is set when the page calls setSelected(). That
        // call uses setChecked(), which does not emit clicked, so no loop arises.
        connect(button, &QPushButton::clicked, this, [this, tab] { emit selected(tab); });
        m_buttons.insert(tab, button);
        row->addWidget(button);
    }
    row->addStretch();
}

void SettingsTabBar::setSelected(SettingsTab tab)
{
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const bool on = it.key() == tab;
        // The checked button of an exclusive group ignores setChecked(false) and is released when
        // another one is checked, so the result does not depend on the order of the map.
        it.value()->setChecked(on);
        theme::setStyleProperty(it.value(), "selected", on);
        // After the re-polish, which would put the stylesheet's font back.
        QFont font = it.value()->font();
        font.setWeight(on ? QFont::DemiBold : QFont::Normal);
        it.value()->setFont(font);
    }
}

SettingPage::SettingPage(di::Container& container, SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_services(std::move(services))
{
    // Filled from the container before the defaults, since withDefaults() has no access to it. The
    // goNamed and clock functions below are read only after both steps.
    if (!m_services.notices.showError)
        m_services.notices = noticeSinkOf(container.read(notices::appNoticesProvider));
    m_services = m_services.withDefaults();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The canvas follows the viewport's width, while the column inside stops at 1580 pixels and is
    // centred in whatever is left over.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* canvas = new QWidget;
    auto* centring = new QHBoxLayout(canvas);
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(1580);
    centring->addWidget(column);
    scroll->setWidget(canvas);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    auto* title = weightedLabel(QStringLiteral("Ustawienia"), 28, QFont::Bold);
    const auto goNamed = m_services.goNamed;
    m_titleGesture = new SecretTapGesture(
        title, [this, goNamed] { goNamed(this, QStringLiteral("logs")); }, m_services.clock, column);
    layout->addWidget(m_titleGesture, 0, Qt::AlignLeft);
    layout->addWidget(styledLabel(QStringLiteral("Zarządzaj organizacją, jednostkami i swoim kontem."), "bodyMedium",
                                  column));
    m_tabBar = new SettingsTabBar(column);
    layout->addWidget(m_tabBar);
    m_tabHost = new QVBoxLayout;
    layout->addLayout(m_tabHost);
    layout->addStretch();

    connect(m_tabBar, &SettingsTabBar::selected, this, &SettingPage::selectTab);
    // m_current already names the first tab, and selectTab() would return early for it, so the
    // highlight and the widget are set up directly.
    m_tabBar->setSelected(m_current);
    m_tab = buildTab(m_current);
    m_tabHost->addWidget(m_tab);
}

void SettingPage::selectTab(SettingsTab tab)
{
    // Rebuilding the open tab would throw away text typed into it. Changing to another tab does
    // discard it, because each visit creates a new widget.
    if (tab == m_current)
        return;
    m_current = tab;
    m_tabBar->setSelected(tab);
    QWidget* next = buildTab(tab);
    // Deleting at once relies on the call coming from the tab bar, which lies outside m_tab; a
    // signal sent from within the tab would return into a destroyed object.
    delete m_tab;
    m_tab = next;
    m_tabHost->addWidget(m_tab);
    // Released only now, after the old tab that used the notifier has been deleted.
    if (tab == SettingsTab::updates)
        m_settings.reset(); // no tab shows the settings state now
}

QWidget* SettingPage::buildTab(SettingsTab tab)
{
    if (tab == SettingsTab::updates) {
        // Watched only while this tab is open; building one of the other tabs drops both
        // subscriptions again.
        if (!m_version)
            m_version = m_container.watch(appVersionProvider);
        if (!m_updater)
            m_updater = m_container.watch(updaterViewProvider);
        return new UpdatesTab(m_version.get(), m_updater.get(), m_container.read(devModeProvider), m_services);
    }
    m_version.reset();
    m_updater.reset();
    // Organisation, units and account share one subscription, so moving between them keeps the
    // same notifier and its loaded state. It is watched anew after a visit to the updates tab.
    if (!m_settings)
        m_settings = m_container.watch(settingProvider);
    const auto settings = m_settings.get();
    switch (tab) {
    case SettingsTab::organization:
        return new OrganizationTab(settings, m_services);
    case SettingsTab::units:
        return new JosTab(settings);
    case SettingsTab::account:
        return new AccountTab(settings, m_services);
    // Already returned above; the case only completes the switch.
    case SettingsTab::updates:
        break;
    }
    return nullptr;
}

} // namespace veskar::settings
