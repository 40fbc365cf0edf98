/*
 * Drives AsyncNotifier with a coroutine that delivers or throws after a set delay, and checks the
 * states it passes through. The waits run on real time and are longer than the loads they cover,
 * so the outcome is in before it is checked. One test goes through a Container to see a failure
 * reach its observers.
 */
#include "veskar/di/AsyncNotifier.h"
#include "veskar/di/Container.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using namespace veskar::di;
using veskar::async::blockingWait;

namespace {

// The value is taken by copy, so it lives in the coroutine frame across the sleep; throwing after
// the sleep makes the failure arrive asynchronously too.
QCoro::Task<QString> after(std::chrono::milliseconds delay, QString value)
{
    co_await veskar::async::sleep(delay);
    if (value.isEmpty())
        throw std::runtime_error("no value");
    co_return value;
}

} // namespace

TEST(AsyncNotifierTest, NewerLoadWinsOverALateOlderOne)
{
    AsyncNotifier<QString> holder;
    holder.load(after(60ms, "old"));
    // Raises the generation to 2, so when the first load finishes at about 60 ms its generation 1
    // no longer matches and "old" is dropped.
    holder.load(after(5ms, "new"));
    EXPECT_TRUE(holder.state().isLoading());
    blockingWait(veskar::async::sleep(100ms));
    ASSERT_TRUE(holder.state().hasValue());
    EXPECT_EQ(*holder.state().value(), "new");
}

TEST(AsyncNotifierTest, FailureBecomesStateAndReachesTheContainerObservers)
{
    QStringList reported;
    Container container({[&](const QString& provider, std::exception_ptr) { reported << provider; }});
    const Provider<AsyncNotifier<QString>> version("appVersionProvider", [](Ref& ref) {
        auto holder = std::make_shared<AsyncNotifier<QString>>(ref.failureReporter());
        holder->load(after(1ms, QString()));
        return holder;
    });
    auto subscription = container.watch(version);
    // Runs the recipe, and with it load(); watch() alone builds nothing.
    const auto holder = subscription.get();
    QSignalSpy changed(holder.get(), &AsyncStateHolder::changed);
    blockingWait(veskar::async::sleep(30ms));
    EXPECT_TRUE(holder->state().hasError());
    // The spy was attached after load() had run, so the one signal is the switch to the error
    // state.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(reported, QStringList{"appVersionProvider"});
}

TEST(AsyncNotifierTest, HolderGoneBeforeTheValueArrivesIsLeftAlone)
{
    auto holder = std::make_unique<AsyncNotifier<QString>>();
    holder->load(after(10ms, "late"));
    holder.reset();
    blockingWait(veskar::async::sleep(30ms)); // the late value must not touch the deleted holder
    SUCCEED();
}

TEST(AsyncNotifierTest, ReloadCarriesTheLastValueUntilTheNewOneArrives)
{
    AsyncNotifier<QString> holder;
    EXPECT_EQ(holder.state().lastValue(), nullptr);
    holder.load(after(1ms, "first"));
    blockingWait(veskar::async::sleep(20ms));
    holder.load(after(5ms, "second"));
    ASSERT_TRUE(holder.state().isLoading());
    EXPECT_EQ(holder.state().value(), nullptr);
    ASSERT_NE(holder.state().lastValue(), nullptr);
    EXPECT_EQ(*holder.state().lastValue(), "first");
    blockingWait(veskar::async::sleep(40ms));
    EXPECT_EQ(*holder.state().value(), "second");

    // After a failure the next reload has nothing to carry.
    holder.load(after(1ms, QString()));
    blockingWait(veskar::async::sleep(20ms));
    ASSERT_TRUE(holder.state().hasError());
    holder.load(after(5ms, "third"));
    // In the error state lastValue() is null, so "second" is not carried past the failure.
    EXPECT_EQ(holder.state().lastValue(), nullptr);
    blockingWait(veskar::async::sleep(30ms));
}
