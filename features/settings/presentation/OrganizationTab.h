#pragma once

#include "features/settings/presentation/SettingsServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;

namespace veskar::settings {

class LogoPreview;
class PanelLoader;
class SettingNotifier;
class SettingsPanel;

/// The organisation's name and logo. Shows the loader until the organisation has been loaded.
class OrganizationTab : public QWidget
{
    Q_OBJECT
public:
    OrganizationTab(std::shared_ptr<SettingNotifier> settings, SettingsServices services, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_nameField; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* changeLogoButton() const { return m_changeLogoButton; }
    QPushButton* defaultLogoButton() const { return m_defaultLogoButton; }
    LogoPreview* logoPreview() const { return m_logoPreview; }
    bool isLoading() const;

    /// "Zmień logo": choose a file, check it and upload it.
    void uploadLogo();
    /// Opens the full-screen view when the state holds logo bytes.
    void showFullScreenLogo();

private:
    void render();
    void updateSaveButton();

    std::shared_ptr<SettingNotifier> m_settings;
    SettingsServices m_services;
    QString m_storedName;
    PanelLoader* m_loader = nullptr;
    SettingsPanel* m_panel = nullptr;
    QLineEdit* m_nameField = nullptr;
    LogoPreview* m_logoPreview = nullptr;
    QPushButton* m_changeLogoButton = nullptr;
    QPushButton* m_defaultLogoButton = nullptr;
    QPushButton* m_saveButton = nullptr;
};

} // namespace veskar::settings
