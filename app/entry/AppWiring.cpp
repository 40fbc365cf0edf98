/*
 * Connects the features to the start-up sequence, the login page and the application frame through
 * structs of callbacks. The callbacks capture a plain pointer to the provider container and mostly
 * read providers when called, because the backend client is installed only during start-up.
 * AppRoot owns that container, applies the overrides and then creates AppBootstrap, which receives
 * one function for the start-up services and one that builds VeskarApp. The container must
 * therefore outlive every services struct and every widget made from one.
 */
#include "app/entry/AppWiring.h"

#include "app/bootstrap/AppBootstrap.h"
#include "app/bootstrap/BootstrapRuntime.h"
#include "app/bootstrap/StartupUpdater.h"
#include "app/config/Env.h"
#include "app/entry/ExportsBridge.h"
#include "app/shell/RouteArguments.h"
#include "app/shell/RouterRefreshStream.h"
#include "core/AppLogger.h"
#include "di/AppVersion.h"
#include "features/auth/AuthWiring.h"
#include "features/chart_report/presentation/ChartPdfExportButton.h"
#include "features/chart_report/presentation/ChartPdfScreensWiring.h"
#include "features/printing/presentation/PrintPage.h"
#include "features/scanning/presentation/ScanningPage.h"
#include "features/creator/CreatorWiring.h"
#include "features/creator/presentation/CreatingPage.h"
#include "features/creator/presentation/DraftsSection.h"
#include "features/creator/presentation/GeneratePdfPage.h"
#include "features/search/presentation/SearchingForm.h"
#include "features/search/presentation/TemplatePreviewPage.h"
#include "features/settings/SettingsWiring.h"
#include "features/settings/presentation/LogsPage.h"
#include "features/settings/presentation/SettingPage.h"
#include "features/survey_results/presentation/QuestionDetailsPage.h"
#include "features/survey_results/presentation/SurveyResultsPage.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/notices/presentation/NoticeOverlay.h"
#include "shared/plugins/PluginsWiring.h"
#include "shared/tempfiles/TempFilesWiring.h"
#include "shared/templates/TemplatesWiring.h"
#include "shared/theme/ThemeWiring.h"
#include "shared/updater/UpdaterWiring.h"

#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>
#include <veskar/prefs/PreferencesStore.h>

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

namespace veskar::app {

// Needs an existing QApplication, which becomes the translator's parent. Qt looks for the qtbase
// file by locale, for example qtbase_pl.qm; if none loads, the translator is deleted and the
// toolkit keeps its built-in texts.
void installPolishToolkitTexts()
{
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

namespace {

// The preference whose stored type applyRememberMePolicyTolerantly checks before it lets the
// policy run.
const QString kRememberMeKey = QStringLiteral("logging.remember_me");

/// A value that keeps the provider watched for as long as it is held.
template<typename T>
std::shared_ptr<T> watched(di::Container& container, const di::Provider<T>& provider)
{
    auto subscription = std::make_shared<di::Subscription<T>>(container.watch(provider));
    const std::shared_ptr<T> value = subscription->get();
    // The aliasing constructor makes a pointer that addresses the value but shares ownership of
    // the subscription. The subscription is released when the last copy goes, so callers need no
    // separate handle.
    return std::shared_ptr<T>(std::shared_ptr<void>(subscription), value.get());
}

PreferencesPreflight preferencesPreflight()
{
    // Three functions in order: try to open the store, tell whether a failure means a malformed
    // file, and name the folder concerned. The opened store is dropped, as only a thrown exception
    // matters here.
    return PreferencesPreflight(
        []() -> QCoro::Task<> {
            (void)prefs::PreferencesStore::open(prefs::PreferencesStore::defaultFolder());
            // Makes the lambda a coroutine, so an exception from open() is kept in the task and
            // reaches whoever awaits it instead of leaving the call directly.
            co_return;
        },
        [](const std::exception_ptr& failure) {
            // An exception_ptr can't be inspected, so it is rethrown to learn its type. It must
            // not be null. Only a format error gives true; a file that can't be read for another
            // reason gives false.
            try {
                std::rethrow_exception(failure);
            } catch (const prefs::PreferencesFormatException&) {
                return true;
            } catch (...) {
                return false;
            }
        },
        [] { return prefs::PreferencesStore::defaultFolder(); });
}

QCoro::Task<> initializeBackendClient(di::Container* container, std::optional<BackendAddress> address)
{
    backend::BackendConfig config;
    // URL and key are switched by the same test, so a replacement address never gets combined with
    // the build's own key.
    config.url = address ? address->url : QUrl(Env::supabaseUrl());
    config.anonKey = address ? address->anonKey : Env::supabaseAnonKey();
    config.autoRefreshToken = true;
    const auto client = backend::BackendClient::create(config, auth::makeSessionStorage());
    QCoro::Task<> initializing = client->initialize();
    co_await initializing;
    // Comes after the await on purpose: if initialisation throws, the container is not given a
    // client that is only half set up.
    backend::installBackendClient(*container, client);
}

// Takes the repository by value so that the coroutine itself keeps it alive; the caller drops the
// task and may release its own pointer long before the clean-up ends.
QCoro::Task<> sweepTemporaryFiles(std::shared_ptr<tempfiles::FileRefRepository> repository)
{
    // The repository logs its own failures; nothing may escape a task nobody awaits.
    try {
        QCoro::Task<> sweeping = repository->cleanUp();
        co_await sweeping;
    } catch (...) {
        appLogger().e(QStringLiteral("Error during temp files cleanup"), std::current_exception());
    }
}

} // namespace

bool isUpdaterHookInvocation(const QStringList& arguments)
{
    static const QStringList hooks{QStringLiteral("--veloapp-install"), QStringLiteral("--veloapp-updated"),
                                   QStringLiteral("--veloapp-obsolete"), QStringLiteral("--veloapp-uninstall")};
    // Compares whole arguments, case-sensitively: "--veloapp-install" matches,
    // "--veloapp-install=1" does not. An empty list gives false.
    for (const QString& argument : arguments) {
        if (hooks.contains(argument))
            return true;
    }
    return false;
}

QCoro::Task<Result<>> applyRememberMePolicyTolerantly(std::shared_ptr<prefs::PreferencesStore> store,
                                                      std::function<QCoro::Task<Result<>>()> policy)
{
    std::optional<nlohmann::ordered_json> stored;
    if (store)
        stored = store->value(kRememberMeKey);
    // Only a present value of the wrong type takes this branch: a stored 1 or "true" is logged and
    // answered with Ok, without running the policy or changing the value. A real boolean, a
    // missing value and a null store all go on to the policy.
    if (stored && !stored->is_boolean()) {
        appLogger().w(QStringLiteral("Stored remember-me choice is not a boolean; treating it as not set"));
        co_return Ok();
    }
    QCoro::Task<Result<>> applying = policy();
    co_return co_await applying;
}

settings::SettingsServices settingsServices(di::Container& container)
{
    // The callbacks outlive this call, so they capture a pointer to the container instead of the
    // reference parameter.
    di::Container* c = &container;
    settings::SettingsServices services;
    // Read at the click: the use case needs the backend client, which start-up installs.
    services.signOut = [c]() -> QCoro::Task<Result<>> {
        // The use case is held in the coroutine's frame, so it stays alive until signing out has
        // finished.
        const auto signOut = c->read(auth::signOutProvider);
        QCoro::Task<Result<>> signingOut = (*signOut)();
        co_return co_await signingOut;
    };
    // Env's functions are static, so their plain addresses are enough and no PIN has to pass
    // through this struct.
    services.devModePinMatches = &Env::devModePinMatches;
    services.logsSupportPinMatches = &Env::logsSupportPinMatches;
    return services;
}

BootstrapServices bootstrapServices(di::Container& container, std::optional<BackendAddress> backend)
{
    di::Container* c = &container;
    BootstrapServices services;
    // Only the address is captured here; the client is created when the runtime calls this
    // function. An absent address selects the build settings.
    services.runtime = std::make_shared<DesktopBootstrapRuntime>(preferencesPreflight(), [c, backend] {
        return initializeBackendClient(c, backend);
    });
    // Read at once, unlike the callbacks around it, so an override of this provider must be in
    // place before this function runs.
    services.updatesEnabled = *container.read(updater::updatesEnabledProvider);
    // Nobody awaits the sweep: a QCoro task starts at once and keeps running after its Task object
    // is dropped, so start-up goes on at the first suspension.
    services.startTempFileSweep = [c] { sweepTemporaryFiles(c->read(tempfiles::fileRefRepositoryProvider)); };
    services.applyRememberMePolicy = [c]() -> QCoro::Task<Result<>> {
        const auto policy = c->read(auth::applyRememberMePolicyProvider);
        // Stays null if the preferences can't be opened, which makes the tolerant wrapper skip its
        // type check and go straight to the policy.
        std::shared_ptr<prefs::PreferencesStore> store;
        try {
            store = auth::applicationPreferences();
        } catch (...) {
            // Reading the choice fails inside the policy as well, which reports it.
        }
        // The lambda copies the shared pointer, so the policy object exists for as long as the
        // function that calls it.
        QCoro::Task<Result<>> applying = applyRememberMePolicyTolerantly(store, [policy] { return (*policy)(); });
        co_return co_await applying;
    };
    services.isSignedIn = [c] { return c->read(auth::authRepositoryProvider)->isSignedIn(); };
    services.startupUpdate = [c](std::function<void(BootstrapStep)> onStep) -> QCoro::Task<Result<>> {
        // A local of the coroutine, so the updater is still there while its call() is suspended.
        const StartupUpdater updater(c->read(updater::updateGatewayProvider));
        QCoro::Task<Result<>> updating = updater.call(std::move(onStep));
        co_return co_await updating;
    };
    return services;
}

LoginServices loginServices(di::Container& container)
{
    di::Container* c = &container;
    LoginServices services;
    services.appName = Env::appName();
    services.signIn = [c](const QString& email, const QString& password) -> QCoro::Task<Result<>> {
        const auto signIn = c->read(auth::signInWithEmailProvider);
        QCoro::Task<Result<>> signingIn = (*signIn)(email, password);
        co_return co_await signingIn;
    };
    services.setRememberMe = [c](bool remember) -> QCoro::Task<Result<>> {
        const auto setRememberMe = c->read(auth::setRememberMeProvider);
        QCoro::Task<Result<>> storing = (*setRememberMe)(remember);
        co_return co_await storing;
    };
    services.showError = [c](const AppErrorPtr& error) { c->read(notices::appNoticesProvider)->showError(error); };
    // Subscribes now instead of on demand: each LoginServices holds its own watch on the version
    // and gives it up with its last copy.
    services.version = watched(container, appVersionProvider);
    return services;
}

// Supplies the frame with session queries, navigation actions and one builder per page. A builder
// returns a new widget without a parent, which the caller has to take over, and fetches the page's
// services at that moment, so every visit starts with fresh ones.
ShellServices shellServices(di::Container& container)
{
    di::Container* c = &container;
    ShellServices services;
    services.isSignedIn = [c] { return c->read(auth::authRepositoryProvider)->isSignedIn(); };
    services.subscribeSessionChanges = [c](RouterRefreshStream& refresh) {
        // Listens to the signal of the repository instance read here; session changes then reach
        // the router through the refresh object.
        refresh.listenTo(c->read(auth::authRepositoryProvider).get(), &auth::AuthRepository::sessionChanged);
    };
    services.navigation.logsUnlocked = [c] { return watched(*c, settings::logsUnlockedProvider); };
    services.navigation.signOut = [c]() -> QCoro::Task<Result<>> {
        const auto signOut = c->read(auth::signOutProvider);
        QCoro::Task<Result<>> signingOut = (*signOut)();
        co_return co_await signingOut;
    };
    services.navigation.showError = [c](const AppErrorPtr& error) {
        c->read(notices::appNoticesProvider)->showError(error);
    };
    services.pages.login = [c](const router::RouteState&) -> QWidget* { return new LoginPage(loginServices(*c)); };
    services.pages.settings = [c](const router::RouteState&) -> QWidget* {
        return new settings::SettingPage(*c, settingsServices(*c));
    };
    services.pages.logs = [c](const router::RouteState&) -> QWidget* {
        return new settings::LogsPage(*c, settingsServices(*c));
    };
    services.pages.print = [c](const router::RouteState&) -> QWidget* { return new printing::PrintPage(*c); };
    services.pages.scanner = [c](const router::RouteState&) -> QWidget* {
        return new scanning::ScanningPage(*c, Env::appName());
    };
    services.pages.search = [c](const router::RouteState&) -> QWidget* {
        auto catalogue = search::searchingFormServices(*c);
        // The search page gets the drafts list as a function from a parent to a widget, so the two
        // features meet only here.
        catalogue.draftsSection = [c](QWidget* parent) -> QWidget* {
            return new creator::DraftsSection(creator::draftsSectionServices(*c), parent);
        };
        return new search::SearchingForm(std::move(catalogue));
    };
    services.pages.createForm = [c](const router::RouteState& state) -> QWidget* {
        // Stays empty when the route carries no SavedDraft, and the page then opens without one. A
        // draft that is present is copied out of the route state.
        std::optional<creator::SavedDraft> draft;
        if (const auto* saved = state.argumentAs<SavedDraft>())
            draft = *saved;
        return new creator::CreatingPage(creator::creatingPageServices(*c), std::move(draft));
    };
    services.pages.creatorSteps = [c](const router::RouteState& state) -> QWidget* {
        // The route's redirect lets only a design through.
        const TemplateDraft draft = *state.argumentAs<TemplateDraft>();
        return new creator::GeneratePdfPage(creator::generatePdfPageServices(*c, draft));
    };
    services.pages.templatePreview = [c](const router::RouteState& state) -> QWidget* {
        return new search::TemplatePreviewPage(
            state.pathParameter(QStringLiteral("templateUid")),
            state.queryParameter(QStringLiteral("title")).value_or(QStringLiteral("Podgląd szablonu")),
            search::templatePreviewServices(*c));
    };
    services.pages.summary = [c](const router::RouteState&) -> QWidget* {
        // Starts from the services of the exports bridge, which already hold the response export,
        // and adds only the chart report button.
        results::ResultsPageServices page = resultsPageServices(*c);
        page.panel.chartReportButton =
            [](std::function<std::optional<std::pair<QString, results::SummaryPeriod>>()> target) -> QWidget* {
            return new chartreport::ChartPdfExportButton(
                [target = std::move(target)]() -> std::optional<chartreport::ChartReportTarget> {
                    // The target is asked for at each call instead of being fixed when the button
                    // is built, so it follows what the panel shows. Nothing shown gives nullopt;
                    // otherwise the pair's first part becomes the template and its second the
                    // period.
                    auto shown = target();
                    if (!shown)
                        return std::nullopt;
                    return chartreport::ChartReportTarget{shown->first, shown->second};
                });
        };
        return new results::SurveyResultsPage(*c, std::move(page));
    };
    services.pages.chartPdfPreview = [c](const router::RouteState& state) -> QWidget* {
        // The route's redirect lets only a period through.
        return chartreport::createChartPdfPreviewPage(*c, state.pathParameter(QStringLiteral("templateUid")),
                                                      *state.argumentAs<SummaryPeriod>());
    };
    // Both identifiers come from the path. The export callbacks come from questionPageServices,
    // which is called again for each page.
    services.pages.questionDetails = [c](const router::RouteState& state) -> QWidget* {
        return new results::QuestionDetailsPage(*c, state.pathParameter(QStringLiteral("shortTemplateUid")),
                                                state.pathParameter(QStringLiteral("questionId")),
                                                questionPageServices(*c));
    };
    services.noticeOverlay = [c]() -> QWidget* {
        return new notices::NoticeOverlay(c->read(notices::appNoticesProvider), *c->read(theme::appThemeProvider));
    };
    // The result is dropped: the provider is read only so that its value gets created once the
    // frame has started.
    services.started = [c] { (void)c->read(updater::updateProvider); };
    return services;
}

AppRoot::AppRoot(QWidget* parent, host::PluginRegistry* plugins, std::optional<BackendAddress> backend)
    : QWidget(parent)
    , m_container(std::make_unique<di::Container>(QList<di::FailureObserver>{
          [](const QString& provider, std::exception_ptr error) { appLogger().providerFailure(provider, error); }}))
{
    // The order below matters: the plugin registry and the export services go into the container
    // before AppBootstrap exists, so no view can read those providers too early. The container
    // itself was made in the initialiser list, with an observer that logs provider failures.
    setObjectName(QStringLiteral("appRoot"));
    di::Container* c = m_container.get();
    if (plugins != nullptr)
        veskar::plugins::installPluginRegistry(*c, plugins);
    installExportFileServices(*c);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both functions run later, from AppBootstrap, and use the raw container pointer; the
    // destructor keeps it valid for them.
    m_bootstrap =
        new AppBootstrap(AppBootstrapConfig{Env::appName(), [c, backend] { return bootstrapServices(*c, backend); },
                                            [c](bool isAuthenticated) -> QWidget* {
                                                return new VeskarApp(isAuthenticated, shellServices(*c));
                                            }},
                         this);
    layout->addWidget(m_bootstrap);
    // A published template reloads the shared list, also when its page was left during the save.
    connect(c->read(creator::publishedTemplatesProvider).get(), &creator::PublishedTemplates::published, this,
            [c] { c->invalidate(templates::templateListProvider); });
}

// The explicit delete is needed because ~QWidget removes children only after this class's members
// are gone. Left to that, the views would still be watching providers of a destroyed container.
AppRoot::~AppRoot()
{
    // Every view watches providers: they go before the container.
    delete m_bootstrap;
    m_container.reset();
}

} // namespace veskar::app
