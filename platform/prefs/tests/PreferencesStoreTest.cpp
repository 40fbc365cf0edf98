/*
 * Exercises the preferences store against real files in temporary folders, a fresh one for each
 * test and each malformed input. Most checks write through one instance or place raw bytes on
 * disk, then open the folder again and compare values and permission bits. The failure tests also
 * look at the store after the exception, since callers may go on using it.
 */
#include "veskar/prefs/PreferencesStore.h"

#include <veskar/io/FileSystemException.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using veskar::FileSystemException;
using namespace veskar::prefs;

namespace {

// The mask drops the file type bits of st_mode, so the result compares directly with octal modes
// such as 0600.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it; it also requires the
    // helper to return void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(PreferencesStoreTest, KeepsValuesAcrossReopenInAPrivateFile)
{
    QTemporaryDir root;
    // Neither "app" nor "data" exists yet, so opening has to create the whole path.
    const QString folder = root.filePath(QStringLiteral("app/data"));
    {
        auto store = PreferencesStore::open(folder);
        store->setBool(QStringLiteral("logging.remember_me"), false);
        store->setString(QStringLiteral("name"), QStringLiteral("Zażółć gęślą jaźń"));
        // The keys are deliberately out of alphabetical order: a sorting JSON type would give back
        // {"a":2,"b":1} and fail the comparison below.
        store->setValue(QStringLiteral("session"), nlohmann::ordered_json{{"b", 1}, {"a", 2}});
        store->setBool(QStringLiteral("gone"), true);
        store->remove(QStringLiteral("gone"));
    }
    auto reopened = PreferencesStore::open(folder);
    EXPECT_EQ(reopened->boolValue(QStringLiteral("logging.remember_me")), false);
    EXPECT_EQ(reopened->stringValue(QStringLiteral("name")), QStringLiteral("Zażółć gęślą jaźń"));
    EXPECT_EQ(reopened->value(QStringLiteral("session"))->dump(), R"({"b":1,"a":2})");
    EXPECT_FALSE(reopened->contains(QStringLiteral("gone")));
    EXPECT_EQ(reopened->boolValue(QStringLiteral("absent")), std::nullopt);

    EXPECT_EQ(modeOf(reopened->filePath()), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // Only the store itself is left: no temporary files of the atomic writes.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QString::fromLatin1(kStoreFileName)});
}

TEST(PreferencesStoreTest, NarrowsAWiderFileAndFolderOnOpen)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("prefs"));
    // The modes are set with chmod because those given at creation depend on the umask of the
    // process.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString path = QDir(folder).filePath(QLatin1String(kStoreFileName));
    writeFile(path, R"({"k": true})");
    ::chmod(QFile::encodeName(path).constData(), 0644);

    auto store = PreferencesStore::open(folder);
    EXPECT_EQ(store->boolValue(QStringLiteral("k")), true);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PreferencesStoreTest, ReportsAFileThatIsNotAStoreAsAFormatFailure)
{
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // The nested case has one object around 64 arrays, 65 levels in all and one over the bound.
    // The binary case passes its length because its first byte is zero and would otherwise end the
    // text.
    const Case cases[] = {
        {"not JSON", "{\"logging.remember_me\": tru"},
        {"empty file", ""},
        {"array", "[true]"},
        {"plain value", "true"},
        {"binary", QByteArray("\x00\xff\xfe", 3)},
        {"nested 65 levels", "{\"a\": " + QByteArray(64, '[') + QByteArray(64, ']') + "}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        writeFile(root.filePath(QLatin1String(kStoreFileName)), c.content);
        EXPECT_THROW(PreferencesStore::open(root.path()), PreferencesFormatException);
    }
}

TEST(PreferencesStoreTest, NestingUpToTheBoundIsAStore)
{
    // 64 levels, and brackets inside texts are no nesting.
    QTemporaryDir root;
    // One object around 63 arrays makes exactly 64 levels, which is still accepted.
    writeFile(root.filePath(QLatin1String(kStoreFileName)),
              "{\"a\": " + QByteArray(63, '[') + QByteArray(63, ']') + ", \"b\": \"[[[[\\\"{{{{\"}");
    auto store = PreferencesStore::open(root.path());
    EXPECT_EQ(store->stringValue(QStringLiteral("b")), QStringLiteral("[[[[\"{{{{"));
    // This write copies and prints the value at full depth, and the reopening below proves that
    // the store accepts its own output at the bound.
    store->setBool(QStringLiteral("c"), true);
    EXPECT_TRUE(PreferencesStore::open(root.path())->contains(QStringLiteral("a")));
}

TEST(PreferencesStoreTest, RefusesAValueOfAnotherType)
{
    QTemporaryDir root;
    writeFile(root.filePath(QLatin1String(kStoreFileName)), R"({"logging.remember_me": "false"})");
    auto store = PreferencesStore::open(root.path());
    // The stored value is the text "false", not the JSON literal. It is not converted, and the
    // failed read leaves it available as a string.
    EXPECT_THROW(store->boolValue(QStringLiteral("logging.remember_me")), PreferencesTypeException);
    EXPECT_EQ(store->stringValue(QStringLiteral("logging.remember_me")), QStringLiteral("false"));
}

TEST(PreferencesStoreTest, AFailedWriteKeepsThePreviousValue)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("prefs"));
    auto store = PreferencesStore::open(folder);
    store->setBool(QStringLiteral("logging.remember_me"), true);

    // The folder turns into a plain file: nothing can be written there any more (even as root).
    QDir(folder).removeRecursively();
    writeFile(folder, "x");

    // The write fails at its first step, because mkpath cannot make a folder where a plain file
    // stands.
    EXPECT_THROW(store->setBool(QStringLiteral("logging.remember_me"), false), FileSystemException);
    EXPECT_EQ(store->boolValue(QStringLiteral("logging.remember_me")), true);
    // The key is still in memory, so remove gets past its early return and reaches the failing
    // write.
    EXPECT_THROW(store->remove(QStringLiteral("logging.remember_me")), FileSystemException);
    EXPECT_TRUE(store->contains(QStringLiteral("logging.remember_me")));
}
