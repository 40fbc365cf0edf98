#pragma once

#include <QIcon>
#include <QWidget>

namespace veskar::host {

/// The program's icon: the brand mark in seven sizes, from the program's resources. (Windows keeps
/// such an icon, with a version resource and a manifest, in the executable; a Linux program has no
/// such resources and sets its window and application icon at start instead.)
QIcon programIcon();

/// The program's main window: a plain frame whose content area the application library fills.
/// Closing it ends the event loop, even while other top-level windows are open.
class HostWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HostWindow(QWidget* parent = nullptr);

    [[nodiscard]] QWidget* container() const { return m_container; }

    /// Shows the window once the event loop has run what the application queued at its start,
    /// so the first frame drawn already holds the application's view.
    void showAfterFirstFrame();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_container = nullptr;
};

} // namespace veskar::host
