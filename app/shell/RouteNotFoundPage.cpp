/*
 * Builds the page for an unknown location: an icon, a fixed heading, the requested location and a
 * button back to the search route. The content is set once in the constructor; the only later
 * action is the button's click, which asks the enclosing router to navigate.
 */
#include "app/shell/RouteNotFoundPage.h"

#include "app/shell/ShellColors.h"
#include "shared/icons/MaterialIcons.h"

#include <veskar/router/Router.h>

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::app {

RouteNotFoundPage::RouteNotFoundPage(QString location, QWidget* parent)
    : QWidget(parent)
    , m_location(std::move(location))
{
    const ShellColors& colors = ShellColors::light();
    auto* icon = new icons::IconView(QStringLiteral("explore_off"), 72, colors.onSurfaceVariant, this);

    auto* heading = new QLabel(QStringLiteral("Nie znaleziono widoku"), this);
    heading->setObjectName(QStringLiteral("heading"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(22);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);

    auto* requested = new QLabel(m_location, this);
    requested->setObjectName(QStringLiteral("location"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    requested->setFont(mono);
    // The location can hold any characters, so it is shown literally and not interpreted as rich
    // text.
    requested->setTextFormat(Qt::PlainText);
    // Lets the user select the location with the mouse and copy it.
    requested->setTextInteractionFlags(Qt::TextSelectableByMouse);
    requested->setAlignment(Qt::AlignCenter);

    auto* back = new QPushButton(icons::icon(u"arrow_back", colors.onPrimary), QStringLiteral("Wróć do ankiet"), this);
    back->setObjectName(QStringLiteral("backToSearch"));
    back->setProperty("variant", QStringLiteral("filled"));
    back->setCursor(Qt::PointingHandCursor);
    // The router is looked up at the click and not in the constructor, where the page may not have
    // its place under a router yet. With no router found, the click does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto* router = router::Router::of(this))
            router->goNamed(QStringLiteral("search"));
    });

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(heading);
    layout->addSpacing(8);
    layout->addWidget(requested);
    layout->addSpacing(24);
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace veskar::app
