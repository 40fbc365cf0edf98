/*
 * Builds a static page that shows the route's name and, when given, a line of detail below it,
 * both centred between two equal stretches.
 */
#include "app/shell/PlaceholderPage.h"

#include "app/shell/ShellColors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veskar::app {

PlaceholderPage::PlaceholderPage(QString routeName, QString detail, QWidget* parent)
    : QWidget(parent)
    , m_routeName(std::move(routeName))
{
    // Reads the member, because the parameter was already moved from in the initialiser list.
    setObjectName(QStringLiteral("placeholder-") + m_routeName);
    auto* title = new QLabel(m_routeName, this);
    title->setObjectName(QStringLiteral("routeName"));
    // Plain text keeps a name with markup characters from being rendered as rich text.
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(title);
    // Without a detail no second label is created, so the title alone sits in the middle.
    if (!detail.isEmpty()) {
        auto* info = new QLabel(detail, this);
        info->setObjectName(QStringLiteral("detail"));
        info->setTextFormat(Qt::PlainText);
        info->setAlignment(Qt::AlignCenter);
        QPalette muted = info->palette();
        muted.setColor(QPalette::WindowText, ShellColors::light().onSurfaceVariant);
        info->setPalette(muted);
        layout->addWidget(info);
    }
    layout->addStretch(1);
}

} // namespace veskar::app
