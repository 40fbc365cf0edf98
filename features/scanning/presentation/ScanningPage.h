#pragma once

// The screen of "/scanner": the configuration view, the session view or the scan list, as the state
// holder's view mode says, each queued session error in its own dialog, and the page viewer.

#include "features/scanning/presentation/ScanWidgets.h"
#include "features/scanning/presentation/ZoomedScanViewer.h"

#include <veskar/di/Container.h>

#include <QDialog>

class QLabel;
class QPushButton;

namespace veskar::scanning {

class ScanConfigView;
class ScanListView;
class ScanSessionView;

/// "Wystąpił błąd" with the text and "Zamknij"; Esc acts as "Zamknij", a click beside it does nothing.
class ScanErrorDialog : public QDialog
{
    Q_OBJECT
public:
    ScanErrorDialog(const QString& text, QWidget* parent);
    QLabel* text() const { return m_text; }
    QPushButton* closeButton() const { return m_close; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_close = nullptr;
};

class ScanningPage : public QWidget
{
    Q_OBJECT
public:
    ScanningPage(di::Container& container, QString appName, QWidget* parent = nullptr);
    ~ScanningPage() override;

    ScanningUiNotifier& notifier() const { return *m_notifier; }
    FadingStack* stack() const { return m_stack; }
    ScanConfigView* configView() const { return m_config; }
    ScanSessionView* sessionView() const { return m_session; }
    /// The list exists while the view mode is the list's.
    ScanListView* listView() const { return m_list; }
    /// The open error dialogs, oldest first.
    QList<ScanErrorDialog*> errorDialogs() const;
    ZoomedScanViewer* viewer() const { return m_viewer; }
    void openViewer(QList<ScanPtr> scans, int index, std::optional<InitialImageData> initial = std::nullopt);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void showErrors();

    di::Subscription<ScanningUiNotifier> m_subscription;
    std::shared_ptr<ScanningUiNotifier> m_notifier;
    FadingStack* m_stack = nullptr;
    ScanConfigView* m_config = nullptr;
    ScanSessionView* m_session = nullptr;
    ScanListView* m_list = nullptr;
    QList<QPointer<ScanErrorDialog>> m_dialogs;
    QPointer<ZoomedScanViewer> m_viewer;
};

} // namespace veskar::scanning
