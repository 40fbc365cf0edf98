// The serial stamping runner with jobs the test releases, and the writer over the real library.
#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/PdfQrOverlayWorker.h"
#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"
#include "fakes/Fakes.h"
#include "support/PdfFixtures.h"

#include <veskar/async/BlockingWait.h>

#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;
using namespace veskar::printing::testing;
using namespace std::chrono_literals;

namespace {

// A job that starts, then waits until the test opens its gate.
struct ControlledJob
{
    // Gate and flag are shared pointers, so the copies captured by job() and the test's own object
    // refer to the same gate and the same flag.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<bool> started = std::make_shared<bool>(false);
    QByteArray bytes;

    // Builds a coroutine for the runner. It marks the start, then suspends on the gate, so a test
    // decides when the job ends and can tell a queued job from a running one.
    PdfQrOverlayWorker::Job job() const
    {
        // The captures live in the lambda object and not in the coroutine frame. The bytes are
        // read after the suspension, so the callable has to stay alive until the job ends.
        return [gate = gate, started = started, bytes = bytes]() -> QCoro::Task<QByteArray> {
            *started = true;
            QFuture<void> open = gate->future();
            co_await open;
            // The captured array is const in this lambda, so a fresh copy is returned.
            co_return QByteArray(bytes);
        };
    }
};

// A caller's view of one run: done once the runner answered.
struct Call
{
    // Set last, after bytes or error is filled. A test that sees it true can read the outcome at
    // once.
    bool done = false;
    std::optional<QByteArray> bytes;
    QString error;
};

// Job and call are taken by value, so the coroutine frame owns them while it is suspended. The
// runner is only referenced and has to outlive the run.
QCoro::Task<> submit(PdfQrOverlayWorker& runner, PdfQrOverlayWorker::Job job, std::shared_ptr<Call> call)
{
    try {
        auto running = runner.run(std::move(job));
        call->bytes = co_await running;
    } catch (const AppError& e) {
        // An AppError is recorded by its class name and other exceptions by their text, which is
        // why the tests compare error with either a class name or a message.
        call->error = e.className();
    } catch (const std::exception& e) {
        call->error = QString::fromUtf8(e.what());
    }
    call->done = true;
}

// Drops the returned task on purpose. A QCoro task starts running when it is called and goes on
// after its handle is gone, so the outcome is read from the shared Call.
std::shared_ptr<Call> start(PdfQrOverlayWorker& runner, const ControlledJob& job)
{
    auto call = std::make_shared<Call>();
    submit(runner, job.job(), call);
    return call;
}

} // namespace

TEST(PdfQrOverlayWorkerTest, RequestsRunOneAfterAnotherInSubmissionOrder)
{
    // Five seconds is far above what this test takes, so the limit plays no part in the order seen
    // here.
    PdfQrOverlayWorker runner(5s);
    ControlledJob first{.bytes = "one"}, second{.bytes = "two"};
    auto a = start(runner, first);
    auto b = start(runner, second);
    // Runs the event loop for a moment, giving the second job a chance to start. The flag checked
    // next shows that the queue held it back.
    QTest::qWait(20);
    EXPECT_TRUE(*first.started);
    EXPECT_FALSE(*second.started);
    first.gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->done; }, 2000));
    EXPECT_EQ(a->bytes, QByteArray("one"));
    // The end of the first job is what lets the second one start. Its caller still waits, because
    // the second gate is closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *second.started; }, 2000));
    EXPECT_FALSE(b->done);
    second.gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->done; }, 2000));
    EXPECT_EQ(b->bytes, QByteArray("two"));
}

// The first job overruns 150 ms while its gate is still closed. Its caller gets the timeout, the
// queued request fails with it, and a new request is refused until the overdue job has really
// ended.
TEST(PdfQrOverlayWorkerTest, ARunningJobPastItsLimitBlocksTheRunnerUntilItEnds)
{
    PdfQrOverlayWorker runner(150ms);
    ControlledJob slow{.bytes = "late"}, waiting, meanwhile, after{.bytes = "fine"};
    auto a = start(runner, slow);
    auto b = start(runner, waiting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->done; }, 2000));
    EXPECT_EQ(a->error, QStringLiteral("QrOverlayTimeoutError"));
    EXPECT_TRUE(b->done) << "waiting requests fail together with the running one";
    EXPECT_EQ(b->error, QStringLiteral("QrOverlayWorkerUnavailableError"));
    EXPECT_FALSE(*waiting.started);

    // This job's gate is never opened, so the quick answer can come only from a refusal and not
    // from a finished job.
    auto c = start(runner, meanwhile);
    QTest::qWait(1);
    EXPECT_TRUE(c->done);
    EXPECT_EQ(c->error, QStringLiteral("QrOverlayWorkerUnavailableError"));

    slow.gate->open(); // the job ends at last: its outcome is dropped, the runner takes work again
    QTest::qWait(20);
    // The late bytes must not replace the answer the caller already has, so the error stays and no
    // value appears.
    EXPECT_EQ(a->error, QStringLiteral("QrOverlayTimeoutError"));
    EXPECT_FALSE(a->bytes.has_value());
    // Opened before the job is submitted, so the job runs through without further help once the
    // runner accepts it.
    after.gate->open();
    auto d = start(runner, after);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->done; }, 2000));
    EXPECT_EQ(d->bytes, QByteArray("fine"));
}

TEST(PdfQrOverlayWorkerTest, AJobsOwnFailureReachesItsCaller)
{
    PdfQrOverlayWorker runner(5s);
    auto call = std::make_shared<Call>();
    submit(
        runner,
        []() -> QCoro::Task<QByteArray> {
            // The unreachable co_return below makes this lambda a coroutine. The exception is
            // therefore stored in the task and surfaces when the task is awaited, not when the job
            // is called.
            throw std::runtime_error("PDFium: QR move failed");
            co_return QByteArray();
        },
        call);
    ASSERT_TRUE(QTest::qWaitFor([&] { return call->done; }, 2000));
    EXPECT_EQ(call->error, QStringLiteral("PDFium: QR move failed"));
}

TEST(PdfQrOverlayWorkerTest, OwnThreadReturnsTheValueOrTheException)
{
    const auto main = std::this_thread::get_id();
    std::thread::id ran;
    // Capturing locals by reference works because blockingWait returns after the function has
    // finished, so ran is written before it is compared.
    const QByteArray value = async::blockingWait(runOnOwnThread([&] {
        ran = std::this_thread::get_id();
        return QByteArray("made");
    }));
    EXPECT_EQ(value, QByteArray("made"));
    EXPECT_TRUE(ran != main);
    EXPECT_THROW(async::blockingWait(runOnOwnThread([]() -> QByteArray { throw InvalidQrGeometryError(); })),
                 InvalidQrGeometryError);
}

TEST(PdfQrOverlayWorkerTest, TheWriterMapsWhatIsNotOursToAFailedOverlay)
{
    auto runner = std::make_shared<PdfQrOverlayWorker>(10s);
    const QByteArray pdf = makePdf({PageSpec{}});
    // The page width is converted from points to millimetres: 595.2756 * 25.4 / 72 gives 210, to
    // go with the height of 297.
    const PdfQrStamp stamp{0, 595.2756 * 25.4 / 72, 297.0, 18, 7, 26, 26, QStringLiteral("T1"), QStringLiteral("c-1")};
    struct Case
    {
        const char* name;
        QString library;
        QList<PdfQrStamp> stamps;
        const char* kind; // null: stamped
        const char* technical;
    };
    // Two cases fail on the library path, one on an empty stamp list for a document with one page,
    // and the last one succeeds. A null technical text means that the class name alone is
    // compared.
    const Case cases[] = {
        {"missing library",
         QStringLiteral("/nonexistent/libveskar_qr_pdfium.so"),
         {stamp},
         "QrOverlayFailedError",
         "PDFium library not found"},
        {"relative library path",
         QStringLiteral("libveskar_qr_pdfium.so"),
         {stamp},
         "QrOverlayFailedError",
         "not absolute"},
        {"page check fails", QStringLiteral(VESKAR_QR_PDFIUM), {}, "InvalidQrGeometryError", nullptr},
        {"stamped", QStringLiteral(VESKAR_QR_PDFIUM), {stamp}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The writers share one runner, so the failing cases must leave it able to serve the
        // stamped one at the end.
        PdfiumQrOverlayWriter writer(c.library, runner);
        const auto result = async::blockingWait(writer.write(pdf, c.stamps));
        if (!c.kind) {
            ASSERT_TRUE(result.isOk()) << result.error()->technicalMessage().toStdString();
            // Shows that the result is still a PDF, not that the stamp was drawn.
            EXPECT_TRUE(result->startsWith("%PDF-"));
            continue;
        }
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error()->className(), QLatin1String(c.kind));
        if (c.technical) {
            EXPECT_TRUE(result.error()->technicalMessage().contains(QLatin1String(c.technical)))
                << result.error()->technicalMessage().toStdString();
        }
    }
}
