#pragma once

#include "features/settings/domain/SettingsTab.h"
#include "features/settings/presentation/SettingsServices.h"

#include <veskar/di/Container.h>
#include <veskar/di/AsyncNotifier.h>

#include <QMap>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace veskar::settings {

class SettingNotifier;
class UpdaterView;
class SecretTapGesture;

/// One button per tab; the selected one is highlighted.
class SettingsTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsTabBar(QWidget* parent = nullptr);
    void setSelected(SettingsTab tab);
    QPushButton* button(SettingsTab tab) const { return m_buttons.value(tab); }

signals:
    void selected(veskar::settings::SettingsTab tab);

private:
    QMap<SettingsTab, QPushButton*> m_buttons;
};

/// The page of "/settings": title, tab bar and the selected tab, which starts at the organisation.
class SettingPage : public QWidget
{
    Q_OBJECT
public:
    /// Empty members of `services` take the program's behaviour; the notices default to the
    /// application's notice list and sign-out to the sign-out use case.
    SettingPage(di::Container& container, SettingsServices services = {}, QWidget* parent = nullptr);

    SettingsTab currentTab() const { return m_current; }
    void selectTab(SettingsTab tab);
    QWidget* currentTabWidget() const { return m_tab; }
    SettingsTabBar* tabBar() const { return m_tabBar; }
    SecretTapGesture* titleGesture() const { return m_titleGesture; }

private:
    QWidget* buildTab(SettingsTab tab);

    di::Container& m_container;
    SettingsServices m_services;
    SettingsTab m_current = SettingsTab::organization;
    // Held only while a tab that shows the settings state is on screen: leaving them disposes the
    // state holder, and coming back loads everything again.
    di::Subscription<SettingNotifier> m_settings;
    di::Subscription<di::AsyncNotifier<QString>> m_version;
    di::Subscription<UpdaterView> m_updater;
    SettingsTabBar* m_tabBar = nullptr;
    SecretTapGesture* m_titleGesture = nullptr;
    QVBoxLayout* m_tabHost = nullptr;
    QWidget* m_tab = nullptr;
};

} // namespace veskar::settings
