#include "app/shell/NavTabData.h"

#include <QHashFunctions>

namespace veskar::app {

QString NavTabData::toString() const
{
    return QStringLiteral("NavTab(label: %1, location: %2)").arg(label, location);
}

bool isNavLocationActive(const QString& path, const QString& location)
{
    return path == location || path.startsWith(location + QLatin1Char('/'));
}

const NavTabData& NavTabs::search()
{
    static const NavTabData tab{QStringLiteral("Ankiety"), ShellIcon::Document, ShellIcon::DocumentFilled,
                                QStringLiteral("/search"), QStringLiteral("Przeglądaj i zarządzaj ankietami")};
    return tab;
}

const NavTabData& NavTabs::print()
{
    static const NavTabData tab{QStringLiteral("Drukuj"), ShellIcon::Printer, ShellIcon::PrinterFilled,
                                QStringLiteral("/print"), QStringLiteral("Drukuj ankiety")};
    return tab;
}

const NavTabData& NavTabs::scanner()
{
    static const NavTabData tab{QStringLiteral("Skanuj"), ShellIcon::Scanner, ShellIcon::ScannerFilled,
                                QStringLiteral("/scanner"), QStringLiteral("Skanuj ankiety")};
    return tab;
}

const NavTabData& NavTabs::summary()
{
    static const NavTabData tab{QStringLiteral("Podsumowanie"), ShellIcon::Dashboard, ShellIcon::DashboardFilled,
                                QStringLiteral("/summary"), QStringLiteral("Podsumowanie wyników")};
    return tab;
}

const NavTabData& NavTabs::settings()
{
    static const NavTabData tab{QStringLiteral("Ustawienia"), ShellIcon::Settings, ShellIcon::SettingsFilled,
                                QStringLiteral("/settings"), QStringLiteral("Ustawienia aplikacji")};
    return tab;
}

const NavTabData& NavTabs::logs()
{
    static const NavTabData tab{QStringLiteral("Logi"), ShellIcon::List, ShellIcon::ListFilled,
                                QStringLiteral("/logs"), QStringLiteral("Podgląd logów aplikacji")};
    return tab;
}

const NavTabData& NavTabs::signOut()
{
    static const NavTabData tab{QStringLiteral("Wyloguj"), ShellIcon::Logout, std::nullopt, QStringLiteral("/login"),
                                QStringLiteral("Wyloguj się z aplikacji")};
    return tab;
}

size_t qHash(const NavTabData& tab, size_t seed)
{
    return qHashMulti(seed, tab.label, static_cast<int>(tab.icon), tab.activeIcon ? static_cast<int>(*tab.activeIcon) : -1,
                      tab.location, tab.description.value_or(QString()), tab.description.has_value());
}

QDebug operator<<(QDebug out, const NavTabData& tab)
{
    QDebugStateSaver saver(out);
    out.noquote() << tab.toString();
    return out;
}

} // namespace veskar::app
