/*
 * Shows the signed-in user's initials and email and offers sign-out. The constructor builds a
 * loader and a panel, and render() shows one or the other depending on whether the state has a
 * user. It runs once at construction and again whenever the notifier signals a change, so the tab
 * keeps no copy of the user apart from the label texts. Sign-out is a coroutine that ends on the
 * login page or with an error notice.
 */
#include "features/settings/presentation/AccountTab.h"

#include "features/settings/application/SettingNotifier.h"
#include "features/settings/domain/Initials.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "shared/theme/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::settings {

namespace {

// A square badge with rounded corners: the initials in bold on the inverse surface colours.
class AvatarBadge : public QLabel
{
public:
    static constexpr int kSide = 54;
    static constexpr double kRadius = 14;

    explicit AvatarBadge(QWidget* parent)
        : QLabel(parent)
    {
        setFixedSize(kSide, kSide);
        setTextFormat(Qt::PlainText);
        QFont bold = font();
        bold.setPixelSize(18);
        bold.setBold(true);
        setFont(bold);
    }

protected:
    // Draws the fill and the text itself, without QLabel's own painting. The colours are looked up
    // at each paint and not kept in the widget.
    void paintEvent(QPaintEvent*) override
    {
        const theme::ColorScheme& colors = theme::StudioAppTheme::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath badge;
        badge.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.fillPath(badge, colors.inverseSurface);
        painter.setPen(colors.onInverseSurface);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

AccountTab::AccountTab(std::shared_ptr<SettingNotifier> settings, SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_services(std::move(services))
    , m_loader(new PanelLoader(this))
    , m_panel(new SettingsPanel(this))
    , m_avatar(new AvatarBadge(m_panel))
    , m_email(new theme::ElidedLabel(QString(), nullptr, 1, m_panel))
    , m_signOut(new QPushButton(QStringLiteral("Wyloguj"), m_panel))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_loader);
    layout->addWidget(m_panel);

    m_panel->content()->addWidget(new PanelHeader(QStringLiteral("person"), QStringLiteral("Konto"),
                                                  QStringLiteral("Informacje o aktualnie zalogowanej osobie.")));
    auto* box = new QFrame(m_panel);
    box->setProperty("card", true);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    row->addWidget(m_avatar);
    auto* texts = new QVBoxLayout;
    texts->addWidget(styledLabel(QStringLiteral("Adres e-mail"), "labelSmall", box));
    texts->addWidget(m_email);
    row->addLayout(texts, 1);
    m_signOut->setProperty("error", true);
    row->addWidget(m_signOut);
    m_panel->content()->addWidget(box);

    // The returned task is dropped on purpose of the slot's void signature; the coroutine carries
    // on without it.
    connect(m_signOut, &QPushButton::clicked, this, [this] { signOut(); });
    connect(m_settings.get(), &SettingNotifier::changed, this, &AccountTab::render);
    // The user may have been loaded before this tab existed, and then no change signal would come
    // to fill it.
    render();
}

bool AccountTab::isLoading() const
{
    return !m_settings->state().userInfo.has_value();
}

void AccountTab::render()
{
    const auto& user = m_settings->state().userInfo;
    m_loader->setVisible(!user);
    m_panel->setVisible(user.has_value());
    // The labels keep their old text here, which does not show because the panel is hidden.
    if (!user)
        return;
    m_avatar->setText(initialsFromEmail(user->email));
    m_email->setText(user->email);
    m_email->setToolTip(theme::plainToolTip(user->email));
}

QCoro::Task<> AccountTab::signOut()
{
    // The tab can be destroyed while sign-out is pending. After the await no member is used: the
    // services are a local copy, and the QPointer becomes null when the tab is gone.
    const QPointer<AccountTab> self(this);
    const auto services = m_services;
    // The callback may be empty, and then the button does nothing.
    if (!services.signOut)
        co_return;
    auto pending = services.signOut();
    const auto result = co_await std::move(pending);
    // With the tab gone, both the navigation and the error notice are skipped.
    if (!self)
        co_return;
    if (result)
        services.goNamed(self, QStringLiteral("login"));
    else
        services.notices.error(result.error());
}

} // namespace veskar::settings
