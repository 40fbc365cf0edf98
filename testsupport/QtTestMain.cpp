// Shared main for test executables that need Qt: widget tests run on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("UI_TEST_RUN", "1"); // tests never write the user's log file
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Veskar"));
    QApplication::setApplicationName(QStringLiteral("veskar-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
