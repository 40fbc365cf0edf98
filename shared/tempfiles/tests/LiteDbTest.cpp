/*
 * Tests the SQLite table of tracked paths through its coroutine interface, with blockingWait
 * running each call to its end. The fixture gives every test a fresh folder and a clock fixed at
 * kNow, so expiry can be checked to the millisecond. The schema is read over a separate read-only
 * connection, which shows what is in the file itself. Captured log messages serve as counters for
 * work that must happen once, such as creating the table or failing to open.
 */
#include "shared/tempfiles/infrastructure/LiteDb.h"

#include "TempFilesTestSupport.h"

#include <veskar/async/BlockingWait.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>

using namespace veskar;
using namespace veskar::tempfiles;
using veskar::async::blockingWait;
using veskar::tempfiles::testing::LogWindow;

namespace {

constexpr qint64 kNow = 1'700'000'000'000;

QList<QString> schemaStatements(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // SQLite adds an index of its own for the TEXT primary key and stores NULL as its sql, so the
    // filter leaves just the statements that were executed. Ordering by rowid puts the table
    // before its index.
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid", -1, &statement,
                       nullptr);
    QList<QString> statements;
    while (sqlite3_step(statement) == SQLITE_ROW)
        statements.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return statements;
}

class LiteDbTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    // Must stay below folder: members are initialised in declaration order, and this one reads
    // folder.path().
    std::shared_ptr<LiteDb> db = std::make_shared<LiteDb>(folder.path(), [] { return kNow; });
};

} // namespace

TEST_F(LiteDbTest, NewFileGetsTableAndIndexOnce)
{
    LogWindow log;
    blockingWait(db->database());
    blockingWait(db->database());

    const QList<QString> schema = schemaStatements(db->databasePath());
    ASSERT_EQ(schema.size(), 2);
    EXPECT_EQ(schema[0], "CREATE TABLE file_refs (path TEXT PRIMARY KEY, keep_until INTEGER NOT NULL)");
    EXPECT_EQ(schema[1], "CREATE INDEX idx_keep_until ON file_refs(keep_until)");
    EXPECT_EQ(db->databasePath(), folder.filePath("temp_files.db"));

    int creations = 0;
    for (const LogRecord& record : log.records())
        creations += record.message == "Created table file_refs with index" ? 1 : 0;
    EXPECT_EQ(creations, 1);
}

TEST_F(LiteDbTest, ReopenedFileKeepsItsRows)
{
    blockingWait(db->insertFileRef("/t/a.png", QDateTime::fromMSecsSinceEpoch(kNow + 5)));
    // The fixture gives up its reference before a second LiteDb opens the same folder, so the row
    // found below has to come from the file.
    db.reset();

    const auto reopened = std::make_shared<LiteDb>(folder.path(), [] { return kNow; });
    LogWindow log;
    const auto rows = blockingWait(reopened->getAllFileRefs());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("path").toString(), "/t/a.png");
    EXPECT_FALSE(log.contains(LogLevel::Debug, "Created table file_refs with index"));
}

TEST_F(LiteDbTest, InsertReplacesKeepUntilAndExpiryIsStrictlyBeforeNow)
{
    blockingWait(db->insertFileRef("/t/a.png", QDateTime::fromMSecsSinceEpoch(kNow + 1000)));
    // The path is the primary key, so this replaces kNow + 1000 with kNow - 1 and two rows remain
    // in total. Only a.png is then expired: kNow - 1 lies before kNow, while b.png at exactly kNow
    // does not.
    blockingWait(db->insertFileRef("/t/a.png", QDateTime::fromMSecsSinceEpoch(kNow - 1)));
    blockingWait(db->insertFileRef("/t/b.png", QDateTime::fromMSecsSinceEpoch(kNow)));

    const auto all = blockingWait(db->getAllFileRefs());
    ASSERT_EQ(all.size(), 2);
    const auto expired = blockingWait(db->getExpiredFileRefs());
    ASSERT_EQ(expired.size(), 1);
    EXPECT_EQ(expired[0].value("path").toString(), "/t/a.png");
    EXPECT_EQ(expired[0].value("keep_until").toLongLong(), kNow - 1);
}

TEST_F(LiteDbTest, DeletingAMissingRowOnlyWarns)
{
    LogWindow log;
    EXPECT_NO_THROW(blockingWait(db->deleteFileRef("/t/none.png")));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "File ref not found for deletion: /t/none.png"));
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(LiteDbTest, EmptyPathIsRefusedBeforeTheDatabaseIsTouched)
{
    EXPECT_THROW(blockingWait(db->insertFileRef("", QDateTime::currentDateTime())), std::invalid_argument);
    EXPECT_THROW(blockingWait(db->deleteFileRef("")), std::invalid_argument);
    // The database file appears with the first open, so its absence shows that both calls threw
    // before opening anything.
    EXPECT_FALSE(QFile::exists(db->databasePath()));
}

TEST(LiteDbOpenTest, FailedOpenIsKeptForTheWholeRun)
{
    QTemporaryDir folder;
    // A regular file where the database folder should be: the open cannot succeed.
    const QString blocked = folder.filePath("not-a-folder");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto db = std::make_shared<LiteDb>(blocked);

    LogWindow log;
    EXPECT_ANY_THROW(blockingWait(db->database()));
    EXPECT_ANY_THROW(blockingWait(db->insertFileRef("/t/a.png", QDateTime::currentDateTime())));
    // The same failure surfaces in two ways: getAllFileRefs logs it and returns an empty list,
    // while readAllFileRefs throws. An empty list from the former therefore does not prove that no
    // file is tracked.
    EXPECT_TRUE(blockingWait(db->getAllFileRefs()).isEmpty());
    EXPECT_ANY_THROW(blockingWait(db->readAllFileRefs()));

    int initFailures = 0;
    for (const LogRecord& record : log.records())
        initFailures += record.message == "Failed to initialize LiteDb" ? 1 : 0;
    // Four calls ran into the failed open, yet it is logged once, because later calls get the
    // stored failure and do not try again.
    EXPECT_EQ(initFailures, 1);
    EXPECT_TRUE(log.contains(LogLevel::Error, "Failed to get all file refs"));
}
