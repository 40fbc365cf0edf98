/*
 * Builds the rail's item values and decides which of them matches the current path. SideNavBar
 * reads the tabs in display order and later compares a tapped tab with signOut() by value. Every
 * tab is a function-local static, built on the first call and shared by reference for the rest of
 * the run.
 */
#include "app/shell/NavTabData.h"

#include <QHashFunctions>

namespace veskar::app {

QString NavTabData::toString() const
{
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the label is
    // left as it is.
    return QStringLiteral("NavTab(label: %1, location: %2)").arg(label, location);
}

// The added slash keeps the match on whole path segments: "/search/7" activates "/search", while
// "/searching" does not. A location of "/" would look for "//", so it would not match "/search".
bool isNavLocationActive(const QString& path, const QString& location)
{
    return path == location || path.startsWith(location + QLatin1Char('/'));
}

// The icon font has one style, so an active item shows the same glyph as an inactive one and the
// rail's highlight tells them apart.
const NavTabData& NavTabs::search()
{
    static const NavTabData tab{QStringLiteral("Ankiety"), QStringLiteral("description"), QStringLiteral("description"),
                                QStringLiteral("/search"), QStringLiteral("Przeglądaj i zarządzaj ankietami")};
    return tab;
}

const NavTabData& NavTabs::print()
{
    static const NavTabData tab{QStringLiteral("Drukuj"), QStringLiteral("print"), QStringLiteral("print"),
                                QStringLiteral("/print"), QStringLiteral("Drukuj ankiety")};
    return tab;
}

const NavTabData& NavTabs::scanner()
{
    static const NavTabData tab{QStringLiteral("Skanuj"), QStringLiteral("document_scanner"),
                                QStringLiteral("document_scanner"), QStringLiteral("/scanner"),
                                QStringLiteral("Skanuj ankiety")};
    return tab;
}

const NavTabData& NavTabs::summary()
{
    static const NavTabData tab{QStringLiteral("Podsumowanie"), QStringLiteral("dashboard"),
                                QStringLiteral("dashboard"), QStringLiteral("/summary"),
                                QStringLiteral("Podsumowanie wyników")};
    return tab;
}

const NavTabData& NavTabs::settings()
{
    static const NavTabData tab{QStringLiteral("Ustawienia"), QStringLiteral("settings"), QStringLiteral("settings"),
                                QStringLiteral("/settings"), QStringLiteral("Ustawienia aplikacji")};
    return tab;
}

const NavTabData& NavTabs::logs()
{
    static const NavTabData tab{QStringLiteral("Logi"), QStringLiteral("list"), QStringLiteral("list"),
                                QStringLiteral("/logs"), QStringLiteral("Podgląd logów aplikacji")};
    return tab;
}

// The location is not followed when this item is tapped: SideNavBar::open() recognises the whole
// value and signs out instead.
const NavTabData& NavTabs::signOut()
{
    static const NavTabData tab{QStringLiteral("Wyloguj"), QStringLiteral("logout"), std::nullopt,
                                QStringLiteral("/login"), QStringLiteral("Wyloguj się z aplikacji")};
    return tab;
}

size_t qHash(const NavTabData& tab, size_t seed)
{
    // Hashes the same fields that the defaulted operator== compares, so equal tabs get equal
    // hashes. The has_value() flags keep an absent optional apart from one that holds an empty
    // string.
    return qHashMulti(seed, tab.label, tab.icon, tab.activeIcon.value_or(QString()), tab.activeIcon.has_value(),
                      tab.location, tab.description.value_or(QString()), tab.description.has_value());
}

QDebug operator<<(QDebug out, const NavTabData& tab)
{
    // Gives the caller's stream its quoting and spacing back after noquote().
    QDebugStateSaver saver(out);
    out.noquote() << tab.toString();
    return out;
}

} // namespace veskar::app
