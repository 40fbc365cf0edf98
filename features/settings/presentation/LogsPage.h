#pragma once

#include "core/AppLogger.h"
#include "features/settings/presentation/SettingsServices.h"

#include <veskar/di/Container.h>

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace veskar::settings {

class LogsUnlocked;
class PinField;

/// The log gate: the support PIN unlocks the log viewer.
class LogsPinGate : public QWidget
{
    Q_OBJECT
public:
    LogsPinGate(std::function<bool(const QString&)> matches, QWidget* parent = nullptr);
    PinField* pinField() const { return m_pin; }
    QPushButton* unlockButton() const { return m_unlock; }

signals:
    void unlocked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tryUnlock();

    std::function<bool(const QString&)> m_matches;
    PinField* m_pin = nullptr;
    QPushButton* m_unlock = nullptr;
};

/// The application log of this run: the logger's history, then every new record as it comes, with a
/// level filter; "Zapisz" writes the shown records to a file chosen in the save dialog.
class LogViewer : public QWidget
{
    Q_OBJECT
public:
    LogViewer(AppLogger& logger, SettingsServices services, QWidget* parent = nullptr);

    QPlainTextEdit* text() const { return m_text; }
    QPushButton* saveButton() const { return m_save; }
    /// The text of every record the viewer holds, one after another.
    QString logText() const;
    /// Writes the whole log to `path`; false (with an error notice) when it cannot be written.
    bool saveTo(const QString& path);

private:
    void append(const LogRecord& record);
    void rebuild();

    SettingsServices m_services;
    QList<LogRecord> m_records;
    QPushButton* m_save = nullptr;
    QPlainTextEdit* m_text = nullptr;
};

/// The page of "/logs": the gate while the log access is locked, the viewer once it is unlocked.
class LogsPage : public QWidget
{
    Q_OBJECT
public:
    /// The route's page: watches the log-access flag for as long as it is shown. Empty members of
    /// `services` take the program's behaviour; the notices default to the application's notice list.
    explicit LogsPage(di::Container& container, SettingsServices services = {}, QWidget* parent = nullptr);
    /// Over a given flag and logger (the application's logger when null); `services` are used as given.
    LogsPage(std::shared_ptr<LogsUnlocked> logsUnlocked, SettingsServices services, AppLogger* logger = nullptr,
             QWidget* parent = nullptr);

    LogsPinGate* gate() const { return m_gate; }
    /// Null until the page has been unlocked.
    LogViewer* viewer() const { return m_viewer; }

private:
    void render();

    LogsPage(di::Subscription<LogsUnlocked> subscription, SettingsServices services, QWidget* parent);

    di::Subscription<LogsUnlocked> m_subscription;
    std::shared_ptr<LogsUnlocked> m_logsUnlocked;
    SettingsServices m_services;
    AppLogger* m_logger;
    QStackedWidget* m_stack = nullptr;
    LogsPinGate* m_gate = nullptr;
    LogViewer* m_viewer = nullptr;
};

} // namespace veskar::settings
