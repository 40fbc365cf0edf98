#pragma once

#include "core/Result.h"
#include "features/settings/application/NoticeSink.h"
#include "features/settings/domain/TapCounter.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace veskar::settings {

/// A file chosen in the open dialog, with the bytes read from it (empty when it could not be read).
struct PickedFile
{
    QString fileName;
    QByteArray bytes;
};

/// What the settings screens need from outside besides the providers. Empty members take the
/// program's own behaviour (see SettingsServices::withDefaults).
struct SettingsServices
{
    NoticeSink notices;
    /// The sign-out use case.
    std::function<QCoro::Task<Result<>>()> signOut;
    /// Goes to a route by its name; empty: the router that shows the widget.
    std::function<void(QWidget* from, const QString& routeName)> goNamed;
    /// The native open dialog for one PNG file; none when cancelled.
    std::function<std::optional<PickedFile>(QWidget* parent)> pickLogoFile;
    /// Asks for the developer-mode PIN; `done` receives whether it was right.
    std::function<void(QWidget* parent, std::function<void(bool)> done)> askDevModePin;
    std::function<bool(const QString& pin)> devModePinMatches;
    std::function<bool(const QString& pin)> logsSupportPinMatches;
    /// The save dialog for the log; `done` receives the chosen path, empty when cancelled.
    std::function<void(QWidget* parent, const QString& suggestedName, std::function<void(QString)> done)> saveLogFile;
    std::function<TapCounter::Clock::time_point()> clock;

    /// Fills every empty member with the program's behaviour: native dialogs, the router and the
    /// steady clock; PIN checks left empty refuse every PIN. The notices and sign-out are left as
    /// given: the application's wiring hands in sign-out and the build-time PIN checks.
    SettingsServices withDefaults() const;
};

} // namespace veskar::settings
