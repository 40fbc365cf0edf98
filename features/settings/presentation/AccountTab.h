/*
 * Declares the account tab, a view over SettingNotifier whose sign-out goes through the callbacks
 * held in SettingsServices.
 */
#pragma once

#include "features/settings/presentation/SettingsServices.h"
#include "shared/theme/Labels.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace veskar::settings {

class PanelLoader;
class SettingNotifier;
class SettingsPanel;

/// Who is signed in, and sign-out.
class AccountTab : public QWidget
{
    Q_OBJECT
public:
    AccountTab(std::shared_ptr<SettingNotifier> settings, SettingsServices services, QWidget* parent = nullptr);

    QLabel* avatar() const { return m_avatar; }
    theme::ElidedLabel* emailLabel() const { return m_email; }
    QPushButton* signOutButton() const { return m_signOut; }
    // True while the state has no user; read from the notifier, not from the loader's visibility.
    bool isLoading() const;

private:
    void render();
    QCoro::Task<> signOut();

    // Shared ownership keeps the notifier alive for as long as the tab reads from it.
    std::shared_ptr<SettingNotifier> m_settings;
    SettingsServices m_services;
    PanelLoader* m_loader = nullptr;
    SettingsPanel* m_panel = nullptr;
    QLabel* m_avatar = nullptr;
    theme::ElidedLabel* m_email = nullptr;
    QPushButton* m_signOut = nullptr;
};

} // namespace veskar::settings
