#pragma once

#include <QDebug>
#include <QString>

#include <optional>

namespace veskar::app {

/// One item of the side navigation rail.
struct NavTabData
{
    QString label;
    QString icon;                      // a glyph name of the icon font
    std::optional<QString> activeIcon; // the plain icon when absent
    QString location;
    std::optional<QString> description; // part of the value; the rail does not show it

    const QString& iconFor(bool active) const { return active && activeIcon ? *activeIcon : icon; }
    /// "NavTab(label: Ankiety, location: /search)"
    QString toString() const;

    bool operator==(const NavTabData&) const = default;
};

/// Whether an item for `location` is the active one at `path`: the same path, or a path below it.
bool isNavLocationActive(const QString& path, const QString& location);

/// The rail's items in display order: the four sections, then settings, the log viewer and sign-out.
struct NavTabs
{
    static const NavTabData& search();
    static const NavTabData& print();
    static const NavTabData& scanner();
    static const NavTabData& summary();
    static const NavTabData& settings();
    static const NavTabData& logs();
    static const NavTabData& signOut();
};

size_t qHash(const NavTabData& tab, size_t seed = 0);
QDebug operator<<(QDebug out, const NavTabData& tab);

} // namespace veskar::app
