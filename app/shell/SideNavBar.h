#pragma once

#include "app/shell/NavTabData.h"
#include "core/Result.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace veskar::settings {
class LogsUnlocked;
}

namespace veskar::app {

/// What the rail needs besides the current path.
struct SideNavServices
{
    /// Watches the log-viewer flag for as long as the rail holds the result; empty: no "Logi" item.
    std::function<std::shared_ptr<settings::LogsUnlocked>()> logsUnlocked;
    std::function<QCoro::Task<Result<>>()> signOut;
    std::function<void(const AppErrorPtr&)> showError;
    /// Goes to a location or a route name; the rail's router when left empty.
    std::function<void(const QString& location)> go;
    std::function<void(const QString& routeName)> goNamed;
};

class SideNavItem : public QWidget
{
    Q_OBJECT
public:
    SideNavItem(NavTabData tab, bool active, QWidget* parent = nullptr);

    const NavTabData& tab() const { return m_tab; }
    bool isActive() const { return m_active; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    NavTabData m_tab;
    bool m_active = false;
    bool m_hovered = false;
};

/// The side navigation of the shell: the four sections, settings, the log viewer when unlocked,
/// and sign-out.
class SideNavBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 216;

    SideNavBar(QString currentPath, SideNavServices services, QWidget* parent = nullptr);

    const QString& currentPath() const { return m_currentPath; }
    QList<SideNavItem*> items() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void open(const NavTabData& tab);
    QCoro::Task<> signOut();

    QString m_currentPath;
    SideNavServices m_services;
    std::shared_ptr<settings::LogsUnlocked> m_logsUnlocked;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace veskar::app
