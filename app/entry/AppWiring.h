#pragma once

// Builds the start-up sequence, the application frame and the login page from the providers.

#include "app/bootstrap/BootstrapNotifier.h"
#include "app/login/LoginPage.h"
#include "app/shell/VeskarApp.h"
#include "features/settings/presentation/SettingsServices.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

namespace veskar::di {
class Container;
}
namespace veskar::prefs {
class PreferencesStore;
}
namespace veskar::host {
class PluginRegistry;
}

namespace veskar::app {

/// The toolkit's own texts (context menus, standard buttons, the file dialog) in Polish, the only locale.
void installPolishToolkitTexts();

/// Whether the arguments carry one of the update framework's hook switches (whole arguments).
bool isUpdaterHookInvocation(const QStringList& arguments);

/// The remember-me policy, except that a stored choice that is not a boolean counts as absent
/// (remember) instead of failing start-up at every try until the file is edited by hand.
QCoro::Task<Result<>> applyRememberMePolicyTolerantly(std::shared_ptr<prefs::PreferencesStore> store,
                                                      std::function<QCoro::Task<Result<>>()> policy);

/// Where the backend client connects: the build settings' address unless told otherwise.
struct BackendAddress
{
    QUrl url;
    QString anonKey;
};

/// `backend`: another server than the build settings' one (the user-journey test's local backend).
BootstrapServices bootstrapServices(di::Container& container, std::optional<BackendAddress> backend = std::nullopt);
ShellServices shellServices(di::Container& container);
LoginServices loginServices(di::Container& container);
/// What the settings and log pages get from outside their feature: sign-out and the build-time PINs.
settings::SettingsServices settingsServices(di::Container& container);

/// The root of the application library's views: owns the provider container, which outlives
/// every view under it.
class AppRoot : public QWidget
{
    Q_OBJECT
public:
    /// `plugins`: the host's registry, put into the plugin registry provider (none in tests).
    /// `backend`: the server to use instead of the build settings' one (only tests name one).
    explicit AppRoot(QWidget* parent = nullptr, host::PluginRegistry* plugins = nullptr,
                     std::optional<BackendAddress> backend = std::nullopt);
    ~AppRoot() override;

    di::Container& container() const { return *m_container; }

private:
    std::unique_ptr<di::Container> m_container;
    QWidget* m_bootstrap = nullptr;
};

} // namespace veskar::app
