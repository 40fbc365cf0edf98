/*
 * Checks that a family gives equal arguments one shared provider value and different arguments
 * separate ones, and that a value lives until the last subscription to its argument ends.
 */
#include "veskar/di/Container.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar::di;

TEST(FamilyTest, EqualArgumentsShareOneProviderAndOthersGetTheirOwn)
{
    QStringList built;
    QStringList disposed;
    const Family<QString, QString> placements("placements", [&](Ref& ref, const QString& uid) {
        built << uid;
        // Copies uid, since the callback runs long after the recipe's reference argument has gone.
        ref.onDispose([&disposed, uid] { disposed << uid; });
        return std::make_shared<QString>("placements of " + uid);
    });
    Container container;
    auto one = container.watch(placements("T1"));
    // A separately made string with the same text, so sharing must rest on equality of content.
    auto again = container.watch(placements(QStringLiteral("T1")));
    auto other = container.watch(placements("T2"));
    EXPECT_EQ(*one.get(), "placements of T1");
    EXPECT_EQ(one.get(), again.get());
    EXPECT_EQ(*other.get(), "placements of T2");
    EXPECT_EQ(built, (QStringList{"T1", "T2"}));
    EXPECT_EQ(placements("T1").name(), "placements(T1)");

    // T2 loses its single watcher here and goes after the event.
    other.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(disposed, QStringList{"T2"});
    one.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(disposed, QStringList{"T2"}); // `again` still watches T1
    again.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(disposed, (QStringList{"T2", "T1"}));
}
