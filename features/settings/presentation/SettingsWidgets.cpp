/*
 * Builds the labels, cards and headers from which the settings tabs are assembled. The larger
 * pieces compose the smaller ones: the header and the banner use the label helpers, and the loader
 * is a panel that fills its own content layout. Child widgets are given a Qt parent, which then
 * owns them.
 */
#include "features/settings/presentation/SettingsWidgets.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace veskar::settings {

QLabel* styledLabel(const QString& text, const char* textStyle, QWidget* parent)
{
    return theme::plainLabel(text, textStyle, parent);
}

QLabel* weightedLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel otherwise detects rich text by itself; plain format shows markup in the text
    // literally.
    label->setTextFormat(Qt::PlainText);
    // font() returns a copy-like value, so the changed font takes effect only through setFont; the
    // family and the other attributes are kept.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

SettingsPanel::SettingsPanel(QWidget* parent)
    : QFrame(parent)
    , m_content(new QVBoxLayout(this))
{
    setProperty("card", true);
    setFrameShape(QFrame::StyledPanel);
    m_content->setContentsMargins(24, 24, 24, 24);
    m_content->setSpacing(16);
}

namespace {

QWidget* iconTile(const QString& glyph, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setFixedSize(40, 40);
    tile->setProperty("card", true);
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new icons::IconView(glyph, 24, theme::StudioAppTheme::colors().onSurface, tile), 0,
                      Qt::AlignCenter);
    return tile;
}

} // namespace

PanelHeader::PanelHeader(const QString& glyph, const QString& title, const QString& subtitle, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(iconTile(glyph, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styledLabel(title, "titleMedium", this));
    auto* sub = styledLabel(subtitle, "bodySmall", this);
    // Without wrapping, a long subtitle would force the whole header to its full text width.
    sub->setWordWrap(true);
    texts->addWidget(sub);
    // The stretch of 1 gives the texts all spare width and so pushes the trailing control to the
    // right end.
    row->addLayout(texts, 1);
    if (trailing) {
        // The header takes over the control, so it is destroyed together with the header. A null
        // control leaves the row with just the tile and the texts.
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

SettingsInfoBanner::SettingsInfoBanner(const QString& title, const QString& text, QWidget* parent)
    : QFrame(parent)
{
    setProperty("card", true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new icons::IconView(QStringLiteral("info_outline"), 20, theme::StudioAppTheme::colors().primary,
                                       this),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(weightedLabel(title, 14, QFont::Bold, this));
    auto* body = styledLabel(text, "bodySmall", this);
    body->setWordWrap(true);
    texts->addWidget(body);
    row->addLayout(texts, 1);
}

PanelFieldLabel::PanelFieldLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    QFont semiBold = font();
    semiBold.setPixelSize(14);
    semiBold.setWeight(QFont::DemiBold);
    setFont(semiBold);
}

PanelLoader::PanelLoader(QWidget* parent)
    : SettingsPanel(parent)
{
    setFixedHeight(kHeight);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0); // busy indicator
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    // Equal stretches above and below keep the spinner in the vertical middle of the fixed height,
    // of which the panel's margins take 48 of 180 pixels.
    content()->addStretch();
    content()->addWidget(spinner, 0, Qt::AlignCenter);
    content()->addStretch();
}

} // namespace veskar::settings
