#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veskar {
class DevMode;
}

namespace veskar::theme {
class ToggleSwitch;
}

namespace veskar::settings {

using PinMatcher = std::function<bool(const QString& pin)>;

/// The PIN field of both unlocks: digits only, hidden, centred, with "Nieprawidłowy kod" under it after
/// a wrong PIN until it is left.
class PinField : public QWidget
{
    Q_OBJECT
public:
    explicit PinField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QLabel* errorLabel() const { return m_error; }
    /// Compares the text with `matches`; a wrong PIN shows the error and clears the field.
    bool check(const PinMatcher& matches);

signals:
    void submitted();

private:
    QLineEdit* m_edit = nullptr;
    QLabel* m_error = nullptr;
};

/// "Tryb deweloperski": accepted only with the right PIN; "Anuluj" rejects.
class DevModePinDialog : public QDialog
{
    Q_OBJECT
public:
    DevModePinDialog(PinMatcher matches, QWidget* parent = nullptr);
    PinField* pinField() const { return m_pin; }
    QPushButton* unlockButton() const { return m_unlock; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void tryUnlock();

    PinMatcher m_matches;
    PinField* m_pin = nullptr;
    QPushButton* m_unlock = nullptr;
    QPushButton* m_cancel = nullptr;
};

/// Shown under the updates panel while developer mode is on; its switch turns the mode off.
class DevModePanel : public QWidget
{
    Q_OBJECT
public:
    explicit DevModePanel(std::shared_ptr<DevMode> devMode, QWidget* parent = nullptr);
    theme::ToggleSwitch* modeSwitch() const { return m_switch; }

private:
    std::shared_ptr<DevMode> m_devMode;
    theme::ToggleSwitch* m_switch = nullptr;
};

} // namespace veskar::settings
