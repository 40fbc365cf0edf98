// A stand-in application library: reports what the host handed it as one JSON line on standard
// output once the window is shown, then closes the window. VESKAR_TEST_APP_MODE=fail makes the
// entry refuse to start.
#include "veskar/HostApi.h"
#include "veskar/PluginChannel.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

using veskar::host::Json;

void reportWhenShown(QWidget* window, Json report)
{
    auto* poll = new QTimer(window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, report]() mutable {
        if (!window->isVisible())
            return;
        poll->stop();
        report["title"] = window->windowTitle().toStdString();
        report["position"] = {window->x(), window->y()};
        report["size"] = {window->width(), window->height()};
        report["devicePixelRatio"] = window->windowHandle()->devicePixelRatio();
        std::printf("%s\n", report.dump().c_str());
        std::fflush(stdout);
        window->close(); // the host must end its event loop with 0
    });
    poll->start();
}

} // namespace

extern "C" VESKAR_APP_EXPORT int veskar_app_main(const VeskarHostContext* context)
{
    Json report;
    report["apiVersion"] = context->apiVersion;
    report["applicationVersion"] = QCoreApplication::applicationVersion().toStdString();
    report["arguments"] = Json::array();
    for (int i = 0; i < context->argumentCount; ++i)
        report["arguments"].push_back(context->arguments[i]);
    report["visibleAtEntry"] = context->container->window()->isVisible();
    report["channels"] = Json::array();
    for (const char* channel :
         {veskar::host::channels::deepLinks, veskar::host::channels::scanner, veskar::host::channels::pdfRasterizer,
          veskar::host::channels::printing, veskar::host::channels::share, veskar::host::channels::urlLauncher}) {
        if (context->plugins->hasChannel(channel))
            report["channels"].push_back(channel);
    }
    context->container->layout()->addWidget(new QLabel(QStringLiteral("test application")));
    reportWhenShown(context->container->window(), report);
    // Refusing after the view is set up: a host that showed the window anyway would report it.
    return qEnvironmentVariable("VESKAR_TEST_APP_MODE") == QLatin1String("fail") ? 3 : 0;
}
