#pragma once

// The configuration view: scanner, unit and completion date in three steps, and the action panel
// with the summary, the start button, the developer-mode imports, the way to the list and the clock.

#include "features/scanning/presentation/ScanWidgets.h"

#include "di/DevMode.h"

#include <veskar/di/Container.h>

#include <QDialog>

class QBoxLayout;
class QCalendarWidget;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace veskar::scanning {

/// A 38×38 step badge: the number until the step is done, then a green check mark.
class StepBadge : public QWidget
{
    Q_OBJECT
public:
    StepBadge(int number, QWidget* parent = nullptr);
    void setDone(bool done);
    bool isDone() const { return m_done; }
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number;
    bool m_done = false;
};

/// The calendar dialog: 1 January 2000 to today.
class CompletionDateDialog : public QDialog
{
    Q_OBJECT
public:
    CompletionDateDialog(QDate initial, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }
    QDate chosen() const;

private:
    QCalendarWidget* m_calendar = nullptr;
};

class ScanConfigView : public QWidget
{
    Q_OBJECT
public:
    ScanConfigView(di::Container& container, ScanningUiNotifier* notifier, QString appName, QWidget* parent = nullptr);
    ~ScanConfigView() override;

    QLabel* headerText() const { return m_headerText; }
    StepBadge* badge(int step) const { return m_badges[step - 1]; }
    QComboBox* scannerDropdown() const { return m_scanners; }
    QPushButton* refreshButton() const { return m_refresh; }
    /// Whether the refresh button shows the turning ring in place of its symbol.
    bool refreshShowsRing() const;
    QWidget* noScannerBanner() const { return m_noScanner; }
    QStackedWidget* josState() const { return m_josStack; }
    QComboBox* josDropdown() const { return m_jos; }
    QLabel* josErrorText() const { return m_josError; }
    QWidget* allJosNote() const { return m_allJosNote; }
    QLabel* josMessage() const { return m_josMessage; }
    QPushButton* dateField() const { return m_dateField; }
    QToolButton* clearDateButton() const { return m_clearDate; }
    QPushButton* todayButton() const { return m_today; }
    QLabel* visualText() const { return m_visualText; }
    QLabel* summaryValue(int index) const { return m_summary[index]; }
    QPushButton* startButton() const { return m_start; }
    QLabel* startHint() const { return m_startHint; }
    QWidget* localImport() const { return m_localImport; }
    QPushButton* importFilesButton() const { return m_importFiles; }
    QPushButton* importFolderButton() const { return m_importFolder; }
    QPushButton* browseButton() const { return m_browse; }
    SessionTimer* sessionTimer() const { return m_timer; }
    QWidget* actionPanel() const { return m_actionPanel; }
    QBoxLayout* sidesLayout() const { return m_sides; }
    /// The open date dialog, if any.
    CompletionDateDialog* dateDialog() const { return m_dateDialog; }
    void openDateDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void connectScanners();
    void connectOptions();
    void keepScannerValid();
    bool hasOwnJos() const;
    void updateLayout();

    di::Container& m_container;
    QPointer<ScanningUiNotifier> m_notifier;
    di::Subscription<ScannerListNotifier> m_scannerList;
    di::Subscription<JosOptionsNotifier> m_options;
    di::Subscription<DevMode> m_devMode;
    QList<QMetaObject::Connection> m_connections;
    QMetaObject::Connection m_scannerConnection;
    QMetaObject::Connection m_optionsConnection;
    bool m_rendering = false;

    QLabel* m_headerText = nullptr;
    StepBadge* m_badges[3] = {};
    QComboBox* m_scanners = nullptr;
    QPushButton* m_refresh = nullptr;
    QVariantAnimation* m_refreshRing = nullptr; ///< turns the ring on the refresh button while listing
    std::optional<QString> m_shownJos;          ///< the unit id the field's text was last set for
    QWidget* m_noScanner = nullptr;
    QLabel* m_noScannerTitle = nullptr;
    QLabel* m_noScannerText = nullptr;
    QWidget* m_josBody = nullptr;
    QStackedWidget* m_josStack = nullptr;
    QComboBox* m_jos = nullptr;
    QLabel* m_josError = nullptr;
    QWidget* m_allJosNote = nullptr;
    QLabel* m_josMessage = nullptr;
    QPushButton* m_dateField = nullptr;
    QToolButton* m_clearDate = nullptr;
    QPushButton* m_today = nullptr;
    QWidget* m_visualIcon = nullptr;
    QLabel* m_visualText = nullptr;
    QLabel* m_summary[3] = {};
    QPushButton* m_start = nullptr;
    QLabel* m_startHint = nullptr;
    QWidget* m_localImport = nullptr;
    QPushButton* m_importFiles = nullptr;
    QPushButton* m_importFolder = nullptr;
    QPushButton* m_browse = nullptr;
    SessionTimer* m_timer = nullptr;
    QWidget* m_stepsPanel = nullptr;
    QWidget* m_actionPanel = nullptr;
    QBoxLayout* m_sides = nullptr;
    QPointer<CompletionDateDialog> m_dateDialog;
};

} // namespace veskar::scanning
