/*
 * Checks the developer-mode flag on its own and through its provider, where it outlives its
 * watchers but not its container.
 */
#include "di/DevMode.h"

#include <veskar/di/Container.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace veskar;

TEST(DevModeTest, StartsLockedAndEmitsOnlyOnChange)
{
    DevMode mode;
    QSignalSpy changed(&mode, &DevMode::changed);
    EXPECT_FALSE(mode.state());
    mode.lock();
    EXPECT_EQ(changed.size(), 0);
    mode.unlock();
    // The second unlock changes nothing, so the count stays at one.
    mode.unlock();
    EXPECT_TRUE(mode.state());
    EXPECT_EQ(changed.size(), 1);
    mode.lock();
    EXPECT_FALSE(mode.state());
    EXPECT_EQ(changed.size(), 2);
}

TEST(DevModeTest, FlagSurvivesScreensThatCloseAndStartsOffInANewRun)
{
    {
        di::Container container;
        {
            auto updatesTab = container.watch(devModeProvider);
            updatesTab.get()->unlock();
        }
        // Gives pending events their turn after the last watch ended; an instance dropped by then
        // would show up as a locked flag below.
        QCoreApplication::processEvents();
        auto scanningScreen = container.watch(devModeProvider);
        EXPECT_TRUE(scanningScreen.get()->state());
    }
    // A second container stands for a new start of the application and builds its own DevMode.
    di::Container nextRun;
    EXPECT_FALSE(nextRun.read(devModeProvider)->state());
}
