/*
 * Drives OmrService with real worker processes and with small scripts run in the worker's place,
 * and checks results, scan ids and the type and text of errors. A service call returns a pending
 * result, and settle waits for it and yields either a value or an exception. addFileBytes hands
 * out the scan id that readQr, analyzeScan and release take; a scan lives in one worker process,
 * while the numbering runs on when that process is replaced. Several tests signal the worker by
 * its process id to produce time-outs and losses at a chosen moment.
 */
#include <ovrin/MarkClassifier.h>
#include <ovrin/OmrService.h>
#include <ovrin/ScanFiles.h>
#include <ovrin/OrtRuntime.h>

#include "RuntimeTestSupport.h"
#include "ServiceTestSupport.h"
#include "SyntheticPage.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ovrin;
using namespace std::chrono_literals;
using test::settle;

namespace {

// The two guards are members so that they exist before a test body builds its service and outlive
// it; a worker may be started, or started again, at any point in between.
class OmrServiceTest : public ::testing::Test
{
protected:
    // The worker inherits the environment: the test runtime and the darkness model.
    OmrServiceTest()
        : m_ort(test::useTestRuntime())
        , m_ml("OMR_ML_DIR", test::fixtureModelDir("darkness").string())
    {
    }

    // Returns a fresh copy, so a test can change single fields such as the program or the start
    // time-out without touching the others.
    static OmrService::Options options(std::chrono::milliseconds callTimeout = 60s)
    {
        OmrService::Options o;
        o.workerProgram = QStringLiteral(OVRIN_TEST_WORKER);
        o.callTimeout = callTimeout;
        o.mlThreads = 2;
        return o;
    }

    // A plain grey image, 320 wide and 240 high, as cv::Mat takes rows first. It decodes normally
    // but carries no QR code.
    static std::vector<std::uint8_t> smallPng() { return test::encodePng(cv::Mat(240, 320, CV_8U, cv::Scalar(200))); }

    // Signal 0 delivers nothing and only asks whether the process exists. A dead child that has
    // not been reaped still counts as existing, so false also means it was reaped.
    static bool processAlive(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

private:
    test::ScopedEnv m_ort;
    test::ScopedEnv m_ml;
};

} // namespace

TEST_F(OmrServiceTest, ReadsASyntheticPageThroughTheWorker)
{
    OmrService service(options());
    test::SyntheticForm form;
    form.qrText = R"({"tU":"T1","jU":"legacy","p":2})";
    // Each pair is a zero-based question and bubble: {0, 2} comes back as bubble 2 of q1, and {4,
    // 1} with {4, 3} as bubbles 1 and 3 of q5.
    const auto scanId = settle(service.addFileBytes(test::encodePng(form.scan({{0, 2}, {4, 1}, {4, 3}}))));
    ASSERT_TRUE(scanId.value) << scanId.errorAs<std::exception>();

    // The QR code has to be read before analyzeScan, which gives up the scan.
    const auto qr = settle(service.readQr(*scanId.value));
    EXPECT_EQ(qr.value, form.qrText) << qr.errorAs<std::exception>();
    const auto analysed = settle(service.analyzeScan(*scanId.value, form.plan("T1#2")));
    ASSERT_TRUE(analysed.value) << analysed.errorAs<std::exception>();
    const OmrScanResult& result = *analysed.value;
    EXPECT_EQ(result.answers.size(), 15u);
    EXPECT_EQ(*result.answers.find("q1"), std::vector<int>{2});
    EXPECT_EQ(*result.answers.find("q5"), (std::vector<int>{1, 3}));
    // A question without marks still has an entry, with an empty list; that is why the count is 15
    // and not 2.
    EXPECT_EQ(*result.answers.find("q2"), std::vector<int>{});
    EXPECT_TRUE(result.multiMarked);
    EXPECT_GT(*result.confidences.find("q1"), 0.9);
    ASSERT_TRUE(result.alignmentReport);
    EXPECT_EQ(result.rotation, 0);
    EXPECT_GT(result.engineTime.count(), 0);
    // The image is decoded again to check that the page was brought to the form's own size,
    // whatever the size of the scan.
    const cv::Mat aligned = cv::imdecode(result.alignedPng, cv::IMREAD_GRAYSCALE);
    EXPECT_EQ(aligned.cols, form.width);
    EXPECT_EQ(aligned.rows, form.height);

    // The analysis released the scan; typed engine errors come back as their own types.
    EXPECT_EQ(settle(service.readQr(*scanId.value)).errorAs<OmrServiceException>(),
              "Nieznany albo już zwolniony skan #" + std::to_string(*scanId.value));
    // Releasing an id that is already gone succeeds, so callers may release without tracking what
    // analyzeScan did.
    EXPECT_TRUE(settle(service.release(*scanId.value)).value);
    const auto blank = settle(service.addFileBytes(smallPng()));
    EXPECT_EQ(settle(service.readQr(*blank.value)).errorAs<QrNotFoundException>(), "Na skanie nie znaleziono kodu QR");
    EXPECT_EQ(settle(service.analyzeScan(*blank.value, form.plan("T1#2"))).errorAs<AlignmentException>().empty(),
              false);
}

TEST_F(OmrServiceTest, FifthOpenScanIsRefusedUntilOneIsReleased)
{
    OmrService::Options found = options();
    found.workerProgram.clear(); // the worker beside the program: this test shares the worker's build folder
    OmrService service(found);
    // Ids count up from 0, and the releases of 1 and 0 further down rely on that.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(settle(service.addFileBytes(smallPng())).value, i);
    const auto fifth = settle(service.addFileBytes(smallPng()));
    EXPECT_EQ(fifth.errorAs<OmrServiceException>(),
              "Limit otwartych skanów (4) wyczerpany — wywołaj analyzeScan albo release dla wcześniejszych "
              "identyfikatorów");
    // Scans 0, 2 and 3 stay open, so there is room for exactly one more; the add after that is
    // refused again.
    EXPECT_TRUE(settle(service.release(1)).value);
    EXPECT_EQ(settle(service.addFileBytes(smallPng())).value, 5) << "the refused call used up id 4";
    EXPECT_EQ(settle(service.addFileBytes(smallPng())).errorAs<OmrServiceException>(),
              "Limit otwartych skanów (4) "
              "wyczerpany — wywołaj analyzeScan albo release dla wcześniejszych identyfikatorów");
    // Makes room, so that the next refusal is about the bytes and not about the limit.
    EXPECT_TRUE(settle(service.release(0)).value);
    EXPECT_EQ(settle(service.addFileBytes({1, 2, 3})).errorAs<OmrServiceException>(),
              "Bajty skanu nie dają się zdekodować jako obraz");
}

TEST_F(OmrServiceTest, TimeOutFailsEveryWaitingCallAndRestartsTheWorker)
{
    OmrService service(options(1s));
    const auto first = settle(service.addFileBytes(smallPng()));
    ASSERT_TRUE(first.value);
    // The process id is read only after a call has succeeded, because the worker is started on
    // demand and the optional is empty before that.
    const auto hungPid = *service.workerProcessId();

    // A stopped worker answers nothing: both waiting calls fail with the first call's time-out.
    ::kill(static_cast<pid_t>(hungPid), SIGSTOP);
    // SIGSTOP freezes the process without ending it. The service therefore sees no exit, and only
    // the time limit can finish these calls.
    auto reading = service.readQr(*first.value);
    auto adding = service.addFileBytes(smallPng());
    const auto read = settle(reading);
    const auto added = settle(adding);
    // Both errors name ReadQrRequest, although the second call was an add: the limit of the oldest
    // call ends them together.
    const std::string expected = "Wywołanie ReadQrRequest przekroczyło 0:00:01.000000; izolat OMR zrestartowany";
    EXPECT_EQ(read.errorAs<TimeoutException>(), expected);
    EXPECT_EQ(added.errorAs<TimeoutException>(), expected);
    EXPECT_FALSE(processAlive(hungPid)) << "the hung worker is killed";

    // The next call starts a fresh worker; the old scan died with the old one, which callers can tell
    // from an unknown id.
    EXPECT_EQ(settle(service.addFileBytes(smallPng())).value, 2) << "scan ids keep counting across restarts";
    ASSERT_TRUE(service.workerProcessId());
    EXPECT_NE(*service.workerProcessId(), hungPid);
    // The message differs from that for an unknown id, so a caller can decide to add the page
    // again.
    EXPECT_EQ(settle(service.readQr(*first.value)).errorAs<OmrWorkerLostException>(),
              "Proces roboczy OMR ze skanem #0 został zastąpiony nowym");
}

TEST_F(OmrServiceTest, WorkerKilledFromOutsideFailsWaitingCalls)
{
    OmrService service(options());
    ASSERT_TRUE(settle(service.addFileBytes(smallPng())).value);
    const auto pid = *service.workerProcessId();
    ::kill(static_cast<pid_t>(pid), SIGSTOP);
    // The worker is already stopped, so it cannot answer this read before SIGKILL arrives; SIGKILL
    // ends a stopped process as well. The read uses id 0, the page added above.
    auto waiting = service.readQr(0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_EQ(settle(waiting).errorAs<OmrWorkerLostException>(),
              "Izolat OMR zakończył się nieoczekiwanie: proces roboczy zakończony sygnałem 9");
    // Reading takes no id, so the page added to the replacement worker gets 1.
    EXPECT_EQ(settle(service.addFileBytes(smallPng())).value, 1);
}

TEST_F(OmrServiceTest, StartFailuresFailTheWaitingCalls)
{
    test::TempDir folder;
    // Writes an executable shell script to run as the worker. The stream is a temporary, so the
    // file is flushed and closed at the end of its statement, before chmod and before the script
    // is started.
    const auto script = [&](const char* name, const char* body) {
        const auto path = folder.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return QString::fromStdString(path.string());
    };
    struct Case
    {
        const char* name;
        QString program;
        std::string expected;
        // Only the silent script overrides this limit, with 300 ms, so that its case ends quickly.
        std::chrono::milliseconds startTimeout = 30s;
    };
    // The garbage length comes from the text itself: its first four characters, "garb", read as a
    // little-endian number are 0x62726167 = 1651663207. The scripts use exec so that sleep takes
    // over the shell's process and ending the worker leaves no child behind.
    const Case cases[] = {
        {"ends before its handshake", script("exits.sh", "exit 3"),
         "Izolat OMR zakończył się nieoczekiwanie: proces roboczy zakończył pracę z kodem 3"},
        {"talks garbage", script("garbage.sh", "printf 'garbage, not frames'; exec sleep 30"),
         "Izolat OMR zakończył się nieoczekiwanie: proces roboczy przysłał nieczytelną wiadomość (frame of "
         "1651663207 bytes)"},
        {"never answers", script("silent.sh", "exec sleep 30"),
         "Izolat OMR nie zgłosił gotowości w ciągu 0:00:00.300000", 300ms},
        {"cannot be started", QStringLiteral("/nonexistent/ovrin-worker"),
         "Nie udało się uruchomić procesu roboczego OMR (/nonexistent/ovrin-worker): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmrService::Options o = options();
        o.workerProgram = c.program;
        o.startTimeout = c.startTimeout;
        OmrService service(o);
        // Both calls are made before either is waited for, so they depend on the same start.
        auto one = service.addFileBytes(smallPng());
        auto two = service.release(0);
        const auto first = settle(one);
        const auto second = settle(two);
        ASSERT_TRUE(first.error);
        const std::string text = first.errorAs<std::exception>();
        // Only the beginning is compared, because the expected text of the last case stops at the
        // colon before the system's own reason.
        EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(second.errorAs<std::exception>(), text) << "calls sharing a start share its failure";
    }
}

TEST_F(OmrServiceTest, DisposeWaitsForTheStartThenClosesEverything)
{
    OmrService service(options());
    auto starting = service.addFileBytes(smallPng()); // the worker is starting now
    // Disposing during a start still completes, and the call that was waiting for the worker fails
    // instead of hanging.
    const auto disposed = settle(service.dispose());
    EXPECT_TRUE(disposed.value);
    EXPECT_EQ(settle(starting).errorAs<OmrServiceException>(), "Usługa zamknięta");
    EXPECT_FALSE(service.workerProcessId());
    // After dispose a call is refused and does not bring up a new worker.
    EXPECT_EQ(settle(service.release(0)).errorAs<OmrServiceException>(), "Usługa zamknięta");
}

TEST(OmrServiceSettingsTest, MlThreadsAreHalfTheProcessorsWithinOneToEight)
{
    // Half of 1 is 0 in whole numbers and is raised to 1; half of 32 is 16 and is capped at 8.
    EXPECT_EQ(OmrService::defaultMlThreads(1), 1);
    EXPECT_EQ(OmrService::defaultMlThreads(6), 3);
    EXPECT_EQ(OmrService::defaultMlThreads(32), 8);
}

TEST_F(OmrServiceTest, ClassifierFailuresInTheWorkerArriveWithTheirFields)
{
    const test::SyntheticForm form;
    const auto scanPng = test::encodePng(form.scan({}));
    {
        // The NaN model answers NaN for every empty box: the first crop of the page is named.
        const test::ScopedEnv ml("OMR_ML_DIR", test::fixtureModelDir("nan_output").string());
        // Built after the environment guard, so the guard is destroyed last and the worker started
        // by the first call inherits the changed folder.
        OmrService service(options());
        const auto id = settle(service.addFileBytes(scanPng));
        const auto analysed = settle(service.analyzeScan(*id.value, form.plan("nan")));
        ASSERT_TRUE(analysed.error);
        // Rethrowing gives access to toString, which shows that the model name and crop index came
        // across the process boundary.
        try {
            std::rethrow_exception(analysed.error);
        } catch (const ClassifierException& error) {
            EXPECT_EQ(error.toString(), "ClassifierException (model vorede_teacher_v16_fp32.onnx, wycinek 0): zwrócił "
                                        "wartość nieskończoną (NaN) w klasie 1");
        } catch (...) {
            ADD_FAILURE() << analysed.errorAs<std::exception>();
        }
    }
    {
        const test::ScopedEnv ort("OMR_ORT_DLL", std::string(OVRIN_TEST_FAKE_NULL_BASE));
        OmrService service(options());
        // Adding the page works without a usable runtime; the failure appears only at analyzeScan,
        // where the classifier is needed.
        const auto id = settle(service.addFileBytes(scanPng));
        const auto analysed = settle(service.analyzeScan(*id.value, form.plan("no-runtime")));
        EXPECT_EQ(analysed.errorAs<OrtException>(),
                  "VOREde wymaga ONNX Runtime. Zainstaluj bibliotekę (ovrin/native/README.md). Powód: "
                  "OrtGetApiBase zwróciło NULL (" OVRIN_TEST_FAKE_NULL_BASE ")");
        // The failed classifier build keeps nothing; the worker goes on serving.
        EXPECT_TRUE(settle(service.addFileBytes(scanPng)).value);
    }
}

namespace {

// The state letter of /proc/<pid>/stat: 'Z' once the process has died and waits to be reaped.
char processState(std::int64_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain spaces or ')', so the search
    // runs from the end. In "12 (a) b) Z 1" the last ')' leads to Z, two places on.
    const auto close = line.rfind(')');
    // A missing file leaves the line empty, which gives '?' instead of an access past the end.
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Writes each word with its highest byte first and pads with zeros: 30000 becomes 00 00 75 30. The
// final resize would also cut, so size must be at least four times the number of words.
std::vector<std::uint8_t> bigEndianWords(std::initializer_list<std::uint32_t> words, std::size_t size)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    out.resize(size, 0);
    return out;
}

} // namespace

TEST_F(OmrServiceTest, CallRightAfterAnUnnoticedWorkerDeathGoesToANewWorker)
{
    OmrService service(options());
    ASSERT_TRUE(settle(service.addFileBytes(smallPng())).value);
    const auto pid = *service.workerProcessId();
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // The worker is dead, but the event loop has not run since, so the service has not heard of it.
    for (int i = 0; i < 500 && processState(pid) != 'Z'; ++i)
        ::usleep(10000);
    // The state must be Z, dead but not reaped: had the service already collected the process, the
    // result would be '?'. The loop sleeps for up to 500 x 10 ms = 5 s and does not run the event
    // loop, which would let the service notice.
    ASSERT_EQ(processState(pid), 'Z');

    const auto added = settle(service.addFileBytes(smallPng()));
    // The dead worker's page had id 0, so this one gets 1 from the new process.
    EXPECT_EQ(added.value, 1) << added.errorAs<std::exception>();
    ASSERT_TRUE(service.workerProcessId());
    EXPECT_NE(*service.workerProcessId(), pid);
}

TEST_F(OmrServiceTest, ScanOfAReplacedWorkerIsReportedAsLostNotUnknown)
{
    OmrService service(options());
    const auto first = settle(service.addFileBytes(smallPng()));
    ASSERT_TRUE(first.value);
    const auto pid = *service.workerProcessId();
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    for (int i = 0; i < 500 && processState(pid) != 'Z'; ++i)
        ::usleep(10000);
    // Another page starts a new worker; the first page's scan died with the old one.
    ASSERT_TRUE(settle(service.addFileBytes(smallPng())).value);
    EXPECT_EQ(settle(service.readQr(*first.value)).errorAs<OmrWorkerLostException>(),
              "Proces roboczy OMR ze skanem #0 został zastąpiony nowym");
    test::SyntheticForm form;
    // Analysis reports the loss in the same way as reading, so the error does not depend on which
    // call comes first.
    EXPECT_EQ(settle(service.analyzeScan(*first.value, form.plan("T1#1"))).errorAs<OmrWorkerLostException>(),
              "Proces roboczy OMR ze skanem #0 został zastąpiony nowym");
    // A released scan of the live worker stays an ordinary unknown scan.
    const auto second = settle(service.addFileBytes(smallPng()));
    // This page has id 2, after 0 in the dead worker and 1 in the new one. The scan was released
    // while its worker lived on, so nothing was lost.
    EXPECT_TRUE(settle(service.release(*second.value)).value);
    const auto unknown = settle(service.readQr(*second.value));
    EXPECT_EQ(unknown.errorAs<OmrServiceException>(), "Nieznany albo już zwolniony skan #2");
    // rfind with position 0 is a starts-with test. For an exception of another type errorAs
    // returns text beginning "unexpected type", so this proves that the error is not an
    // OmrWorkerLostException.
    EXPECT_EQ(unknown.errorAs<OmrWorkerLostException>().rfind("unexpected type", 0), 0u);
}

TEST_F(OmrServiceTest, OversizedImagesAreRefusedOnBothSidesOfTheBoundary)
{
    OmrService service(options());
    // A PNG header declaring 30000 x 30000 pixels: refused here, before the worker is even started.
    auto png = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // In a PNG header the width and height are followed by the bit depth, here 8. The size is
    // readable although no image data follows, and 900 megapixels is far above the limit of 120.
    const auto size = bigEndianWords({30000, 30000, 0x08000000}, 1000);
    png.insert(png.end(), size.begin(), size.end());
    EXPECT_EQ(settle(service.addFileBytes(png)).errorAs<OmrServiceException>(),
              "Obraz skanu jest za duży (30000 × 30000 pikseli; najwięcej 120 megapikseli)");
    EXPECT_FALSE(service.workerProcessId());

    // A format whose size cannot be read before decoding (Sun raster) is not decoded at all.
    const auto raster = bigEndianWords({0x59a66a95u, 20000, 20000, 8, 400000000, 1, 0, 0}, 1000);
    // The header declares 20000 x 20000 at 8 bits, 400000000 bytes. The refusal uses the text for
    // undecodable bytes, not the one about size, and has its own exception type.
    EXPECT_EQ(settle(service.addFileBytes(raster)).errorAs<ScanImageRejectedException>(),
              "Bajty skanu nie dają się zdekodować jako obraz");
    EXPECT_FALSE(service.workerProcessId());
    // Each of the two refused images used up an id, 0 and 1, although no worker was running. This
    // add is the first to start one.
    EXPECT_EQ(settle(service.addFileBytes(smallPng())).value, 2);
    EXPECT_TRUE(service.workerProcessId());
}

TEST_F(OmrServiceTest, WorkerErrorsCarryTheWorkersStackText)
{
    OmrService service(options());
    // Id 41 was never handed out, yet the call reaches a worker, which is what sends the error
    // back.
    const auto read = settle(service.readQr(41));
    ASSERT_TRUE(read.error);
    try {
        std::rethrow_exception(read.error);
    } catch (const OmrServiceException& error) {
        EXPECT_STREQ(error.what(), "Nieznany albo już zwolniony skan #41");
        // The stack text names the worker program with its process id and, below, the request, so
        // a failure can be traced to one process and one call.
        EXPECT_NE(error.stackTrace().find("ovrin-worker " + std::to_string(*service.workerProcessId())),
                  std::string::npos)
            << error.stackTrace();
        EXPECT_NE(error.stackTrace().find("ReadQrRequest"), std::string::npos) << error.stackTrace();
    }
}
