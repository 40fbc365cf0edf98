/*
 * Shows and edits the organisation's name and logo on top of SettingNotifier's state. User actions
 * call the notifier and change no stored data here; its changed signal brings the result back
 * through render(), which swaps the loader for the panel once hospitalInfo is there. m_storedName
 * remembers the last name taken from the state and serves both to protect typed text and to decide
 * whether saving makes sense.
 */
#include "features/settings/presentation/OrganizationTab.h"

#include "core/AppLogger.h"
#include "features/settings/application/SettingNotifier.h"
#include "features/settings/domain/LogoCheck.h"
#include "features/settings/presentation/LogoViews.h"
#include "features/settings/presentation/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::settings {

// The controls take m_panel as their parent in the initialiser list, so m_panel has to stay
// declared before them in the class.
OrganizationTab::OrganizationTab(std::shared_ptr<SettingNotifier> settings, SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_services(std::move(services))
    , m_loader(new PanelLoader(this))
    , m_panel(new SettingsPanel(this))
    , m_nameField(new QLineEdit(m_panel))
    , m_logoPreview(new LogoPreview(m_panel))
    , m_changeLogoButton(new QPushButton(QStringLiteral("Zmień logo"), m_panel))
    , m_defaultLogoButton(new QPushButton(QStringLiteral("Ustaw domyślne"), m_panel))
    , m_saveButton(new QPushButton(QStringLiteral("Zapisz zmiany"), m_panel))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_loader);
    layout->addWidget(m_panel);

    auto* content = m_panel->content();
    content->addWidget(new PanelHeader(QStringLiteral("domain"), QStringLiteral("Organizacja"),
                                       QStringLiteral("Dane widoczne w aplikacji i na wydrukowanych ankietach.")));
    content->addWidget(new PanelFieldLabel(QStringLiteral("Nazwa szpitala")));
    m_nameField->setPlaceholderText(QStringLiteral("Wpisz nazwę szpitala"));
    content->addWidget(m_nameField);
    content->addWidget(new PanelFieldLabel(QStringLiteral("Logo szpitala")));
    content->addWidget(m_logoPreview);
    auto* logoButtons = new QHBoxLayout;
    m_changeLogoButton->setProperty("variant", QStringLiteral("outlined"));
    m_defaultLogoButton->setProperty("variant", QStringLiteral("text"));
    logoButtons->addWidget(m_changeLogoButton);
    logoButtons->addWidget(m_defaultLogoButton);
    logoButtons->addStretch();
    content->addLayout(logoButtons);
    content->addWidget(new SettingsInfoBanner(
        QStringLiteral("Logo na ankietach"),
        QStringLiteral("Plik PNG, najlepiej poziomy, o proporcjach około 5:1 (np. 1500 × 300 pikseli) — takie jest "
                       "pole logo na wydruku ankiety.")));
    m_saveButton->setProperty("variant", QStringLiteral("filled"));
    content->addWidget(m_saveButton, 0, Qt::AlignRight);

    connect(m_nameField, &QLineEdit::textChanged, this, &OrganizationTab::updateSaveButton);
    // Trimmed in the same way as in updateSaveButton(), so the name sent is the one that was
    // checked.
    connect(m_saveButton, &QPushButton::clicked, this,
            [this] { m_settings->updateHospitalName(m_nameField->text().trimmed()); });
    connect(m_changeLogoButton, &QPushButton::clicked, this, &OrganizationTab::uploadLogo);
    connect(m_defaultLogoButton, &QPushButton::clicked, this, [this] { m_settings->setDefaultHospitalLogo(); });
    connect(m_logoPreview, &LogoPreview::clicked, this, &OrganizationTab::showFullScreenLogo);
    connect(m_settings.get(), &SettingNotifier::changed, this, &OrganizationTab::render);
    // Shows a state that was loaded before the tab existed, for which no changed signal would
    // come.
    render();
}

bool OrganizationTab::isLoading() const
{
    return !m_settings->state().hospitalInfo.has_value();
}

void OrganizationTab::render()
{
    const auto& info = m_settings->state().hospitalInfo;
    m_loader->setVisible(!info);
    m_panel->setVisible(info.has_value());
    if (!info)
        return;
    // Each state change runs through here, a new logo included, so the field is overwritten only
    // when the stored name itself differs. With "A" stored and "AB" typed, a logo change leaves
    // "AB" alone; once "AB" is stored, m_storedName follows.
    if (info->name != m_storedName) {
        // Set before setText(), whose textChanged signal runs updateSaveButton() and compares
        // against it.
        m_storedName = info->name;
        m_nameField->setText(m_storedName);
    }
    m_logoPreview->setLogo(info->logo);
    // Called directly because setText() emits nothing when the field already holds that text, as
    // after a save.
    updateSaveButton();
}

void OrganizationTab::updateSaveButton()
{
    const QString text = m_nameField->text().trimmed();
    // Blank text cannot be saved, and outer spaces do not count as a change: "Szpital " with
    // "Szpital" stored leaves the button disabled.
    m_saveButton->setEnabled(!text.isEmpty() && text != m_storedName);
}

void OrganizationTab::uploadLogo()
{
    // A file dialog can run its own event loop, in which this tab may be destroyed. The sink is
    // therefore copied first, and the error path below uses locals instead of members.
    const NoticeSink notices = m_services.notices;
    try {
        const QPointer<OrganizationTab> self(this);
        const auto picked = m_services.pickLogoFile(this);
        // The self check has to come before m_settings is used further down. No result or an empty
        // file name ends quietly, without a notice.
        if (!picked || picked->fileName.isEmpty() || !self)
            return;
        // A file that fails the check is reported with the text of the problem and never reaches
        // the notifier.
        if (const auto problem = logoFileProblem(picked->fileName, picked->bytes)) {
            notices.warning(*problem);
            return;
        }
        // The notifier confirms with "Logo zostało zaktualizowane" once the upload has succeeded.
        m_settings->updateHospitalLogo(picked->bytes);
    } catch (...) {
        // Catches everything, so no exception escapes into Qt's event loop. The original exception
        // is kept inside the error, and the same object goes to the log and to the user.
        const auto error = std::make_shared<UnexpectedError>(QStringLiteral("logo file selection failed"),
                                                             std::current_exception(), StackTrace::capture());
        appLogger().appError(*error, QStringLiteral("OrganizationTab.uploadLogo"));
        notices.error(error);
    }
}

void OrganizationTab::showFullScreenLogo()
{
    const auto& info = m_settings->state().hospitalInfo;
    // Only missing or empty bytes stop here; bytes that are not an image still open the dialog,
    // which shows its own message.
    if (!info || info->logo.isEmpty())
        return;
    auto* dialog = new FullScreenLogoDialog(info->logo, this);
    // open() returns at once, so the dialog has to delete itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace veskar::settings
