/*
 * Declares the units tab as two cooperating widgets. AddJosForm only reports its outcome through
 * submitted and cancelled and holds no notifier, while JosTab keeps the shared SettingNotifier
 * together with the header button, the form, the list box and the empty state. The getters hand
 * out plain pointers to these inner widgets and pass on no ownership.
 */
#pragma once

#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace veskar::settings {

class SettingNotifier;

/// The add form of the units tab: a name and two actions.
class AddJosForm : public QWidget
{
    Q_OBJECT
public:
    explicit AddJosForm(QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_nameField; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

signals:
    /// The trimmed name; never empty.
    void submitted(const QString& name);
    void cancelled();

private:
    void submit();

    QLineEdit* m_nameField = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

/// The account's organisational units, listed and added.
class JosTab : public QWidget
{
    Q_OBJECT
public:
    explicit JosTab(std::shared_ptr<SettingNotifier> settings, QWidget* parent = nullptr);

    QPushButton* headerButton() const { return m_headerButton; }
    AddJosForm* form() const { return m_form; }
    bool isFormOpen() const { return m_formOpen; }
    QFrame* listBox() const { return m_listBox; }
    QWidget* emptyState() const { return m_emptyState; }
    QStringList shownNames() const;

private:
    void setFormOpen(bool open);
    void render();

    std::shared_ptr<SettingNotifier> m_settings;
    // Read by isFormOpen() in place of the form's visibility, which Qt would also report as false
    // while the whole tab is hidden.
    bool m_formOpen = false;
    QPushButton* m_headerButton = nullptr;
    AddJosForm* m_form = nullptr;
    QFrame* m_listBox = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_emptyState = nullptr;
};

} // namespace veskar::settings
