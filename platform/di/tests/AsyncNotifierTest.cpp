#include "veskar/di/AsyncNotifier.h"
#include "veskar/di/Container.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace veskar::di;
using veskar::async::blockingWait;

namespace {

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
    const auto holder = subscription.get();
    QSignalSpy changed(holder.get(), &AsyncStateHolder::changed);
    blockingWait(veskar::async::sleep(30ms));
    EXPECT_TRUE(holder->state().hasError());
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
    EXPECT_EQ(holder.state().lastValue(), nullptr);
    blockingWait(veskar::async::sleep(30ms));
}

TEST(AsyncNotifierTest, FutureGivesTheSettledValueOrItsFailure)
{
    AsyncNotifier<QString> holder;
    holder.load(after(10ms, "ready"));
    EXPECT_EQ(blockingWait(AsyncNotifier<QString>::future(&holder)), "ready");
    EXPECT_EQ(blockingWait(AsyncNotifier<QString>::future(&holder)), "ready"); // settled: at once

    holder.load(after(10ms, ""));
    EXPECT_THROW(blockingWait(AsyncNotifier<QString>::future(&holder)), std::runtime_error);
}

TEST(AsyncNotifierTest, FutureFailsWhenTheHolderGoesFirst)
{
    auto* holder = new AsyncNotifier<QString>;
    holder->load(after(200ms, "late"));
    auto waiting = AsyncNotifier<QString>::future(holder);
    QTimer::singleShot(10, [holder] { delete holder; });
    EXPECT_THROW(blockingWait(std::move(waiting)), std::runtime_error);
}

TEST(AsyncNotifierTest, ReaderOutlivesTheBuildAndFailsAfterTheContainer)
{
    const Provider<int> number{"number", [](Ref&) { return std::make_shared<int>(7); }};
    std::optional<Reader> kept;
    const Provider<int> keeper{"keeper", [&](Ref& ref) {
                                   kept = ref.reader();
                                   return std::make_shared<int>(0);
                               }};
    {
        Container container;
        container.read(keeper);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept->read(number), 7);
        auto watch = kept->watch(number);
        EXPECT_EQ(*watch.get(), 7);
        EXPECT_TRUE(kept->isAlive());
    }
    EXPECT_FALSE(kept->isAlive());
    EXPECT_THROW(kept->read(number), std::logic_error);
}
