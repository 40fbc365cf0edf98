/*
 * Exercises the temp file store against a real folder and a real SQLite database, checking files
 * and rows separately after creating, copying, failing and sweeping. The fixture numbers the
 * uuids, so file names are predictable, and keeps the database outside the store's folder. Tests
 * shape what a sweep finds by ageing files, inserting rows directly through LiteDb or changing the
 * table with plain SQL. The last two tests form a pair: the first, run as root, starts this same
 * program as another account, and the second is what that process executes.
 */
#include "shared/tempfiles/infrastructure/LocalFileRefRepository.h"

#include "TempFilesTestSupport.h"
#include "shared/tempfiles/infrastructure/LiteDb.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/WhenAll.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veskar;
using namespace veskar::tempfiles;
using namespace std::chrono_literals;
using veskar::async::blockingWait;
using veskar::tempfiles::testing::LogWindow;
using veskar::tempfiles::testing::runSql;

namespace {

// A failed open ends this helper but not the calling test, because ASSERT_TRUE merely returns from
// the enclosing void function. The file is closed on return, so a caller can set its age
// afterwards without a late write renewing it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Moves the modification time back from the real current time, whatever clock the store was given.
// In the sweep tests an untracked file of 120 s is old enough to be removed and one of 30 s is
// not.
void setAge(const QString& path, std::chrono::seconds age)
{
    const auto fsPath = std::filesystem::path(path.toStdString());
    std::filesystem::last_write_time(fsPath, std::filesystem::file_time_type::clock::now() - age);
}

// A folder that does not exist also gives an empty list, so an empty result means "no files"
// without saying whether the folder was created. Names come sorted, which lets tests compare whole
// lists.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

class LocalFileRefRepositoryTest : public ::testing::Test
{
protected:
    // The uuid generator captures the fixture and counts in uuids, so several stores made in one
    // test continue the same numbering and do not reuse a name. The fixture must outlive every
    // store made here.
    std::shared_ptr<LocalFileRefRepository> makeStore(std::shared_ptr<LiteDb> liteDb,
                                                      LocalFileRefRepository::Clock now = &QDateTime::currentDateTime)
    {
        return std::make_shared<LocalFileRefRepository>(
            std::move(liteDb), TempFileConfig{}, [this] { return QStringLiteral("uuid-%1").arg(++uuids); },
            storeFolder(), std::move(now));
    }
    QString storeFolder() const { return sandbox.filePath("veskar_temp_files"); }
    QString storePath(const QString& name) const { return storeFolder() + "/" + name; }

    // A failed create marks the test as failed but lets it run on, and the caller then receives a
    // null pointer.
    FileRefPtr createOk(const QByteArray& bytes)
    {
        auto result = blockingWait(store->create(bytes, FileExtensionType::png));
        EXPECT_TRUE(result.isOk());
        return result ? *result : nullptr;
    }

    QTemporaryDir sandbox;
    QTemporaryDir dbFolder;
    int uuids = 0;
    std::shared_ptr<LiteDb> db = std::make_shared<LiteDb>(dbFolder.path());
    // Has to be declared after sandbox and db: makeStore uses both while the fixture is still
    // being constructed.
    std::shared_ptr<LocalFileRefRepository> store = makeStore(db);
};

} // namespace

TEST_F(LocalFileRefRepositoryTest, CreateWritesACopyRecordedForTwelveHours)
{
    const QDateTime fixed = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // Replaces the fixture's store, which follows the real time, so that keep_until can be
    // compared exactly.
    store = makeStore(db, [fixed] { return fixed; });

    const auto result = blockingWait(store->create(QByteArray("\x89PNG-bytes"), FileExtensionType::png));
    ASSERT_TRUE(result.isOk());
    const FileRefPtr ref = *result;
    EXPECT_EQ(ref->path(), storePath("uuid-1.png"));
    EXPECT_EQ(ref->type(), FileExtensionType::png);
    EXPECT_EQ(blockingWait(ref->data()), QByteArray("\x89PNG-bytes"));

    const auto rows = blockingWait(db->getAllFileRefs());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("path").toString(), ref->path());
    // The default retention of 12 hours is 12 * 3600 * 1000 = 43'200'000 ms, so the row must hold
    // 1'700'043'200'000.
    EXPECT_EQ(rows[0].value("keep_until").toLongLong(), fixed.toMSecsSinceEpoch() + 43'200'000);
}

TEST_F(LocalFileRefRepositoryTest, CreatesStartedTogetherShareOneDatabaseOpen)
{
    LogWindow log;
    std::vector<QCoro::Task<Result<FileRefPtr>>> creates;
    for (int i = 0; i < 5; ++i)
        creates.push_back(store->create(QByteArray::number(i), FileExtensionType::png));
    // Nothing has opened the database yet, so all five creates depend on the first open. They must
    // wait for the same one: five rows, but a single "Initializing" message.
    const auto results = blockingWait(async::whenAll(std::move(creates)));

    QSet<QString> paths;
    for (const auto& result : results) {
        ASSERT_TRUE(result.isOk());
        paths.insert((*result)->path());
    }
    EXPECT_EQ(paths.size(), 5);
    EXPECT_EQ(blockingWait(db->getAllFileRefs()).size(), 5);
    int opens = 0;
    for (const LogRecord& record : log.records())
        opens += record.message.startsWith("Initializing LiteDb at: ") ? 1 : 0;
    EXPECT_EQ(opens, 1);
}

TEST_F(LocalFileRefRepositoryTest, CreateRefusesEmptyDataAndWritesNothing)
{
    const auto result = blockingWait(store->create(QByteArray(), FileExtensionType::png));
    ASSERT_TRUE(result.isErr());
    EXPECT_EQ(result.error()->className(), "UnexpectedError");
    EXPECT_TRUE(namesIn(storeFolder()).isEmpty());
    EXPECT_TRUE(blockingWait(db->getAllFileRefs()).isEmpty());
}

TEST_F(LocalFileRefRepositoryTest, CreateFromPathCopiesAndNamesByDetectedKind)
{
    struct Case
    {
        const char* source;
        FileExtensionType type;
        const char* ending;
    };
    // The copy's ending follows the detected type, not the source name: "PAGE.PNG" gives ".png" in
    // lower case, and "scan.jpeg", which has no type of its own, gives ".tmp".
    const Case cases[] = {
        {"PAGE.PNG", FileExtensionType::png, ".png"},
        {"scan.jpeg", FileExtensionType::notSpecific, ".tmp"},
        {"form.pdf", FileExtensionType::pdf, ".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = sandbox.filePath(c.source);
        writeFile(source, QByteArray("content of ") + c.source);

        const auto result = blockingWait(store->createFromPath(source));
        ASSERT_TRUE(result.isOk());
        EXPECT_EQ((*result)->type(), c.type);
        EXPECT_TRUE((*result)->path().endsWith(QLatin1String(c.ending)));
        EXPECT_TRUE((*result)->path().startsWith(storeFolder() + "/"));
        EXPECT_EQ(blockingWait((*result)->data()), QByteArray("content of ") + c.source);
        EXPECT_TRUE(QFile::exists(source)) << "the source must be copied, not moved";
    }
}

TEST_F(LocalFileRefRepositoryTest, CreateFromPathReportsBadSources)
{
    const QString empty = sandbox.filePath("empty.png");
    writeFile(empty, QByteArray());
    const QString missing = sandbox.filePath("missing.png");

    struct Case
    {
        const char* name;
        QString path;
        const char* errorClass;
        std::optional<QString> errorPath;
    };
    const Case cases[] = {
        {"empty path", QString(), "UnexpectedError", std::nullopt},
        {"empty file", empty, "FileAccessError", empty},
        {"missing file", missing, "FileAccessError", missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = blockingWait(store->createFromPath(c.path));
        ASSERT_TRUE(result.isErr());
        EXPECT_EQ(result.error()->className(), c.errorClass);
        // The path is compared just for FileAccessError. An empty source path names no file and
        // yields UnexpectedError, so the nullopt in that case is a filler that is not compared.
        if (const auto* fileError = dynamic_cast<const FileAccessError*>(result.error().get())) {
            EXPECT_EQ(fileError->path(), c.errorPath);
        }
    }
    EXPECT_TRUE(namesIn(storeFolder()).isEmpty());
    EXPECT_TRUE(blockingWait(db->getAllFileRefs()).isEmpty());
}

TEST_F(LocalFileRefRepositoryTest, FailedInsertLeavesNeitherFileNorRow)
{
    const QString blocked = sandbox.filePath("blocked");
    writeFile(blocked, "x");
    // With this database every insert fails, so create has to fail as well. A copy left behind
    // would have no row and could be found only as an orphan.
    store = makeStore(std::make_shared<LiteDb>(blocked)); // a file where the database folder should be

    const auto result = blockingWait(store->create(QByteArray("bytes"), FileExtensionType::png));
    ASSERT_TRUE(result.isErr());
    EXPECT_TRUE(namesIn(storeFolder()).isEmpty());
}

TEST_F(LocalFileRefRepositoryTest, CleanUpRemovesFileAndRowAndMayRunTwice)
{
    const FileRefPtr ref = createOk("bytes");
    ASSERT_TRUE(ref);
    blockingWait(ref->cleanUp());
    EXPECT_FALSE(QFile::exists(ref->path()));
    EXPECT_TRUE(blockingWait(db->getAllFileRefs()).isEmpty());
    // The ref outlives its file: path() still answers, but data() has nothing left to read and
    // throws.
    EXPECT_ANY_THROW(blockingWait(ref->data()));

    LogWindow log;
    // On the second run both the file and the row are gone. The missing row causes a warning and
    // the missing file no error, so callers need not remember whether they already cleaned up.
    blockingWait(ref->cleanUp());
    EXPECT_TRUE(log.contains(LogLevel::Warning, "File ref not found for deletion: " + ref->path()));
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(LocalFileRefRepositoryTest, SweepRemovesExpiredAndOldUntrackedFilesOnly)
{
    const FileRefPtr trackedOld = createOk("tracked, not expired");
    // The file looks two days old, but its row keeps it for twelve hours from now. A tracked file
    // is judged by keep_until and not by its modification time.
    setAge(trackedOld->path(), 48h);

    const QString expired = storePath("expired.png");
    writeFile(expired, "x");
    // Has a row but no file. The row must still be removed, and it counts towards the expired
    // refs.
    const QString expiredGone = storePath("already-gone.png");
    const QString untrackedFresh = storePath("fresh.png");
    writeFile(untrackedFresh, "x");
    setAge(untrackedFresh, 30s);
    const QString untrackedOld = storePath("old.png");
    writeFile(untrackedOld, "x");
    setAge(untrackedOld, 120s);
    const QString subfolder = storePath("sub");
    QDir().mkpath(subfolder);
    // As old as the orphan that is removed, yet it must survive, because the orphan step deletes
    // files and leaves folders alone.
    setAge(subfolder, 120s);

    const QDateTime past = QDateTime::currentDateTime().addSecs(-10);
    // These rows go straight into the database because create would record a time twelve hours
    // ahead, which is not expired.
    blockingWait(db->insertFileRef(expired, past));
    blockingWait(db->insertFileRef(expiredGone, past));

    LogWindow log;
    blockingWait(store->cleanUp());

    EXPECT_FALSE(QFile::exists(expired));
    EXPECT_FALSE(QFile::exists(untrackedOld));
    EXPECT_TRUE(QFile::exists(trackedOld->path()));
    EXPECT_TRUE(QFile::exists(untrackedFresh));
    EXPECT_TRUE(QFileInfo(subfolder).isDir());

    const auto rows = blockingWait(db->getAllFileRefs());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("path").toString(), trackedOld->path());

    EXPECT_EQ(log.count(LogLevel::Error), 0) << "a file already gone is no error";
    // The two expired refs are expired.png and already-gone.png, and the one orphan is old.png.
    EXPECT_TRUE(log.contains(LogLevel::Info, "Cleaned up 2 expired file refs"));
    EXPECT_TRUE(log.contains(LogLevel::Info, "Cleaned up 1 orphaned files"));
    EXPECT_TRUE(log.contains(LogLevel::Info, "Completed temp files cleanup"));
}

TEST_F(LocalFileRefRepositoryTest, SweepSkipsRowsWithoutATextPath)
{
    // LiteDb creates the table on its first open, so this must come before the plain SQL that
    // inserts into it.
    blockingWait(db->database());
    // SQLite accepts NULL in a TEXT primary key that is not declared NOT NULL, so such a row can
    // exist. A keep_until of 0 is the start of 1970, which makes it expired and brings it before
    // the sweep.
    runSql(db->databasePath(), "INSERT INTO file_refs (path, keep_until) VALUES (NULL, 0)");

    LogWindow log;
    blockingWait(store->cleanUp());
    EXPECT_TRUE(log.contains(LogLevel::Warning,
                             "Skipping expired file ref with invalid path: {path: null, keep_until: 0}"));
    EXPECT_TRUE(log.contains(LogLevel::Info, "Completed temp files cleanup"));
}

TEST_F(LocalFileRefRepositoryTest, SweepWithoutFolderSkipsOrphanStep)
{
    LogWindow log;
    blockingWait(store->cleanUp());
    EXPECT_TRUE(log.contains(LogLevel::Debug, "Temp files directory does not exist, skipping orphaned files cleanup"));
    EXPECT_TRUE(log.contains(LogLevel::Info, "Completed temp files cleanup"));
    // No create ran in this test, so the folder was missing from the start, and sweeping must not
    // bring it into being.
    EXPECT_FALSE(QFileInfo::exists(storeFolder()));
}

TEST_F(LocalFileRefRepositoryTest, SweepKeepsEveryFileWhenTrackedListCannotBeRead)
{
    const FileRefPtr tracked = createOk("in use by a scan");
    setAge(tracked->path(), 120s);
    const QString untracked = storePath("old.png");
    writeFile(untracked, "x");
    setAge(untracked, 120s);
    // The table vanishes behind the store's back, so neither list can be read.
    runSql(db->databasePath(), "DROP TABLE file_refs");

    LogWindow log;
    blockingWait(store->cleanUp());

    // If an unreadable list were taken for an empty one, this file would pass for an untracked
    // file of 120 s and be deleted while in use. Without the list the sweep cannot tell the two
    // files apart, so it must keep both.
    EXPECT_TRUE(QFile::exists(tracked->path()));
    EXPECT_TRUE(QFile::exists(untracked));
    EXPECT_TRUE(log.contains(LogLevel::Error, "Error cleaning up orphaned files"));
    // The failure is logged and not thrown, so the sweep still runs to its end.
    EXPECT_TRUE(log.contains(LogLevel::Info, "Completed temp files cleanup"));
}

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits along with the
    // permissions, so a comparison with 0700 or 0600 is exact. As lstat does not follow links, a
    // link would report its own mode.
    return info.st_mode & 07777;
}

/// Sets an environment variable for the scope and restores the previous value after it.
class ScopedEnv
{
public:
    // The old value is read in the initialisers, before the body overwrites it. The name is kept
    // as a bare pointer, so it must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const QString& value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        // qgetenv returns an empty array both for an unset variable and for one set to nothing.
        // The flag tells them apart, so a variable that was unset is removed again and not left
        // behind empty.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// The counter runs on for the whole process, so stores in different tests do not repeat a name. A
// new process starts again at uuid-1.
QString sequentialUuid()
{
    static int next = 0;
    return QStringLiteral("uuid-%1").arg(++next);
}

// Environment variable that hands the first account's folder to the child process. When it is
// empty, the second account's test skips itself, as in a normal run of the whole program.
constexpr const char* kFirstAccountFolder = "VESKAR_TEST_FIRST_ACCOUNT_FOLDER";

} // namespace

TEST_F(LocalFileRefRepositoryTest, CopiesLiveInAPrivateFolderOfTheUsersCache)
{
    QTemporaryDir home;
    // Redirects the user's cache for the defaultFolder() check; the stores in this test are given
    // their folders explicitly.
    const ScopedEnv cache("XDG_CACHE_HOME", home.filePath("cache"));
    EXPECT_TRUE(LocalFileRefRepository::defaultFolder().startsWith(home.filePath("cache") + "/"))
        << LocalFileRefRepository::defaultFolder().toStdString();

    // A folder left wide open is narrowed; every copy is the owner's alone.
    ASSERT_TRUE(QDir().mkpath(storeFolder()));
    ::chmod(QFile::encodeName(storeFolder()).constData(), 0777);
    const FileRefPtr written = createOk("page");
    const QString source = sandbox.filePath("scan.pdf");
    writeFile(source, "%PDF");
    ::chmod(QFile::encodeName(source).constData(), 0644);
    // The source is readable by everyone at 0644, so a mode of 0600 on the copy shows that the
    // source's permissions are not carried over.
    const auto copied = blockingWait(store->createFromPath(source));
    ASSERT_TRUE(copied.isOk());
    EXPECT_EQ(modeOf(storeFolder()), 0700u);
    EXPECT_EQ(modeOf(written->path()), 0600u);
    EXPECT_EQ(modeOf((*copied)->path()), 0600u);

    // A folder that is a link to somewhere else holds nothing and is not swept.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("someone-elses.png");
    writeFile(victim, "x");
    // Old enough to be removed as an orphan if the sweep followed the link. Its survival therefore
    // comes from the refused folder and not from being too fresh.
    setAge(victim, 120s);
    const QString linked = sandbox.filePath("linked");
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
    auto misled = std::make_shared<LocalFileRefRepository>(db, TempFileConfig{}, &sequentialUuid, linked);
    const auto refused = blockingWait(misled->create("page", FileExtensionType::png));
    ASSERT_FALSE(refused.isOk());
    EXPECT_NE(dynamic_cast<const FileAccessError*>(refused.error().get()), nullptr);
    blockingWait(misled->cleanUp());
    EXPECT_TRUE(QFile::exists(victim));
    // The single name also shows that the refused create wrote nothing through the link.
    EXPECT_EQ(namesIn(elsewhere.path()), QStringList{"someone-elses.png"});
}

TEST(LocalFileRefRepositoryAccountsTest, SecondAccountsSweepCannotReachTheFirstAccountsFiles)
{
    if (::geteuid() != 0 || !QFileInfo::exists("/usr/sbin/runuser") || !::getpwnam("nobody"))
        GTEST_SKIP() << "acting as a second account needs root and the account nobody";
    QTemporaryDir base;
    ::chmod(QFile::encodeName(base.path()).constData(), 0755); // only the store's own folder may keep others out

    // The first account's store, in its default place, with an old tracked copy and an old untracked file.
    const ScopedEnv cache("XDG_CACHE_HOME", base.filePath("first/cache"));
    auto db = std::make_shared<LiteDb>(base.filePath("first/data"));
    // The folder argument is left out, so defaultFolder() is evaluated during this call, and
    // XDG_CACHE_HOME has to be set before it.
    auto store = std::make_shared<LocalFileRefRepository>(db, TempFileConfig{}, &sequentialUuid);
    const auto tracked = blockingWait(store->create("first account's page", FileExtensionType::png));
    ASSERT_TRUE(tracked.isOk());
    const QString untracked = store->folder() + "/left-behind.png";
    writeFile(untracked, "first account's crop");
    // The second account's database has no rows for these files, so to its sweep both would be
    // orphans past the age limit. It is access to the folder, not their age, that has to protect
    // them.
    setAge((*tracked)->path(), 120s);
    setAge(untracked, 120s);

    const QString second = base.filePath("second");
    ASSERT_TRUE(QDir().mkpath(second));
    const passwd* nobody = ::getpwnam("nobody");
    // The folder was made by root, so it must change hands before the other account can create its
    // cache and data folders inside.
    ASSERT_EQ(::chown(QFile::encodeName(second).constData(), nobody->pw_uid, nobody->pw_gid), 0);

    // The same test program, as the other account, runs its start-up sweep.
    QProcess sweep;
    sweep.setProcessChannelMode(QProcess::MergedChannels);
    // The child receives its own home, cache and data locations through env, which keeps its
    // default folders below second. The filter limits it to the one test meant for it.
    sweep.start("/usr/sbin/runuser",
                {"-u", "nobody", "--", "env", "HOME=" + second, "XDG_CACHE_HOME=" + second + "/cache",
                 "XDG_DATA_HOME=" + second + "/data", QString(kFirstAccountFolder) + "=" + store->folder(),
                 QCoreApplication::applicationFilePath(),
                 "--gtest_filter=LocalFileRefRepositorySecondAccount.SweepsOnlyItsOwnFolder"});
    ASSERT_TRUE(sweep.waitForFinished(60000));
    const QByteArray output = sweep.readAll();
    EXPECT_EQ(sweep.exitCode(), 0) << output.toStdString();
    // A skipped test, or a filter that matches nothing, also ends with exit code 0. This line
    // proves that the child's test really ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    EXPECT_EQ(namesIn(store->folder()), QStringList({"left-behind.png", QFileInfo((*tracked)->path()).fileName()}));
}

// Run only by the test above, as the second account.
TEST(LocalFileRefRepositorySecondAccount, SweepsOnlyItsOwnFolder)
{
    const QString first = qEnvironmentVariable(kFirstAccountFolder);
    if (first.isEmpty())
        GTEST_SKIP() << "started by SecondAccountsSweepCannotReachTheFirstAccountsFiles";
    auto db = std::make_shared<LiteDb>(LiteDb::defaultFolder());
    auto own = std::make_shared<LocalFileRefRepository>(db, TempFileConfig{}, &sequentialUuid);
    EXPECT_NE(own->folder(), first);
    ASSERT_TRUE(blockingWait(own->create("second account's page", FileExtensionType::png)).isOk());
    blockingWait(own->cleanUp());

    // Even aimed at the first account's folder, as when both shared one, the sweep reaches nothing there.
    auto aimed = std::make_shared<LocalFileRefRepository>(db, TempFileConfig{}, &sequentialUuid, first);
    // An unreadable folder must not make cleanUp throw, since an exception coming out of
    // blockingWait would fail this test.
    blockingWait(aimed->cleanUp());
    // An empty listing here means that this account may not read the folder, not that the files
    // are gone. Whether they survived is checked by the parent test, which can list the folder as
    // root.
    EXPECT_TRUE(QDir(first).entryList(QDir::Files).isEmpty()) << "the folder cannot be listed";
}
