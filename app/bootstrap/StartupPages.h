#pragma once

#include "app/bootstrap/BootstrapState.h"
#include "core/AppError.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;

namespace veskar::app {

class BootstrapNotifier;
class StatusLine;

/// The status line's text for a step; empty while starting.
QString bootstrapStepText(BootstrapStep step);

/// The splash: the application's name and mark over an animated background, a loading animation
/// and the status line of a start-up update.
class StartupLoadingPage : public QWidget
{
    Q_OBJECT
public:
    StartupLoadingPage(QPointer<BootstrapNotifier> bootstrap, QString appName, QWidget* parent = nullptr);

    BootstrapStep step() const { return m_step; }
    QString statusText() const;

private:
    void readStep();

    QPointer<BootstrapNotifier> m_bootstrap;
    BootstrapStep m_step = BootstrapStep::Starting;
    StatusLine* m_status = nullptr;
};

/// The folded technical text of a failure with its copy button.
class TechnicalDetails : public QWidget
{
    Q_OBJECT
public:
    TechnicalDetails(AppErrorPtr error, StackTrace stackTrace, QWidget* parent = nullptr);

    /// technicalMessage, an empty line, then the error's own stack trace or the one given.
    const QString& technicalText() const { return m_text; }
    bool isExpanded() const { return m_expanded; }

private:
    void setExpanded(bool expanded);

    QString m_text;
    bool m_expanded = false;
    QPushButton* m_toggle = nullptr;
    QToolButton* m_copy = nullptr;
    QWidget* m_box = nullptr;
};

/// Shown when start-up failed: the error, a button that runs start-up again, the details.
class StartupErrorPage : public QWidget
{
    Q_OBJECT
public:
    StartupErrorPage(AppErrorPtr error, StackTrace stackTrace, std::function<void()> retry, QWidget* parent = nullptr);

private:
    AppErrorPtr m_error;
};

} // namespace veskar::app
