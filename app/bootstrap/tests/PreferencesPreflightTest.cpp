/*
 * Tests the check that opens the preferences store before start-up relies on it. realPreflight
 * connects it to a real store in a temporary folder and counts how often the store is opened. A
 * store that cannot be parsed must be moved to the quarantine file and opened a second time as an
 * empty one. A valid store must be opened once and kept, and an error not classed as corruption
 * must reach the caller.
 */
#include "app/bootstrap/PreferencesPreflight.h"

#include "core/AppLogger.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/prefs/PreferencesStore.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper; the test is marked as failed but its body runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty one look alike
    // here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PreferencesPreflight realPreflight(const QString& folder, int* opens)
{
    return PreferencesPreflight(
        [folder, opens]() -> QCoro::Task<> {
            // Counted before the open, so an attempt that throws is included.
            ++*opens;
            (void)prefs::PreferencesStore::open(folder);
            co_return;
        },
        [](const std::exception_ptr& error) {
            // An exception_ptr can be examined only by rethrowing it. The format exception alone
            // counts as corruption.
            try {
                std::rethrow_exception(error);
            } catch (const prefs::PreferencesFormatException&) {
                return true;
            } catch (...) {
                return false;
            }
        },
        [folder] { return folder; });
}

TEST(PreferencesPreflightTest, CorruptStoreIsMovedAsideAndStartsEmpty)
{
    QTemporaryDir dir;
    const QString store = QDir(dir.path()).filePath("settings_store.json");
    const QString quarantine = QDir(dir.path()).filePath("settings_store.corrupt.json");
    writeFile(store, "{\"session\": \"abc\""); // cut off mid-write
    // A quarantine file from an earlier run is already in the way; the contents compared below
    // show that the newer copy replaces it.
    writeFile(quarantine, "older corrupt copy");

    int opens = 0;
    async::blockingWait(realPreflight(dir.path(), &opens).call());

    // The first open fails on the damaged file, the second finds it moved away and succeeds.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(readFile(quarantine), QByteArray("{\"session\": \"abc\""));
    EXPECT_TRUE(prefs::PreferencesStore::open(dir.path())->keys().isEmpty());
    const LogRecord last = appLogger().history().last();
    EXPECT_EQ(last.level, LogLevel::Warning);
    EXPECT_TRUE(last.message.startsWith("bootstrap/preferencesPreflight: preferences store is corrupt, moving it to "
                                        "settings_store.corrupt.json and starting clean ("))
        << last.message.toStdString();
}

TEST(PreferencesPreflightTest, DeeplyNestedStoreIsMovedAsideAndWritesWork)
{
    // Valid JSON 200,000 levels deep: copying or writing it would recurse once per level.
    QTemporaryDir dir;
    const QString store = QDir(dir.path()).filePath("settings_store.json");
    const QString quarantine = QDir(dir.path()).filePath("settings_store.corrupt.json");
    // The file holds 400,007 bytes: 6 before the brackets, 200,000 of each bracket, and the
    // closing brace.
    const QByteArray deep = "{\"a\": " + QByteArray(200'000, '[') + QByteArray(200'000, ']') + "}";
    writeFile(store, deep);

    int opens = 0;
    async::blockingWait(realPreflight(dir.path(), &opens).call());

    EXPECT_EQ(opens, 2);
    EXPECT_EQ(readFile(quarantine), deep);
    auto fresh = prefs::PreferencesStore::open(dir.path());
    EXPECT_TRUE(fresh->keys().isEmpty());
    fresh->setBool("logging.remember_me", true);
    // Opens the folder again, so the value must have come through the file and not from the object
    // that set it.
    EXPECT_EQ(prefs::PreferencesStore::open(dir.path())->boolValue("logging.remember_me"), true);
}

TEST(PreferencesPreflightTest, ValidStoreAndOtherFailuresAreLeftAlone)
{
    QTemporaryDir dir;
    const QString store = QDir(dir.path()).filePath("settings_store.json");
    writeFile(store, "{\"logging.remember_me\": false}");
    int opens = 0;
    async::blockingWait(realPreflight(dir.path(), &opens).call());
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(readFile(store), QByteArray("{\"logging.remember_me\": false}"));

    PreferencesPreflight failing(
        []() -> QCoro::Task<> {
            throw std::runtime_error("disk gone");
            co_return;
        },
        [](const std::exception_ptr&) { return false; }, [&dir] { return dir.path(); });
    EXPECT_THROW(async::blockingWait(failing.call()), std::runtime_error);
    EXPECT_TRUE(QFile::exists(store));
}

} // namespace
