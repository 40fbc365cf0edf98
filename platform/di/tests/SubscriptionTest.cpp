/*
 * Checks how subscriptions hold provider values: a value stays while one subscription remains,
 * goes after the event in which the last one ends, and is built again after invalidation. Recipes
 * return a build counter, so the number read tells which build is seen. Other tests cover
 * listeners, including one that destroys its own subscription while being called, and
 * subscriptions or widgets whose lifetimes do not match the container's.
 */
#include "veskar/di/Container.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace veskar::di;

namespace {

// Stands for a widget that owns its subscription: destroying it ends the watch without an explicit
// reset.
struct Screen
{
    Subscription<int> subscription;
    int replaced = 0;
};

} // namespace

TEST(SubscriptionTest, ClosingTheLastScreenReleasesWhatOnlyItWatched)
{
    int disposed = 0;
    int builds = 0;
    const Provider<int> state("settingProvider", [&](Ref& ref) {
        ref.onDispose([&] { ++disposed; });
        return std::make_shared<int>(++builds);
    });
    Container container;
    auto first = std::make_optional<Screen>();
    first->subscription = container.watch(state);
    auto second = std::make_optional<Screen>();
    second->subscription = container.watch(state);
    EXPECT_EQ(*first->subscription.get(), 1);
    // The same address, not merely an equal number, shows that both screens share one value.
    EXPECT_EQ(second->subscription.get(), first->subscription.get());

    first.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(disposed, 0);
    second.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(disposed, 1);
    EXPECT_FALSE(container.isBuilt(state));
}

TEST(SubscriptionTest, ReopeningWithinTheSameEventKeepsTheValue)
{
    int builds = 0;
    const Provider<int> state("state", [&](Ref&) { return std::make_shared<int>(++builds); });
    Container container;
    auto closing = container.watch(state);
    // Makes sure build 1 exists before the watch ends; a rebuild would show as 2 at the end.
    closing.get();
    closing.reset();
    auto opening = container.watch(state); // the next screen subscribes before the event ends
    QCoreApplication::processEvents();
    EXPECT_EQ(*opening.get(), 1);
}

TEST(SubscriptionTest, WatcherHearsOfReplacementAlsoThroughADependency)
{
    int sessionBuilds = 0;
    const Provider<int> session(
        "session", [&](Ref&) { return std::make_shared<int>(++sessionBuilds); }, Lifetime::KeepAlive);
    // Derives from the session, so build 1 gives 10 and build 2 gives 20.
    const Provider<int> profile("profile", [&](Ref& ref) { return std::make_shared<int>(*ref.watch(session) * 10); });
    Container container;
    Screen screen;
    screen.subscription = container.watch(profile, [&screen] { ++screen.replaced; });
    EXPECT_EQ(*screen.subscription.get(), 10);

    // The screen watches the profile alone, so its listener hears of this through the dependency,
    // and once.
    container.invalidate(session);
    EXPECT_EQ(screen.replaced, 1);
    EXPECT_EQ(*screen.subscription.get(), 20);
}

TEST(SubscriptionTest, ListenerMayEndItsOwnSubscription)
{
    const Provider<int> state(
        "state", [](Ref&) { return std::make_shared<int>(1); }, Lifetime::KeepAlive);
    Container container;
    auto screen = std::make_unique<Screen>();
    // The listener destroys the screen and with it the subscription whose listener is running.
    screen->subscription = container.watch(state, [&screen] { screen.reset(); });
    // A second listener, so the notification has to go on after the first has removed itself.
    auto other = container.watch(state, [] {});
    screen->subscription.get();
    container.invalidate(state);
    EXPECT_EQ(screen, nullptr);
}

TEST(SubscriptionTest, SubscriptionOutlivingTheContainerIsHarmless)
{
    Subscription<int> late;
    {
        Container container;
        const Provider<int> state("state", [](Ref&) { return std::make_shared<int>(1); });
        late = container.watch(state);
        EXPECT_EQ(*late.get(), 1);
    }
    // With the container gone there is no value to give, so get throws, while reset must still
    // work.
    EXPECT_THROW(late.get(), std::logic_error);
    late.reset();
}

TEST(SubscriptionTest, WidgetGoneBeforeTheReplacementIsNotCalled)
{
    const Provider<int> state(
        "state", [](Ref&) { return std::make_shared<int>(1); }, Lifetime::KeepAlive);
    Container container;
    int calls = 0;
    auto widget = std::make_unique<QObject>();
    // The widget is the listener's context: once it is destroyed, the listener must no longer be
    // called.
    auto subscription = container.watch(state, widget.get(), [&calls] { ++calls; });
    subscription.get();
    container.invalidate(state);
    // Builds the value again, so the second invalidation has something to replace and the final
    // count of 1 means something.
    subscription.get();
    widget.reset();
    container.invalidate(state);
    EXPECT_EQ(calls, 1);
}
