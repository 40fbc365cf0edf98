/*
 * Fills in the working behaviour for settings services that a caller left empty. withDefaults
 * copies the struct and replaces only the empty members it handles, so functions already supplied
 * win. The logo picker blocks and returns its result, whereas the PIN and save dialogs are opened
 * without blocking and report through a callback.
 */
#include "features/settings/presentation/SettingsServices.h"

#include "features/settings/presentation/DevModeWidgets.h"

#include "shared/dialogs/FileDialogs.h"

#include <veskar/router/Router.h>

#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

namespace veskar::settings {

namespace {

std::optional<PickedFile> pickPngFile(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Wybierz logo"), dialogs::startFolder(),
                                                      QStringLiteral("Obrazy PNG (*.png)"));
    if (path.isEmpty())
        return std::nullopt;
    dialogs::rememberChoice(path);
    // The name is stored before the file is opened, so an unreadable file still returns its name
    // with empty bytes, distinct from the nullopt of a cancelled dialog. A file of exactly
    // 5,242,880 bytes arrives whole; a larger one arrives as 5,242,881 bytes, just enough to show
    // that it is over the limit.
    PickedFile picked{QFileInfo(path).fileName(), {}};
    QFile file(path);
    // A file over the limit is refused by its size anyway, so only a little more than that is read.
    if (file.open(QIODevice::ReadOnly))
        picked.bytes = file.read(5'242'880 + 1);
    return picked;
}

void askPin(QWidget* parent, const PinMatcher& matches, std::function<void(bool)> done)
{
    auto* dialog = new DevModePinDialog(matches, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted for acceptance and rejection alike, so cancelling calls done with false.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [done = std::move(done)](int result) { done(result == QDialog::Accepted); });
    dialog->open();
}

void saveDialog(QWidget* parent, const QString& suggestedName, std::function<void(QString)> done)
{
    auto* dialog = new QFileDialog(parent, QStringLiteral("Zapisz logi"),
                                   dialogs::startFolder() + QLatin1Char('/') + suggestedName,
                                   QStringLiteral("Pliki tekstowe (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& path) {
        dialogs::rememberChoice(path);
        done(path);
    });
    dialog->open();
}

} // namespace

SettingsServices SettingsServices::withDefaults() const
{
    SettingsServices s = *this;
    if (!s.goNamed) {
        s.goNamed = [](QWidget* from, const QString& routeName) {
            if (auto* router = router::Router::of(from))
                router->goNamed(routeName);
        };
    }
    if (!s.pickLogoFile)
        s.pickLogoFile = pickPngFile;
    // The build's PINs come from the application's wiring; without them no PIN opens anything.
    const auto refuseEveryPin = [](const QString&) { return false; };
    if (!s.devModePinMatches)
        s.devModePinMatches = refuseEveryPin;
    if (!s.logsSupportPinMatches)
        s.logsSupportPinMatches = refuseEveryPin;
    if (!s.askDevModePin) {
        // The matcher is copied into the lambda here, so it must be filled in first; replacing
        // devModePinMatches on the returned struct does not change this dialog's check.
        s.askDevModePin = [matches = s.devModePinMatches](QWidget* parent, std::function<void(bool)> done) {
            askPin(parent, matches, std::move(done));
        };
    }
    if (!s.saveLogFile)
        s.saveLogFile = saveDialog;
    if (!s.clock)
        s.clock = [] { return TapCounter::Clock::now(); };
    return s;
}

} // namespace veskar::settings
