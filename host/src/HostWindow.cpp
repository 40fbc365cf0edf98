#include "HostWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace veskar::host {

QIcon programIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/veskar/icons/veskar-%1.png").arg(side), QSize(side, side));
    return icon;
}

HostWindow::HostWindow(QWidget* parent)
    : QWidget(parent)
    , m_container(new QWidget(this))
{
    setWindowTitle(QStringLiteral("Veskar"));
    setWindowIcon(programIcon());
    // Logical pixels: Qt scales them by the screen's device pixel ratio, so at 150 % the window
    // lands at (15, 15) with 1920 x 1080 device pixels.
    move(10, 10);
    resize(1280, 720);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    auto* content = new QVBoxLayout(m_container);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
}

void HostWindow::showAfterFirstFrame()
{
    QTimer::singleShot(0, this, [this] {
        show();
        activateWindow();
    });
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        QCoreApplication::quit();
}

} // namespace veskar::host
