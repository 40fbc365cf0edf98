#include "CommandLine.h"
#include "HostProgram.h"
#include "HostWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Taken before QApplication, which removes the options it recognises from argv.
    const std::vector<std::string> arguments = veskar::host::utf8Arguments(argc, argv);

    QApplication::setOrganizationName(QStringLiteral("Veskar"));
    QApplication::setApplicationName(QStringLiteral("veskar"));
    // The CMake project version, the same number the application library reports.
    QApplication::setApplicationVersion(QStringLiteral(VESKAR_VERSION));
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("veskar"));
    QApplication::setWindowIcon(veskar::host::programIcon());
    return veskar::host::runHost(arguments);
}
