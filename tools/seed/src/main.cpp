// veskar-seed: makes real data on a local veskar-localbase through the application's own code paths.

#include "seed/Commands.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // No window is ever shown; the plugins and the PDF rasteriser still want a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Veskar"));
    QCoreApplication::setApplicationName(QStringLiteral("veskar-seed"));
    return veskar::seed::runSeedProgram(QCoreApplication::arguments().mid(1));
}
