/*
 * Checks when a container builds, keeps, disposes and rebuilds provider values. Several tests wrap
 * their recipes so that builds and disposals land in one shared list of strings, then compare that
 * list with the exact expected order. Calling processEvents stands for the end of the current
 * event, when unwatched auto-dispose values go. Each journal is declared before its container,
 * because the container's destructor still runs dispose callbacks that write into it.
 */
#include "veskar/di/Container.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace veskar::di;

namespace {

// A built value that records its own life in a shared journal.
struct Journal
{
    QStringList events;
    // Returns the journal length after the append, so builds recorded in one uncleared journal get
    // rising ids: the first build yields 1, and a rebuild after one dispose entry yields 3.
    int built(const QString& name)
    {
        events << "build " + name;
        return events.size();
    }
};

struct Thing
{
    int id = 0;
};

// The recipe and its dispose callback hold the journal by reference, so it must outlive the
// containers that build this provider; name and dependencies are copied.
Provider<Thing> journaled(const QString& name, Journal& journal, Lifetime lifetime,
                          std::function<void(Ref&)> dependencies = {})
{
    return Provider<Thing>(
        name,
        [name, &journal, dependencies](Ref& ref) {
            // An empty std::function throws when called, so the default argument must be skipped.
            // Dependencies run before the value is journaled, which puts their build entries ahead
            // of this one.
            if (dependencies)
                dependencies(ref);
            ref.onDispose([name, &journal] { journal.events << "dispose " + name; });
            return std::make_shared<Thing>(Thing{journal.built(name)});
        },
        lifetime);
}

} // namespace

TEST(ContainerTest, BuildsOnFirstUseAndKeepsAKeepAliveProviderUntilTheEnd)
{
    Journal journal;
    const auto settings = journaled("settings", journal, Lifetime::KeepAlive);
    {
        Container container;
        EXPECT_TRUE(journal.events.isEmpty());
        const auto first = container.read(settings);
        // Disposal gets two chances here, the explicit flush and an event loop pass; a keep-alive
        // value must survive both without a watcher.
        container.flushDisposals();
        QCoreApplication::processEvents();
        EXPECT_EQ(container.read(settings), first);
        EXPECT_EQ(journal.events, QStringList{"build settings"});
    }
    // The closing brace above destroyed the container, which is what disposed the value.
    EXPECT_EQ(journal.events, (QStringList{"build settings", "dispose settings"}));
}

TEST(ContainerTest, UnwatchedAutoDisposeProviderGoesAfterTheCurrentEvent)
{
    Journal journal;
    const auto list = journaled("list", journal, Lifetime::AutoDispose);
    Container container;
    const auto first = container.read(list);
    EXPECT_EQ(container.read(list), first); // still the same within this event
    QCoreApplication::processEvents();
    EXPECT_FALSE(container.isBuilt(list));
    EXPECT_EQ(journal.events, (QStringList{"build list", "dispose list"}));
    // Reading again builds anew: the journal held two entries, so the new id is 3 against 1 for
    // the first.
    EXPECT_NE(container.read(list)->id, first->id);
}

TEST(ContainerTest, InvalidationDisposesWatchersFirstAndRebuildsOnNextUse)
{
    Journal journal;
    const auto client = journaled("client", journal, Lifetime::KeepAlive);
    // watch makes this provider a dependent of the client, while the read used by the reader below
    // takes the value without that tie.
    const auto repository = journaled("repository", journal, Lifetime::KeepAlive, [&](Ref& ref) { ref.watch(client); });
    const auto useCase = journaled("useCase", journal, Lifetime::KeepAlive, [&](Ref& ref) { ref.watch(repository); });
    const auto reader = journaled("reader", journal, Lifetime::KeepAlive, [&](Ref& ref) { ref.read(client); });

    Container container;
    container.read(useCase);
    container.read(reader);
    journal.events.clear();

    container.invalidate(client);
    // Disposal runs from the outermost watcher inward, so a value's dispose callback runs before
    // what it watched is disposed.
    EXPECT_EQ(journal.events, (QStringList{"dispose useCase", "dispose repository", "dispose client"}));
    EXPECT_TRUE(container.isBuilt(reader)); // read once: not a dependent

    journal.events.clear();
    // One read rebuilds the whole chain: each recipe first watches its dependency and journals its
    // own build once that returns, so the innermost appears first.
    container.read(useCase);
    EXPECT_EQ(journal.events, (QStringList{"build client", "build repository", "build useCase"}));
}

TEST(ContainerTest, AutoDisposeDependencyLivesWhileSomethingWatchesIt)
{
    Journal journal;
    const auto repository = journaled("repository", journal, Lifetime::AutoDispose);
    const auto holder = journaled("holder", journal, Lifetime::KeepAlive, [&](Ref& ref) { ref.watch(repository); });
    Container container;
    container.read(holder);
    QCoreApplication::processEvents();
    // Nobody outside watches the repository; the keep-alive holder's watch alone carries it
    // through the event.
    EXPECT_TRUE(container.isBuilt(repository));

    container.invalidate(holder); // the holder is rebuilt only when used again
    QCoreApplication::processEvents();
    EXPECT_FALSE(container.isBuilt(repository));
    EXPECT_EQ(journal.events.last(), "dispose repository");
}

TEST(ContainerTest, FailureIsReportedOnceAndKeptUntilInvalidated)
{
    QStringList reported;
    Container container({[&](const QString& provider, std::exception_ptr error) {
        try {
            // An exception_ptr cannot be inspected directly, so rethrowing is how the message is
            // reached.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported << provider + ": " + e.what();
        }
    }});
    int attempts = 0;
    const Provider<int> flaky(
        "flaky",
        [&](Ref&) {
            // The first attempt throws and the second returns 2, so the value read at the end
            // proves exactly one retry.
            if (++attempts == 1)
                throw std::runtime_error("backend down");
            return std::make_shared<int>(attempts);
        },
        Lifetime::KeepAlive);
    const Provider<int> dependent(
        "dependent", [&](Ref& ref) { return ref.watch(flaky); }, Lifetime::KeepAlive);
    const Provider<int> reader(
        "reader", [&](Ref& ref) { return ref.read(flaky); }, Lifetime::KeepAlive);

    // The failure passes through the dependent's recipe as well, yet it is reported once, under
    // the name of the provider that threw.
    EXPECT_THROW(container.read(dependent), std::runtime_error);
    EXPECT_THROW(container.read(flaky), std::runtime_error); // not retried on its own
    EXPECT_THROW(container.read(reader), std::runtime_error);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(reported, QStringList{"flaky: backend down"});

    // Invalidating the failed provider also clears the failure kept by its watcher, so the next
    // read runs both recipes again.
    container.invalidate(flaky);
    EXPECT_EQ(*container.read(dependent), 2);
}

TEST(ContainerTest, CycleIsAProgrammingError)
{
    Container container;
    // Both recipes capture this, so the struct must stay where it was built. Naming b before its
    // construction is fine because the recipes run later.
    struct Cycle
    {
        Provider<int> a{"a", [this](Ref& ref) { return ref.watch(b); }};
        Provider<int> b{"b", [this](Ref& ref) { return ref.watch(a); }};
    };
    const Cycle cycle;
    // Reading a watches b, which watches a while a is still being built.
    EXPECT_THROW(container.read(cycle.a), std::logic_error);
}

TEST(ContainerTest, OverrideReplacesTheRecipe)
{
    Journal journal;
    const auto real = journaled("gateway", journal, Lifetime::KeepAlive);
    Container container;
    container.overrideWith(real, [](Ref&) { return std::make_shared<Thing>(Thing{-1}); });
    // A journaled build can never give -1, since journal lengths start at 1, so this value must
    // come from the replacement.
    EXPECT_EQ(container.read(real)->id, -1);
    EXPECT_TRUE(journal.events.isEmpty());
}

TEST(ContainerTest, SelfInvalidatorActsOnlyOnItsOwnBuild)
{
    std::function<void()> invalidateFirst;
    int builds = 0;
    const Provider<int> timed(
        "timed",
        [&](Ref& ref) {
            // Keeps the invalidator of build 1 alone; later builds leave it in place, so the
            // second call below uses a stale one.
            if (!invalidateFirst)
                invalidateFirst = ref.selfInvalidator();
            return std::make_shared<int>(++builds);
        },
        Lifetime::KeepAlive);
    Container container;
    container.read(timed);
    invalidateFirst(); // replaces build 1
    EXPECT_EQ(*container.read(timed), 2);
    invalidateFirst(); // stale: build 2 stays
    EXPECT_EQ(*container.read(timed), 2);
}

TEST(ContainerTest, FailureReporterOutlivingTheContainerDoesNothing)
{
    std::function<void(std::exception_ptr)> reporter;
    int reports = 0;
    {
        Container container({[&](const QString&, std::exception_ptr) { ++reports; }});
        const Provider<int> async("async", [&](Ref& ref) {
            reporter = ref.failureReporter();
            return std::make_shared<int>(0);
        });
        container.read(async);
        reporter(std::make_exception_ptr(std::runtime_error("late")));
        EXPECT_EQ(reports, 1);
    }
    // The container is gone by now, so the reporter must notice that and leave the count at 1.
    reporter(std::make_exception_ptr(std::runtime_error("later")));
    EXPECT_EQ(reports, 1);
}
