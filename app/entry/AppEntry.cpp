// The application library's entry, called by the veskar program with its main window's content
// area and the command line.
#include "app/config/Env.h"
#include "app/entry/AppWiring.h"
#include "core/AppFileObserver.h"
#include "core/AppLogger.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/ThemeWiring.h"

#include "veskar/HostApi.h"

#include <veskar/di/Container.h>

#include <QApplication>
#include <QLayout>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Opening an in-memory database once loads and checks the SQLite library before the temporary-file
// store's worker opens its own.
void prepareSqlite()
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        veskar::appLogger().w(QStringLiteral("SQLite could not open an in-memory database"));
    sqlite3_close(db);
}

} // namespace

extern "C" VESKAR_APP_EXPORT int veskar_app_main(const VeskarHostContext* context)
{
    using namespace veskar;
    if (context == nullptr || context->apiVersion != VESKAR_HOST_API_VERSION || context->container == nullptr)
        return 2;

    QStringList arguments;
    for (int i = 0; i < context->argumentCount; ++i)
        arguments << QString::fromUtf8(context->arguments[i]);

    // The update framework's hook runs end here: there is nothing else for them to do. (This
    // platform has no update framework to initialise.)
    if (app::isUpdaterHookInvocation(arguments)) {
        // _Exit skips the log's writer thread: whatever was logged reaches the file first.
        if (AppFileObserver* file = appLogger().fileObserver())
            file->flush();
        std::fflush(nullptr);
        std::_Exit(0);
    }

    // Every screen draws its icons from the icon font: without it the program would show blank
    // buttons, so it stops with a message that names the missing package.
    if (const QString error = icons::iconFontError(); !error.isEmpty()) {
        appLogger().e(error);
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 3;
    }

    appLogger().i(QStringLiteral("App started"));
    prepareSqlite();
    app::installPolishToolkitTexts();

    auto* root = new app::AppRoot(context->container, context->plugins);
    theme::applyTheme(*qApp, *root->container().read(theme::appThemeProvider));
    context->container->window()->setWindowTitle(Env::appName());
    context->container->layout()->addWidget(root);
    return 0;
}
