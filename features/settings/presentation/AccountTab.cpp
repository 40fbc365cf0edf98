#include "features/settings/presentation/AccountTab.h"

#include "features/settings/application/SettingNotifier.h"
#include "features/settings/domain/Initials.h"
#include "features/settings/presentation/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::settings {

AccountTab::AccountTab(std::shared_ptr<SettingNotifier> settings, SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_services(std::move(services))
    , m_loader(new PanelLoader(this))
    , m_panel(new SettingsPanel(this))
    , m_avatar(new QLabel(m_panel))
    , m_email(new ElidedLabel(m_panel))
    , m_signOut(new QPushButton(QStringLiteral("Wyloguj"), m_panel))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_loader);
    layout->addWidget(m_panel);

    m_panel->content()->addWidget(new PanelHeader(QStyle::SP_DialogYesButton, QStringLiteral("Konto"),
                                                  QStringLiteral("Informacje o aktualnie zalogowanej osobie.")));
    auto* box = new QFrame(m_panel);
    box->setProperty("card", true);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    // The avatar: initials in bold on the inverse surface colours.
    m_avatar->setFixedSize(54, 54);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setProperty("avatar", true);
    m_avatar->setAutoFillBackground(true);
    QPalette inverse = m_avatar->palette();
    inverse.setColor(QPalette::Window, inverse.color(QPalette::WindowText));
    inverse.setColor(QPalette::WindowText, inverse.color(QPalette::Base));
    m_avatar->setPalette(inverse);
    QFont bold = m_avatar->font();
    bold.setBold(true);
    m_avatar->setFont(bold);
    row->addWidget(m_avatar);
    auto* texts = new QVBoxLayout;
    texts->addWidget(styledLabel(QStringLiteral("Adres e-mail"), "labelSmall", box));
    texts->addWidget(m_email);
    row->addLayout(texts, 1);
    m_signOut->setProperty("error", true);
    row->addWidget(m_signOut);
    m_panel->content()->addWidget(box);

    connect(m_signOut, &QPushButton::clicked, this, [this] { signOut(); });
    connect(m_settings.get(), &SettingNotifier::changed, this, &AccountTab::render);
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
    if (!user)
        return;
    m_avatar->setText(initialsFromEmail(user->email));
    m_email->setFullText(user->email);
}

QCoro::Task<> AccountTab::signOut()
{
    const QPointer<AccountTab> self(this);
    const auto services = m_services;
    if (!services.signOut)
        co_return;
    auto pending = services.signOut();
    const auto result = co_await std::move(pending);
    if (!self)
        co_return;
    if (result)
        services.goNamed(self, QStringLiteral("login"));
    else
        services.notices.error(result.error());
}

} // namespace veskar::settings
