/*
 * Builds one notice's card and sends its clicks back to the notice list. The constructor lays out
 * icon, message and close button, adds an action row when there is a label, and calls addDetails()
 * when there is technical text. The card never removes itself: closing goes to dismiss() on the
 * list, and whoever shows the card reacts to the change. Folding stays local, with m_unfolded
 * driving both the toggle's icon and the text box.
 */
#include "shared/notices/presentation/NoticeCard.h"

#include "shared/notices/application/AppNotices.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskar::notices {

namespace {

QColor severityColor(NoticeSeverity severity, const theme::AppTheme& theme)
{
    switch (severity) {
    case NoticeSeverity::info:
        return theme.colors.primary;
    case NoticeSeverity::warning:
        // The theme always has a tertiary colour; the secondary one stands in for a theme without it.
        return theme.colors.tertiary.isValid() ? theme.colors.tertiary : theme.colors.secondary;
    case NoticeSeverity::error:
        return theme.colors.error;
    case NoticeSeverity::update:
        break;
    }
    return theme.success;
}

const char16_t* severityGlyph(NoticeSeverity severity)
{
    switch (severity) {
    case NoticeSeverity::info:
        return u"info";
    case NoticeSeverity::warning:
        return u"warning";
    case NoticeSeverity::error:
        return u"error";
    case NoticeSeverity::update:
        break;
    }
    return u"system_update";
}

// The role is the name of a dynamic property set to true, which a stylesheet selector can match.
// The button shows no text, so the name serves as both tooltip and accessible name.
QToolButton* iconButton(const char16_t* glyph, const QColor& colour, const QString& name, const char* role,
                        QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icons::icon(glyph, colour));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setProperty(role, true);
    button->setAutoRaise(true);
    return button;
}

} // namespace

NoticeCard::NoticeCard(AppNotice notice, AppNotices* notices, const theme::AppTheme& theme, QWidget* parent)
    : QFrame(parent)
    , m_notice(std::move(notice))
    , m_notices(notices)
{
    const QString severity = severityName(m_notice.severity);
    // Dynamic properties for the stylesheet; the action button repeats the severity because a
    // property on the card is not inherited by its children.
    setProperty("noticeCard", true);
    setProperty("severity", severity);
    setFixedWidth(kWidth);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    QColor shadowColor = theme.colors.shadow;
    // 48 of 255 leaves the shadow about 19 % opaque.
    shadowColor.setAlpha(48);
    shadow->setColor(shadowColor);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 8, 10);
    layout->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new icons::IconView(QString::fromUtf16(severityGlyph(m_notice.severity)), 24,
                                     severityColor(m_notice.severity, theme), this);
    icon->setObjectName(QStringLiteral("noticeIcon"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* message = new QLabel(m_notice.message, this);
    message->setObjectName(QStringLiteral("noticeMessage"));
    // Messages carry outside text (unit names, file names, backend errors): never read as markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message, 1);
    // Must be set before addDetails(), which uses it for the copy button and, through
    // showFoldIcon(), for the toggle.
    m_muted = theme.colors.onSurfaceVariant;
    auto* close = iconButton(u"close", m_muted, QStringLiteral("Zamknij"), "noticeClose", this);
    row->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(row);
    connect(close, &QToolButton::clicked, this, [this] {
        // The list reports the change before dismiss() returns, so a listener drops this card
        // while its own click is still being handled and must defer the deletion.
        if (m_notices)
            m_notices->dismiss(m_notice.id);
    });

    if (m_notice.actionLabel) {
        auto* action =
            new QPushButton(icons::icon(u"restart_alt", theme.colors.onPrimary), *m_notice.actionLabel, this);
        action->setProperty("noticeAction", true);
        action->setProperty("severity", severity);
        auto* actionRow = new QHBoxLayout;
        actionRow->addStretch(1);
        actionRow->addWidget(action);
        layout->addLayout(actionRow);
        connect(action, &QPushButton::clicked, this, [this] {
            // A label can come without a callback, and calling an empty std::function would throw.
            // The notice stays open after the action unless the callback closes it.
            if (m_notice.onAction)
                m_notice.onAction();
        });
    }

    if (m_notice.technicalDetails)
        addDetails(layout);
}

// Puts the row with the toggle and the copy button above the text box. The layout must be the
// constructor's QVBoxLayout, as the cast is unchecked, and technicalDetails must hold a value
// because it is dereferenced.
void NoticeCard::addDetails(QLayout* layout)
{
    auto* row = new QHBoxLayout;
    m_toggle = new QToolButton(this);
    m_toggle->setText(QStringLiteral("Szczegóły techniczne"));
    m_toggle->setProperty("variant", QStringLiteral("text"));
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setIconSize(QSize(18, 18));
    row->addWidget(m_toggle);
    row->addStretch(1);
    auto* copy = iconButton(u"content_copy", m_muted, QStringLiteral("Kopiuj"), "noticeCopy", this);
    copy->setObjectName(QStringLiteral("noticeCopy"));
    row->addWidget(copy);
    static_cast<QVBoxLayout*>(layout)->addLayout(row);

    m_details = new QPlainTextEdit(*m_notice.technicalDetails, this);
    m_details->setProperty("noticeDetails", true);
    m_details->setReadOnly(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_details->setFont(mono);
    m_details->setMaximumHeight(kDetailsMaxHeight);
    // Hidden explicitly, so showing the card does not reveal it; this matches m_unfolded starting
    // as false.
    m_details->setVisible(false);
    layout->addWidget(m_details);

    showFoldIcon();
    connect(m_toggle, &QToolButton::clicked, this, &NoticeCard::toggleDetails);
    connect(copy, &QToolButton::clicked, this, &NoticeCard::copyDetails);
}

void NoticeCard::toggleDetails()
{
    m_unfolded = !m_unfolded;
    showFoldIcon();
    m_details->setVisible(m_unfolded);
}

void NoticeCard::showFoldIcon()
{
    const QString glyph = m_unfolded ? QStringLiteral("expand_less") : QStringLiteral("expand_more");
    m_toggle->setIcon(icons::icon(glyph, m_muted));
    // Keeps the glyph's name readable on the button; the overlay tests check it to see which way
    // the toggle points.
    m_toggle->setProperty("glyph", glyph);
}

void NoticeCard::copyDetails()
{
    // One blank line separates the message from the details. The confirmation below is itself a
    // notice, so with four cards showing it pushes this one out if it is the oldest.
    QApplication::clipboard()->setText(m_notice.message + QStringLiteral("\n\n")
                                       + m_notice.technicalDetails.value_or(QString()));
    if (m_notices)
        m_notices->showInfo(QStringLiteral("Skopiowano szczegóły do schowka"));
}

} // namespace veskar::notices
