/*
 * Checks that the version provider delivers the build's version, is dropped once nothing watches
 * it, and builds a new notifier for the next watcher.
 */
#include "di/AppVersion.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/di/Container.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar;

TEST(AppVersionTest, GivesTheBuildVersionAndIsDroppedWhenUnwatched)
{
    di::Container container;
    std::shared_ptr<di::AsyncNotifier<QString>> first;
    {
        auto loginScreen = container.watch(appVersionProvider);
        first = loginScreen.get();
        async::blockingWait(readAppVersion()); // lets a pending load settle
        ASSERT_TRUE(first->state().hasValue());
        EXPECT_EQ(*first->state().value(), VESKAR_EXPECTED_VERSION);
    }
    // The watch ended with the block above; pending events run before the container is asked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(container.isBuilt(appVersionProvider));
    auto nextScreen = container.watch(appVersionProvider);
    // Holding first keeps the old notifier allocated, so a new one cannot reuse its address and
    // pass for it.
    EXPECT_NE(nextScreen.get(), first); // read again when a screen appears after none did
}
