/*
 * Runs AppFileObserver against a temporary folder and reads back the files it leaves. The fixture
 * lifts UI_TEST_RUN and captures Qt's debug messages, since failed writes are reported there.
 * Records come either through an AppLogger that owns the observer or from the history of a
 * file-less logger, passed to onLog by hand. Writing happens on another thread, so each test calls
 * flush before it looks at the results.
 */
#include "core/AppFileObserver.h"
#include "core/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace veskar;

namespace {

QStringList s_debugLines;
// Messages may come from the writer thread while a test reads the list.
std::mutex s_debugMutex;

void captureDebug(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(s_debugMutex);
    s_debugLines << message;
}

// The test environment sets UI_TEST_RUN; these tests are about the file, so they lift it.
class AppFileObserverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_hadTestRun = qEnvironmentVariableIsSet("UI_TEST_RUN");
        qunsetenv("UI_TEST_RUN");
        s_debugLines.clear();
        m_previousHandler = qInstallMessageHandler(captureDebug);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        if (m_hadTestRun)
            qputenv("UI_TEST_RUN", "1");
    }

    QString folder() const { return m_dir.filePath("support/veskar"); }
    QString logPath() const { return folder() + "/app.log"; }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList debugLines()
    {
        std::lock_guard lock(s_debugMutex);
        return s_debugLines;
    }

    QTemporaryDir m_dir;
    bool m_hadTestRun = false;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(AppFileObserverTest, AppendsEveryRecordWholeAndInOrderFromManyThreads)
{
    auto observer = std::make_unique<AppFileObserver>([this] { return folder(); });
    // Kept for flush below; the logger takes ownership, so the pointer is good only while logger
    // lives.
    AppFileObserver* file = observer.get();
    AppLogger logger(std::move(observer));
    logger.i("Zażółć gęślą jaźń");

    constexpr int kThreads = 4;
    constexpr int kPerThread = 240; // stays under the history limit, which the check below reads
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kPerThread; ++i)
                logger.w(QStringLiteral("thread %1 record %2 ").arg(t).arg(i) + QString(200, QLatin1Char('x')));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The joins above guarantee that every record is queued; flush then waits until they are
    // written.
    file->flush();

    const QStringList lines = QString::fromUtf8(read(logPath())).split('\n', Qt::SkipEmptyParts);
    // 1 + 4 x 240 = 961 lines, below the 1000 records the history keeps, so line i and history
    // entry i match.
    ASSERT_EQ(lines.size(), 1 + kThreads * kPerThread);
    EXPECT_TRUE(lines[0].endsWith("| Zażółć gęślą jaźń"));
    // Each thread's records arrive complete and in its own order; the file order is the history order.
    std::vector<int> next(kThreads, 0);
    const auto history = logger.history();
    for (int i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].toStdString(), history[i].text().toStdString());
        // From "[warning] | 9:05:03 7ms | thread 2 record 17 xxx" the section leaves "thread 2
        // record 17 xxx"; word 1 is the thread and word 3 its record number.
        const QStringList words = lines[i].section(" | ", 2).split(' ');
        const int thread = words.value(1).toInt();
        EXPECT_EQ(words.value(3).toInt(), next[thread]++);
    }
}

TEST_F(AppFileObserverTest, RotatesOnlyAboveTheLimitReplacingTheOldBackup)
{
    struct Case
    {
        const char* name;
        qint64 size;
        bool rotated;
    };
    // 5 x 1024 x 1024 is 5242880, one above kRotateAbove. The size counts before the new line is
    // added, so the first file may grow past the limit without rotating.
    const Case cases[] = {{"one byte under 5 MiB", 5'242'879, false}, {"exactly 5 MiB", 5'242'880, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        const QByteArray old(c.size, 'o');
        {
            // The inner scope closes both files, so their contents are written out before the
            // observer runs.
            QFile log(logPath());
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            log.write(old);
            QFile backup(logPath() + ".bak");
            ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
            backup.write("older generation\n");
        }
        AppFileObserver observer([this] { return folder(); });
        // This logger has no file; it only produces a record with a time, which the observer gets
        // directly.
        AppLogger logger;
        logger.i("next record");
        observer.onLog(logger.history().first());
        observer.flush();

        const QByteArray line = logger.history().first().text().toUtf8() + '\n';
        if (c.rotated) {
            EXPECT_EQ(read(logPath() + ".bak"), old);
            EXPECT_EQ(read(logPath()), line);
        } else {
            EXPECT_EQ(read(logPath() + ".bak"), "older generation\n");
            EXPECT_EQ(read(logPath()), old + line);
        }
    }
}

TEST_F(AppFileObserverTest, TestRunWritesNothing)
{
    AppFileObserver observer([this] { return folder(); });
    AppLogger logger;
    logger.i("record");
    // Set after the observer exists, so the variable must be looked at when a record is handled,
    // not only at construction.
    qputenv("UI_TEST_RUN", "");
    observer.onLog(logger.history().first());
    observer.flush();
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(AppFileObserverTest, UnusableFolderReportsOnTheDebugConsoleAndTheNextRecordTriesAgain)
{
    // A regular file where the folder's parent should be: the folder cannot be created.
    const QString blocked = m_dir.filePath("blocked");
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // One attempt per record: the first two fail in different ways, the third gets a usable
    // folder.
    std::atomic<int> attempt = 0;
    AppFileObserver observer([&] {
        switch (attempt++) {
        case 0:
            return QString(); // the folder cannot be resolved at all
        case 1:
            return blocked + "/veskar";
        default:
            return folder();
        }
    });
    AppLogger logger;
    logger.i("first");
    logger.i("second");
    logger.i("third");
    for (const auto& record : logger.history())
        observer.onLog(record);
    observer.flush();

    const QStringList lines = debugLines();
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("AppFileObserver: failed to write log: ")) << line.toStdString();
    // Only the third record is there: the first two were reported and dropped, not kept for a
    // later try.
    EXPECT_EQ(QString::fromUtf8(read(logPath())), logger.history().at(2).text() + "\n");
}
