/*
 * Declares the updates tab, which mirrors three shared sources in its widgets, along with the two
 * functions that turn an updater state into text. Those functions depend on nothing but their
 * argument, so they can be used without a widget.
 */
#pragma once

#include "features/settings/application/UpdaterView.h"
#include "features/settings/presentation/SettingsServices.h"

#include <veskar/di/AsyncNotifier.h>

#include <QWidget>

#include <memory>

class QLabel;

namespace veskar::icons {
class IconView;
}
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace veskar {
class DevMode;
}

namespace veskar::settings {

class DevModePanel;
class SecretTapGesture;

/// The status row's text for a state of the updater.
QString updateStatusText(const updater::UpdateState& state);
/// "Ostatnie sprawdzenie: dd.MM.yyyy, HH:mm", or "... jeszcze nie sprawdzono".
QString lastCheckedText(const updater::UpdateState& state);

/// The installed version, the background updater's state and, while developer mode is on, its panel.
class UpdatesTab : public QWidget
{
    Q_OBJECT
public:
    // `version` may be null; `updater` and `devMode` must be set. `services` needs a non-empty
    // askDevModePin before the version row is tapped seven times.
    UpdatesTab(std::shared_ptr<di::AsyncNotifier<QString>> version, std::shared_ptr<UpdaterView> updater,
               std::shared_ptr<DevMode> devMode, SettingsServices services, QWidget* parent = nullptr);

    // The accessors return widgets owned by the tab, valid only during its lifetime.
    QLabel* versionLabel() const { return m_version; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* lastCheckedLabel() const { return m_lastChecked; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* checkButton() const { return m_check; }
    QPushButton* restartButton() const { return m_restart; }
    SecretTapGesture* versionGesture() const { return m_versionGesture; }
    // Null while developer mode is off; do not keep the pointer across a mode change.
    DevModePanel* devModePanel() const { return m_devModePanel; }

private:
    void renderVersion();
    void renderStatus();
    void renderDevMode();
    // Does nothing when the mode is already on.
    void unlockDevMode();

    std::shared_ptr<di::AsyncNotifier<QString>> m_versionSource;
    std::shared_ptr<UpdaterView> m_updater;
    std::shared_ptr<DevMode> m_devMode;
    SettingsServices m_services;
    QLabel* m_version = nullptr;
    SecretTapGesture* m_versionGesture = nullptr;
    icons::IconView* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_lastChecked = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_restart = nullptr;
    // Kept after construction so that renderDevMode can append the panel below the card.
    QVBoxLayout* m_layout = nullptr;
    // Its being null or not is what renderDevMode compares with the mode.
    DevModePanel* m_devModePanel = nullptr;
};

} // namespace veskar::settings
