/*
 * Tests the JSON form of saved drafts and the repository that stores them as files, using a real
 * temporary folder for each test. Tests put files in place directly or through the repository, run
 * its coroutines to the end with blockingWait, then look at results, file bytes and captured log
 * messages. Two rules run through them: a uid must be a canonical UUID before it touches the disk,
 * and the uid inside a file must match the file's name.
 */
#include "features/creator/infrastructure/IoSavedDraftRepository.h"
#include "features/creator/infrastructure/SavedDraftDtos.h"

#include "core/AppLogger.h"
#include "core/Utils.h"

#include <veskar/async/BlockingWait.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;
using async::blockingWait;

namespace {

// The time is dereferenced without a check, so it must be ISO text that parses. The second answer
// has position 3 and no code, so a gap in positions and an absent code are both part of the
// sample.
SavedDraft draft(const QString& uid, const QString& name, const QString& time)
{
    SavedDraft d{uid,
                 name,
                 *LocalTimestamp::fromIsoText(time),
                 QStringLiteral("Tytuł"),
                 QString(),
                 templates::SurveyType::linkedPages,
                 {}};
    d.questions.append({QStringLiteral("q1"),
                        1,
                        QStringLiteral("Czy?"),
                        QuestionType::multiLabelWithCode,
                        AnswerLayout::horizontal,
                        {{QStringLiteral("a1"), 1, QStringLiteral("Tak"), 1},
                         {QStringLiteral("a2"), 3, QStringLiteral("Nie"), std::nullopt}}});
    return d;
}

class DraftsTest : public ::testing::Test
{
protected:
    QTemporaryDir root;
    // The base folder comes from a callback that reads root. Root is declared above, so it is
    // built before the repository and destroyed after it.
    IoSavedDraftRepository repository{[this] { return root.filePath(QStringLiteral("support")); }};
    QString folder() const { return repository.draftsFolder(); }
    void write(const QString& name, const QByteArray& bytes)
    {
        // Opening a QFile for writing creates the file but not its folder, so the folder is made
        // first; mkpath also succeeds when it already exists.
        QDir().mkpath(folder());
        QFile file(QDir(folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that is absent or can't be opened gives empty bytes, the same as an empty file.
    QByteArray read(const QString& name)
    {
        QFile file(QDir(folder()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList logged;
    // Declared after logged because the slot appends to it.
    QMetaObject::Connection logging =
        QObject::connect(&appLogger(), &AppLogger::recorded, [this](const LogRecord& r) { logged << r.message; });
    // The connection has no receiver object to end it, so it is cut by hand. Otherwise a later log
    // message would be appended to a destroyed list.
    ~DraftsTest() override { QObject::disconnect(logging); }
};

const QString kUidA = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kUidB = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

} // namespace

TEST_F(DraftsTest, FileFormatInOrderWithMicrosecondsOnlyWhenNotZero)
{
    auto d = draft(kUidA, QStringLiteral("Szkic"), QStringLiteral("2024-05-06T14:03:12.123"));
    // Compared as whole text, so member order counts, an absent code is written as null and
    // "Tytuł" stays unescaped UTF-8.
    EXPECT_EQ(
        encodeDraftFile(d),
        QByteArray(
            R"({"version":1,"uid":"11111111-2222-4333-8444-555555555555","name":"Szkic","updated_at":"2024-05-06T14:03:12.123",)"
            R"("title":"Tytuł","description":"","survey_type":"linkedPages","questions":[{"uid":"q1","position":1,"text":"Czy?",)"
            R"("type":"multiLabelWithCode","answer_layout":"horizontal","answers":[{"uid":"a1","position":1,"text":"Tak","code":1},)"
            R"({"uid":"a2","position":3,"text":"Nie","code":null}]}]})"));
    // The fraction .123456 splits into 123 milliseconds and 456 extra microseconds. Six digits are
    // written only when that extra part is not zero; above, .123 stayed at three.
    d.lastSavedAt = *LocalTimestamp::fromIsoText(QStringLiteral("2024-05-06T14:03:12.123456"));
    EXPECT_TRUE(encodeDraftFile(d).contains("\"2024-05-06T14:03:12.123456\""));
    EXPECT_EQ(decodeDraftFile(encodeDraftFile(d)).lastSavedAt.extraMicroseconds, 456);
}

TEST_F(DraftsTest, ListsGoodDraftsNewestFirstAndSkipsTheRest)
{
    write(kUidA + ".json", encodeDraftFile(draft(kUidA, "A", "2024-05-06T10:00:00.000")));
    // Written by hand without version, survey_type and answer_layout, which must still load with
    // the defaults standard and vertical. Position 2.7 is read as 2, and .000001 leaves one extra
    // microsecond.
    write(
        kUidB + ".json",
        R"({"uid":")" + kUidB.toUtf8()
            + R"(","name":"B","updated_at":"2024-05-07T10:00:00.000001",)"
              R"("title":"T","description":"","questions":[{"uid":"q","position":2.7,"text":"x","type":"open","answers":[]}]})");
    write("broken.json", "{\"uid\":");
    write("notes.txt", "hello");
    const QString escaping = QStringLiteral("0f0f0f0f-0000-4000-8000-000000000000");
    // The file name is a proper UUID, but the uid inside is a path, so the file must be skipped.
    write(escaping + ".json", encodeDraftFile(draft(QStringLiteral("../../x"), "X", "2024-05-08T10:00:00.000")));
    // Both uids are well formed here; only the mismatch rules the file out. Accepting it would
    // list two drafts under kUidA.
    write("cccccccc-cccc-4ccc-8ccc-cccccccccccc.json",
          encodeDraftFile(draft(kUidA, "mismatch", "2024-05-09T10:00:00.000")));
    const QString openAnswer = QStringLiteral("dddddddd-dddd-4ddd-8ddd-dddddddddddd");
    // "openAnswer" is not a question type the decoder accepts, while "open" in the file for kUidB
    // is. The unknown type drops the whole draft, not just the question.
    write(openAnswer + ".json", QString::fromUtf8(encodeDraftFile(draft(openAnswer, "O", "2024-05-09T10:00:00.000")))
                                    .replace("multiLabelWithCode", "openAnswer")
                                    .toUtf8());

    const auto drafts = blockingWait(repository.fetchAll());
    ASSERT_TRUE(drafts) << drafts.error()->technicalMessage().toStdString();
    // The escaping, mismatched and openAnswer files carry later dates than B, so one let through
    // would change both the count and the first entry.
    ASSERT_EQ(drafts->size(), 2);
    EXPECT_EQ(drafts->at(0).name, QStringLiteral("B"));
    EXPECT_EQ(drafts->at(0).surveyType, templates::SurveyType::standard);
    EXPECT_EQ(drafts->at(0).questions[0].answerLayout, AnswerLayout::vertical);
    EXPECT_EQ(drafts->at(0).questions[0].position, 2);
    EXPECT_EQ(drafts->at(0).lastSavedAt.extraMicroseconds, 1);
    EXPECT_EQ(drafts->at(1).name, QStringLiteral("A"));
    EXPECT_EQ(drafts->at(1).questions[0].answers[1].code, std::nullopt);
    // Bad files are logged with their full path and do not fail the fetch. notes.txt is left out
    // of this check.
    for (const QString& skipped : {QStringLiteral("broken.json"), escaping + ".json", openAnswer + ".json",
                                   QStringLiteral("cccccccc-cccc-4ccc-8ccc-cccccccccccc.json")})
        EXPECT_TRUE(logged.join('\n').contains("Invalid draft data: " + QDir(folder()).filePath(skipped)))
            << skipped.toStdString();
}

TEST_F(DraftsTest, NamesSurviveSavesAndChangeOnlyByRename)
{
    ASSERT_TRUE(blockingWait(repository.save(draft(kUidA, "Pierwsza", "2024-05-06T10:00:00.000"))));
    // Saving over an existing uid takes the new time but keeps the stored name, so "Druga" is
    // dropped while 11:00 is kept.
    ASSERT_TRUE(blockingWait(repository.save(draft(kUidA, "Druga", "2024-05-06T11:00:00.000"))));
    auto all = blockingWait(repository.fetchAll());
    EXPECT_EQ(all->at(0).name, QStringLiteral("Pierwsza"));
    EXPECT_EQ(all->at(0).lastSavedAt, *LocalTimestamp::fromIsoText("2024-05-06T11:00:00.000"));

    ASSERT_TRUE(blockingWait(repository.rename(kUidA, "Nowa")));
    // A name set by rename is kept by later saves as well, so "Trzecia" is ignored.
    ASSERT_TRUE(blockingWait(repository.save(draft(kUidA, "Trzecia", "2024-05-06T12:00:00.000"))));
    EXPECT_EQ(blockingWait(repository.fetchAll())->at(0).name, QStringLiteral("Nowa"));

    // Renaming a draft that does not exist is a failure, unlike removing one.
    EXPECT_FALSE(blockingWait(repository.rename(kUidB, "brak")));
    ASSERT_TRUE(blockingWait(repository.remove(kUidA)));
    EXPECT_TRUE(blockingWait(repository.remove(kUidA))); // already gone: no failure
    EXPECT_TRUE(blockingWait(repository.fetchAll())->isEmpty());
}

TEST_F(DraftsTest, UidsThatAreNoCanonicalUuidTouchNothing)
{
    // The file lies beside the support folder, where a uid with "../" could lead if it were joined
    // into a path.
    QDir().mkpath(root.filePath("victim"));
    QFile victim(root.filePath("victim/x.json"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    // Two climbing paths, an upper-case UUID and an empty uid. kUidB is used because it has
    // letters; kUidA is all digits and would be unchanged by toUpper().
    for (const QString& uid :
         {QStringLiteral("../../victim/x"), QStringLiteral("../victim/x"), kUidB.toUpper(), QString()}) {
        SCOPED_TRACE(uid.toStdString());
        const auto saved = blockingWait(repository.save(draft(uid, "x", "2024-05-06T10:00:00.000")));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error()->className(), QStringLiteral("UnexpectedError"));
        EXPECT_FALSE(blockingWait(repository.remove(uid)));
        EXPECT_FALSE(blockingWait(repository.rename(uid, "y")));
    }
    QFile kept(root.filePath("victim/x.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    // The drafts folder may be absent or empty; either way no refused save has left a file in it.
    EXPECT_FALSE(QDir(folder()).exists() && !QDir(folder()).isEmpty());
}

/// A folder in which nothing new can be made, even by root (the immutable attribute); undone at the end.
struct LockedFolder
{
    // The path must be set before the command uses it, which holds because path is declared before
    // locked. If chattr can't start or exits with an error, locked is false and the caller has to
    // check it.
    explicit LockedFolder(QString folderPath)
        : path(std::move(folderPath))
        , locked(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0)
    {
    }
    // The attribute has to come off before the temporary folder is cleaned up, or its contents
    // could not be deleted. Nothing is undone if the lock was not obtained.
    ~LockedFolder()
    {
        if (locked)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    }
    QString path;
    bool locked;
};

TEST_F(DraftsTest, AFailedWriteKeepsTheEarlierFile)
{
    // The first save comes before the lock, because it creates the folder and the file to be
    // preserved.
    ASSERT_TRUE(blockingWait(repository.save(draft(kUidA, "A", "2024-05-06T10:00:00.000"))));
    const QByteArray before = read(kUidA + ".json");
    auto changed = draft(kUidA, "A", "2024-05-06T11:00:00.000");
    changed.title = QStringLiteral("Zmieniony");
    // Declared outside the block so the result outlives the lock, which is released before the
    // checks below.
    Result<> saved;
    {
        LockedFolder lock(folder());
        // The skip returns from the test at once, and the lock's destructor then has nothing to
        // undo.
        if (!lock.locked)
            GTEST_SKIP() << "chattr is not available here";
        saved = blockingWait(repository.save(changed));
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error()->className(), QStringLiteral("FileAccessError"));
    EXPECT_EQ(read(kUidA + ".json"), before);
    // The earlier file is still a whole draft.
    EXPECT_EQ(blockingWait(repository.fetchAll())->size(), 1);
}
