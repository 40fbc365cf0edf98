/*
 * Shows the installed version and the updater's progress, and hides the developer-mode unlock
 * behind taps on the version row. The constructor builds the widgets once; afterwards the change
 * signals of the version source, the updater and the developer mode each lead to one render method
 * that reads the current state again. Button clicks go the other way, to the updater, and the
 * result returns through its signal. The unlock follows the same loop: taps ask for the PIN, a
 * right one changes the shared mode, and that change adds the panel.
 */
#include "features/settings/presentation/UpdatesTab.h"

#include "di/DevMode.h"
#include "features/settings/presentation/DevModeWidgets.h"
#include "features/settings/presentation/SecretTapGesture.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::settings {

using Status = updater::UpdateStatus;

QString updateStatusText(const updater::UpdateState& state)
{
    // A state without a target version gives an empty string, so the downloading and restart texts
    // can still be built.
    const QString version = state.targetVersion.value_or(QString());
    switch (state.status) {
    case Status::idle:
        return QStringLiteral("Oczekiwanie na automatyczne sprawdzenie");
    case Status::checking:
        return QStringLiteral("Sprawdzanie dostępności aktualizacji...");
    case Status::downloading:
        // The last percent sign is literal text: version 2.1.0 at progress 40 gives "Pobieranie
        // wersji 2.1.0 — 40%".
        return QStringLiteral("Pobieranie wersji %1 — %2%").arg(version).arg(state.downloadProgress);
    case Status::restartPending:
        return QStringLiteral("Aktualizacja %1 gotowa — wymagane ponowne uruchomienie").arg(version);
    case Status::upToDate:
        return QStringLiteral("Aplikacja jest aktualna");
    case Status::failed:
        // The error object is optional even in the failed state; the general sentence covers its
        // absence.
        return state.error ? state.error->displayMessage() : QStringLiteral("Nie udało się sprawdzić aktualizacji");
    }
    return {};
}

QString lastCheckedText(const updater::UpdateState& state)
{
    if (!state.lastCheckedAt)
        return QStringLiteral("Ostatnie sprawdzenie: jeszcze nie sprawdzono");
    // The format pads with zeros and uses the 24-hour clock, so five past nine in the morning
    // reads 09:05. The time is printed as stored, with no zone conversion here.
    return QStringLiteral("Ostatnie sprawdzenie: ")
           + state.lastCheckedAt->toString(QStringLiteral("dd.MM.yyyy, HH:mm"));
}

namespace {

struct StatusIcon
{
    QString glyph;
    QColor colour;
};

StatusIcon statusIcon(Status status)
{
    const theme::ColorScheme& colors = theme::StudioAppTheme::colors();
    switch (status) {
    case Status::idle:
        return {QStringLiteral("schedule"), colors.onSurfaceVariant};
    case Status::checking:
        return {QStringLiteral("sync"), colors.primary};
    case Status::downloading:
        return {QStringLiteral("download"), colors.primary};
    case Status::restartPending:
        return {QStringLiteral("restart_alt"), theme::StudioAppTheme::success()};
    case Status::upToDate:
        return {QStringLiteral("check"), theme::StudioAppTheme::success()};
    case Status::failed:
        return {QStringLiteral("error"), colors.error};
    }
    // A value outside the listed cases gets the same icon as idle, whereas updateStatusText
    // returns an empty text for it.
    return {QStringLiteral("schedule"), colors.onSurfaceVariant};
}

} // namespace

// The version source may be null, in which case the row keeps its placeholder. The updater and the
// developer mode must not be null, because they are dereferenced without a check. The tab shares
// ownership of all three, so they live at least as long as it does.
UpdatesTab::UpdatesTab(std::shared_ptr<di::AsyncNotifier<QString>> version, std::shared_ptr<UpdaterView> updater,
                       std::shared_ptr<DevMode> devMode, SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , m_versionSource(std::move(version))
    , m_updater(std::move(updater))
    , m_devMode(std::move(devMode))
    , m_services(std::move(services))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    auto* panel = new SettingsPanel(this);
    m_layout->addWidget(panel);
    auto* content = panel->content();
    content->addWidget(new PanelHeader(QStringLiteral("system_update"), QStringLiteral("Aktualizacje"),
                                       QStringLiteral("Wersja aplikacji i automatyczne aktualizacje.")));

    // The version row, which hides the developer-mode unlock.
    auto* versionRow = new QWidget;
    auto* versionColumn = new QVBoxLayout(versionRow);
    versionColumn->setContentsMargins(0, 0, 0, 0);
    versionColumn->addWidget(styledLabel(QStringLiteral("Wersja bieżąca"), "labelSmall", versionRow));
    m_version = new QLabel(versionRow);
    m_version->setTextFormat(Qt::PlainText);
    QFont semiBold = m_version->font();
    semiBold.setWeight(QFont::DemiBold);
    m_version->setFont(semiBold);
    versionColumn->addWidget(m_version);
    // The gesture wraps the whole row, so taps on the caption or on the version text count towards
    // the unlock. The clock comes from the services, which lets a test control the pauses between
    // taps.
    m_versionGesture = new SecretTapGesture(
        versionRow, [this] { unlockDevMode(); }, m_services.clock, panel);
    content->addWidget(m_versionGesture);

    auto* statusRow = new QHBoxLayout;
    // Glyph and colour are placeholders; renderStatus at the end of the constructor replaces both.
    m_statusIcon = new icons::IconView(QStringLiteral("schedule"), 20, QColor(), panel);
    m_statusIcon->setObjectName(QStringLiteral("statusIcon"));
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto* statusColumn = new QVBoxLayout;
    m_status = new QLabel(panel);
    // A failed check shows the backend's or the network's error text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    statusColumn->addWidget(m_status);
    m_progress = new QProgressBar(panel);
    // The range matches a download progress given in percent; QProgressBar ignores values outside
    // it.
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    statusColumn->addWidget(m_progress);
    m_lastChecked = styledLabel(QString(), "bodySmall", panel);
    statusColumn->addWidget(m_lastChecked);
    statusRow->addLayout(statusColumn, 1);
    content->addLayout(statusRow);

    content->addWidget(new SettingsInfoBanner(
        QStringLiteral("Automatyczne aktualizacje"),
        QStringLiteral("Aplikacja sprawdza dostępność nowych wersji co 4 godziny i pobiera je w tle.")));

    auto* buttons = new QHBoxLayout;
    m_check = new QPushButton(QStringLiteral("Sprawdź teraz"), panel);
    m_check->setProperty("variant", QStringLiteral("outlined"));
    m_restart = new QPushButton(QStringLiteral("Uruchom ponownie"), panel);
    m_restart->setProperty("variant", QStringLiteral("filled"));
    buttons->addWidget(m_check);
    buttons->addWidget(m_restart);
    buttons->addStretch();
    content->addLayout(buttons);

    connect(m_check, &QPushButton::clicked, this, [this] { m_updater->checkForUpdates(); });
    connect(m_restart, &QPushButton::clicked, this, [this] { m_updater->restartNow(); });
    // With the tab as receiver, these connections end when it is destroyed, even if the shared
    // sources live on.
    connect(m_updater.get(), &UpdaterView::changed, this, &UpdatesTab::renderStatus);
    if (m_versionSource)
        connect(m_versionSource.get(), &di::AsyncStateHolder::changed, this, &UpdatesTab::renderVersion);
    connect(m_devMode.get(), &DevMode::changed, this, &UpdatesTab::renderDevMode);
    // The signals report only later changes, so the first contents are drawn by hand. This has to
    // come last, since the render methods use the widgets created above without checking them.
    renderVersion();
    renderStatus();
    renderDevMode();
}

void UpdatesTab::renderVersion()
{
    // The pointer is null while the source holds no value, for example before the version has
    // loaded, and the ellipsis stands in for it.
    const QString* version = m_versionSource ? m_versionSource->state().value() : nullptr;
    m_version->setText(version ? *version : QStringLiteral("…"));
}

void UpdatesTab::renderStatus()
{
    // One copy of the state feeds the whole row, so icon, text, progress and buttons agree with
    // each other.
    const updater::UpdateState state = m_updater->state();
    const StatusIcon icon = statusIcon(state.status);
    m_statusIcon->setGlyph(icon.glyph);
    m_statusIcon->setColor(icon.colour);
    m_status->setText(updateStatusText(state));
    // Set on every render, not just on failure, so that the error styling goes away once a later
    // check succeeds.
    theme::setStyleProperty(m_status, "error", state.status == Status::failed);
    m_progress->setVisible(state.status == Status::downloading);
    m_progress->setValue(state.downloadProgress);
    m_lastChecked->setText(lastCheckedText(state));
    // A new check is possible from idle, upToDate and failed, the last of which allows a retry.
    // While downloading, both buttons are disabled; in restartPending only the restart button
    // works.
    const bool busy = state.status == Status::checking || state.status == Status::downloading
                      || state.status == Status::restartPending;
    m_check->setEnabled(!busy);
    m_restart->setEnabled(state.status == Status::restartPending);
}

void UpdatesTab::renderDevMode()
{
    const bool on = m_devMode->state();
    // Comparing the mode with the panel's presence makes repeated calls harmless: a second signal
    // with the same state neither adds another panel nor removes one twice.
    if (on && !m_devModePanel) {
        m_devModePanel = new DevModePanel(m_devMode, this);
        m_layout->addWidget(m_devModePanel);
    } else if (!on && m_devModePanel) {
        // The panel's own switch can turn the mode off, so this may run inside a signal handler of
        // the panel; deleting it at once would destroy an object still in use. The pointer is
        // cleared immediately, so devModePanel() reports none and switching on again builds a
        // fresh panel.
        m_devModePanel->deleteLater();
        m_devModePanel = nullptr;
    }
}

void UpdatesTab::unlockDevMode()
{
    if (m_devMode->state())
        return;
    // The callback may run long after this method returns, when the tab could already be gone. It
    // therefore holds the shared mode and not the tab; if the tab still exists, the mode's changed
    // signal brings the panel up.
    const auto devMode = m_devMode;
    // The member must be filled, as withDefaults does, because calling an empty std::function
    // throws.
    m_services.askDevModePin(this, [devMode](bool unlocked) {
        if (unlocked)
            devMode->unlock();
    });
}

} // namespace veskar::settings
