/*
 * Tests the three steps of an export: composing a file name, asking the user for a destination and
 * writing the file as a whole. The dialog is replaced by one that plays back prepared answers and
 * records each question, while the files are real and live in temporary directories. The write
 * tests force failures with a process limit and with a folder in the target's place, then check
 * that the old content stands and nothing is left over.
 */
#include "features/survey_results/application/ExportFiles.h"

#include <veskar/io/FileSystemException.h>

#include <veskar/async/BlockingWait.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <sys/resource.h>

using namespace veskar;
using namespace veskar::results;
using veskar::async::blockingWait;

namespace {

// File names show local time, so the time point is built from local calendar fields and the
// expected names hold in any time zone. Microseconds are added separately because QTime stops at
// milliseconds.
std::chrono::system_clock::time_point localTime(QDate date, QTime time, int micros = 0)
{
    const qint64 ms = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms) + std::chrono::microseconds(micros));
}

/// Answers the dialog from a script; records what it was asked.
class ScriptedDialog final : public SaveFileDialog
{
public:
    struct Ask
    {
        QString title;
        QString suggestedName;
        std::optional<QString> folder;
    };
    // Each question takes one answer from the front, so a test must queue as many answers as it
    // expects questions; the queue may not be empty when the dialog is asked.
    std::deque<std::optional<QString>> answers;
    QList<Ask> asked;

    QCoro::Task<std::optional<QString>> getSaveFileName(QString title, QString suggestedName,
                                                        std::optional<QString> folder, QString) override
    {
        asked << Ask{title, suggestedName, folder};
        auto answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
};

// Includes hidden and system entries, so that a temporary file with a leading dot would be
// noticed.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(ExportFilesTest, FileNames)
{
    const auto at = localTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    // The emoji takes two UTF-16 units, at positions 50 and 51. A cut after 50 units would split
    // the pair, so it is dropped whole and 49 letters remain.
    const QString emoji = QString(49, QLatin1Char('x')) + QStringLiteral("😀tail");
    struct Case
    {
        const char* name;
        QString extension;
        QStringList parts;
        std::chrono::system_clock::time_point now;
        QString expected;
    };
    const Case cases[] = {
        {"example",
         "pdf",
         {"Wykresy", "ABC12", "Ocena: **opieki**/pobytu"},
         at,
         "Wykresy_ABC12_Ocena__opieki_pobytu_2024-03-05T14-07-09-123.pdf"},
        {"80 characters",
         "csv",
         {QString(80, QLatin1Char('a'))},
         at,
         QString(50, QLatin1Char('a')) + "_2024-03-05T14-07-09-123.csv"},
        {"white-space runs", "png", {"a   b", "a\tb"}, at, "a_b_a_b_2024-03-05T14-07-09-123.png"},
        {"no parts", "zip", {}, at, "_2024-03-05T14-07-09-123.zip"},
        {"empty part", "zip", {"a", "", "b"}, at, "a__b_2024-03-05T14-07-09-123.zip"},
        {"emoji at the cut", "png", {emoji}, at, QString(49, QLatin1Char('x')) + "_2024-03-05T14-07-09-123.png"},
        {"microseconds",
         "pdf",
         {"R"},
         localTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123), 456),
         "R_2024-03-05T14-07-09-123456.pdf"},
        {"Polish letters", "pdf", {"Żółć.v2-x"}, at, "Żółć.v2-x_2024-03-05T14-07-09-123.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportFileName(c.extension, c.parts, c.now), c.expected);
    }
}

TEST(ExportFilesTest, DestinationAddsTheExtensionAndAsksAgainOverAnExistingFile)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("wyniki");
    ScriptedDialog dialog;

    dialog.answers = {base};
    EXPECT_EQ(blockingWait(chooseExportDestination(dialog, "Zapisz", "pdf", "r.pdf")), base + ".pdf");

    QFile(base + ".pdf").open(QIODevice::WriteOnly);
    dialog.asked.clear();
    // The first answer lacks the extension, so the dialog never saw that wyniki.pdf exists, and a
    // second question is needed. The second answer names that file in full and counts as the
    // confirmation.
    dialog.answers = {base, base + ".pdf"};
    EXPECT_EQ(blockingWait(chooseExportDestination(dialog, "Zapisz", "pdf", "r.pdf")), base + ".pdf");
    ASSERT_EQ(dialog.asked.size(), 2);
    EXPECT_EQ(dialog.asked[1].title,
              QStringLiteral("Plik wyniki.pdf już istnieje — potwierdź zapis lub wybierz inną nazwę"));
    EXPECT_EQ(dialog.asked[1].suggestedName, "wyniki.pdf");
    EXPECT_EQ(dialog.asked[1].folder, QDir(dir.path()).absolutePath());

    // The extension is compared without regard to case, so nothing is appended. With only one
    // answer queued, the dialog may be asked just once.
    dialog.answers = {base + ".PDF"};
    EXPECT_EQ(blockingWait(chooseExportDestination(dialog, "Zapisz", "pdf", "r.pdf")), base + ".PDF");
    // Cancelling ends the choice with no path.
    dialog.answers = {std::nullopt};
    EXPECT_EQ(blockingWait(chooseExportDestination(dialog, "Zapisz", "pdf", "r.pdf")), std::nullopt);
}

TEST(ExportFilesTest, AtomicWriteReplacesWholeOrLeavesTheTargetAlone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("raport.pdf");
    blockingWait(writeFileAtomically(target, "old"));
    blockingWait(writeFileAtomically(target, "new content"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new content");
    file.close();
    EXPECT_EQ(filesIn(dir.path()), QStringList{"raport.pdf"});

    // A write that fails halfway (the file-size limit cuts it off): target untouched, no temporary left.
    struct rlimit saved
    {
    };
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process. Ignored, it lets the write call fail with an error
    // that the code can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again. The 64 KiB below exceed these 4096 bytes.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(writeFileAtomicallyNow(target, QByteArray(64 * 1024, 'x')), FileSystemException);
    // EXPECT_THROW does not leave the test on failure, so the limit and the signal handler are
    // restored either way. Both apply to the whole process and would affect later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new content");
    EXPECT_EQ(filesIn(dir.path()), QStringList{"raport.pdf"});

    // A rename that fails (the target is a folder) passes that failure on and cleans up.
    QDir(dir.path()).mkpath("folder/inside");
    try {
        // The content can be written, but a file cannot be renamed over a folder, so the failure
        // comes in the last step.
        blockingWait(writeFileAtomically(dir.filePath("folder"), "x"));
        ADD_FAILURE() << "no failure";
    } catch (const FileSystemException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("rename")) << e.what();
        // The exception names the target the caller asked for, not the temporary file.
        EXPECT_EQ(e.path(), dir.filePath("folder"));
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList{"raport.pdf"});
}
