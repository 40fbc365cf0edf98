/*
 * Gives user-interface tests a dependency container in which the outside ports are replaced by
 * fakes with public fields. A test sets the results, failures and gates, triggers an action, then
 * checks the recorded calls or the notifier's state. A closed gate suspends a fake call midway, so
 * in-progress states can be observed before the call is released. The harness owns the fakes and
 * the container, and starts the notifier on first use. Free helpers build pages, scans and answers
 * for publishing on the manager.
 */
#pragma once

// A container whose scanning ports are small real implementations answered by the test: units,
// corrections, scanners and picked files. The analysis manager is the real one; tests publish scans
// on it directly or let a scanner or the picker hand it files.

#include "features/scanning/ScanningWiring.h"
#include "features/scanning/presentation/ScanningUiNotifier.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"

#include "ImageBytes.h"

#include "../fakes/FakeFiles.h"

#include "di/DevMode.h"

#include <veskar/async/BlockingWait.h>

#include <QBuffer>
#include <QCoroSignal>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

namespace veskar::scanning::testing {

/// Holds a call until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Set to true before the call that should be held; open() resets it, so a gate holds again
    // only after being closed again.
    bool closed = false;
    // Calls held at the moment. A test can wait for this to rise before checking the in-progress
    // state.
    int waiting = 0;
    QCoro::Task<> pass()
    {
        // An open gate finishes without suspending, so ungated calls run straight through.
        if (!closed)
            co_return;
        ++waiting;
        co_await qCoro(this, &Gate::opened);
        --waiting;
    }
    void open()
    {
        // Cleared before the signal, so a resumed caller that reaches the gate again passes
        // instead of waiting for another signal. One signal releases all current waiters.
        closed = false;
        emit opened();
    }
signals:
    void opened();
};

// Stands in for the template repository. Failure pointers left null mean success, and calls are
// recorded before their gate, so a held call is already visible to the test.
class UnitsAndMarks : public TemplateRepository
{
public:
    QList<Jos> units;
    AppErrorPtr listFailure;
    AppErrorPtr createFailure;
    int createCalls = 0;
    Gate createGate;
    // Corrections.
    struct Call
    {
        QString answerUid;
        // Lets one list hold both kinds of call in the order they were made.
        std::optional<bool> isMark; ///< none for a restore
        QString saveRequestUid;
    };
    QList<Call> calls;
    Gate markGate;
    AppErrorPtr markFailure;
    bool markThrows = false;
    bool omrOriginalKnown = true;
    // The mark a restore reports; an empty optional lets a test return an answer without a known
    // mark.
    std::optional<bool> restoredMark = false;

    QCoro::Task<Result<TemplateStructure>> getByShortUid(QString) override
    {
        // The harness pipeline has its own structure step, so it does not come here; a call that
        // does gets an error.
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("unused")));
    }
    QCoro::Task<Result<QByteArray>> fetchTemplatePdf(QString) override
    {
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("unused")));
    }
    QCoro::Task<Result<void>> uploadMatchedAnswers(MatchedAnswers) override { co_return Ok(); }
    QCoro::Task<Result<QList<Jos>>> fetchJosList() override
    {
        if (listFailure)
            co_return Err(listFailure);
        co_return QList<Jos>(units);
    }
    QCoro::Task<Result<Jos>> createJos(QString name) override
    {
        ++createCalls;
        auto passing = createGate.pass();
        co_await passing;
        // Read after the gate, so a test can decide the outcome while the call is held. A failure
        // leaves the unit list unchanged.
        if (createFailure)
            co_return Err(createFailure);
        // The uid is fixed and only the name varies. The new unit joins the list, so a later
        // fetchJosList returns it as well.
        Jos jos{QStringLiteral("SHARED01"), name};
        units.append(jos);
        co_return Jos(jos);
    }
    QCoro::Task<Result<AnswerMarkState>> updateAnswerMark(QString answerUid, bool isMark,
                                                          QString saveRequestUid) override
    {
        // Logged before the gate and the outcome, so calls that fail or throw are recorded too.
        calls.append({answerUid, isMark, saveRequestUid});
        auto passing = markGate.pass();
        co_await passing;
        // Takes precedence over markFailure and tests an exception rather than a returned error.
        // Restores do not look at this flag.
        if (markThrows)
            throw std::runtime_error("boom");
        if (markFailure)
            co_return Err(markFailure);
        co_return AnswerMarkState{isMark, omrOriginalKnown, true};
    }
    QCoro::Task<Result<AnswerMarkState>> restoreAnswerMark(QString answerUid, QString saveRequestUid) override
    {
        // The empty optional is what tells a restore from an update in the log.
        calls.append({answerUid, std::nullopt, saveRequestUid});
        auto passing = markGate.pass();
        co_await passing;
        if (markFailure)
            co_return Err(markFailure);
        co_return AnswerMarkState{restoredMark, true, false};
    }
};

// Listing and scanning have separate gates, failures and counters, so a test can hold or fail one
// without touching the other. The scanner passed to a scan is ignored: the same pages come back
// for each.
class FakeScanners : public ScannerConnection
{
public:
    QList<Scanner> scanners;
    AppErrorPtr listFailure;
    Gate listGate;
    int listCalls = 0;
    QList<FileRefPtr> pages;
    AppErrorPtr scanFailure;
    Gate scanGate;
    QCoro::Task<Result<QList<Scanner>>> fetchScanners() override
    {
        ++listCalls;
        auto passing = listGate.pass();
        co_await passing;
        if (listFailure)
            co_return Err(listFailure);
        co_return QList<Scanner>(scanners);
    }
    int scanCalls = 0;
    QCoro::Task<Result<QList<FileRefPtr>>> startScanning(Scanner) override
    {
        ++scanCalls;
        auto passing = scanGate.pass();
        co_await passing;
        if (scanFailure)
            co_return Err(scanFailure);
        co_return QList<FileRefPtr>(pages);
    }
};

class FakePicker : public ScanFilePicker
{
public:
    // Holds a whole result, so a test can assign an error here as well as files. The default is a
    // success with no files, and both pick methods return it.
    Result<QList<FileRefPtr>> files = QList<FileRefPtr>();
    Gate gate;
    int calls = 0;
    // Tells which of the two pick methods ran last; set before the gate, so it is readable while
    // the pick is held.
    bool lastFromFolder = false;
    QCoro::Task<Result<QList<FileRefPtr>>> pickScanFiles() override
    {
        ++calls;
        lastFromFolder = false;
        auto passing = gate.pass();
        co_await passing;
        co_return Result<QList<FileRefPtr>>(files);
    }
    QCoro::Task<Result<QList<FileRefPtr>>> pickScanFolder() override
    {
        ++calls;
        lastFromFolder = true;
        auto passing = gate.pass();
        co_await passing;
        co_return Result<QList<FileRefPtr>>(files);
    }
};

// Conversion succeeds with an empty list, so a PDF handed to the pipeline adds no pages.
class NoPdfs : public PdfFileOperations
{
public:
    QCoro::Task<Result<QList<FileRefPtr>>> convertPdfToPngs(PdfRef) override { co_return QList<FileRefPtr>(); }
};

inline QByteArray pagePng(int width = 620, int height = 877, QColor colour = Qt::white)
{
    // A filled page with a black frame inset by 20 pixels: at the default size the rectangle
    // starts at (20, 20) and measures 580 by 837.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRect(20, 20, width - 40, height - 40);
    // Painting must end before the image is encoded.
    painter.end();
    return imageBytes(image);
}

/// Pipeline steps that read nothing: every page becomes a success with two option answers.
inline PipelineSteps instantSteps(std::shared_ptr<fakes::DiskFileRepository> files)
{
    PipelineSteps steps;
    // Ignores its input and writes a fresh page, so each normalized page adds a file to the
    // folder. The lambda is a coroutine that reads its capture through the lambda object, so the
    // steps must outlive a running call.
    steps.normalize = [files](FileRefPtr) -> QCoro::Task<Result<PngRef>> {
        co_return PngRef::fromFileRef(files->write(pagePng(), tempfiles::FileExtensionType::png));
    };
    steps.fetchStructure = [](QString) -> QCoro::Task<Result<TemplateStructure>> { co_return TemplateStructure{}; };
    steps.analyze = [files](PngRef page, StructureFetcher fetch) -> QCoro::Task<Result<DetectionResults>> {
        // Runs the supplied fetcher, so the structure step takes part, but the results are built
        // without looking at what it returned.
        auto fetching = fetch(QStringLiteral("AB12"));
        auto fetched = co_await fetching;
        co_return DetectionResults{QStringLiteral("AB12"), page, 1, std::nullopt, {}};
    };
    steps.match = [](DetectionResults d, TemplateStructure, MatchRequest r) -> QCoro::Task<Result<MatchedAnswers>> {
        MatchedAnswers answers;
        // Carries the request's uid into the answers, so the save can be matched to the request
        // that started it.
        answers.saveRequestUid = r.saveRequestUid;
        answers.templateShortUid = d.templateShortUid;
        answers.resultFile = d.resultPng.fileRef();
        // One unmarked and one marked option, side by side with a gap of 60, so tests have both
        // starting states.
        answers.answers = {{QStringLiteral("a1"), {{100, 100}, {140, 140}}, false, AnswerOnScanType::option, {}},
                           {QStringLiteral("a2"), {{200, 100}, {240, 140}}, true, AnswerOnScanType::option, {}}};
        co_return answers;
    };
    steps.upload = [](MatchedAnswers) -> QCoro::Task<Result<void>> { co_return Ok(); };
    return steps;
}

// Member order matters: the folder comes before the repository that uses its path, and the fakes
// before the container whose overrides return them. Destruction runs in reverse, so the folder
// goes last.
struct UiHarness
{
    QTemporaryDir dir;
    std::shared_ptr<fakes::DiskFileRepository> files = std::make_shared<fakes::DiskFileRepository>(dir.path());
    std::shared_ptr<UnitsAndMarks> repository = std::make_shared<UnitsAndMarks>();
    std::shared_ptr<FakeScanners> scanners = std::make_shared<FakeScanners>();
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<notices::AppNotices> notices = std::make_shared<notices::AppNotices>();
    std::unique_ptr<di::Container> container = std::make_unique<di::Container>();
    di::Subscription<ScanningUiNotifier> subscription;
    di::Subscription<JosOptionsNotifier> options;

    UiHarness()
    {
        // The overrides are in place before anything is read from the container. They capture
        // this, so the harness must stay alive as long as the container.
        container->overrideWith(templateRepositoryProvider, [this](di::Ref&) { return repository; });
        container->overrideWith(scannerConnectionProvider, [this](di::Ref&) { return scanners; });
        container->overrideWith(scanFilePickerProvider, [this](di::Ref&) { return picker; });
        container->overrideWith(pdfFileOperationsProvider, [](di::Ref&) { return std::make_shared<NoPdfs>(); });
        container->overrideWith(fileAnalysisPipelineProvider, [this](di::Ref&) {
            return std::make_shared<FileAnalysisPipeline>(instantSteps(files));
        });
        container->overrideWith(notices::appNoticesProvider, [this](di::Ref&) { return notices; });
    }
    ~UiHarness()
    {
        // Subscriptions are released before the container they came from. The posted deletions are
        // then run by hand, while the fakes and the folder still exist.
        subscription.reset();
        options.reset();
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::string failures()
    {
        // One line per failed scan, or an empty string if none failed, which suits a test's
        // failure message.
        std::string out;
        for (const ScanPtr& scan : state().scans) {
            if (const auto* failure = std::get_if<ScanFailure>(&scan->status()))
                out += failure->error->technicalMessage().toStdString() + "\n";
        }
        return out;
    }
    ScanningUiNotifier& holder()
    {
        // The first call starts the notifier and later calls reuse it, so fakes that affect
        // start-up must be set before then.
        if (!subscription)
            subscription = container->watch(scanningUiProvider);
        return *subscription.get();
    }
    const ScanningUiState& state() { return holder().state(); }
    /// The manager the holder listens to (the use cases keep theirs).
    FileAnalysisManager& manager()
    {
        // Makes sure the notifier exists first, so scans published on the returned manager have a
        // listener.
        holder();
        return *container->read(scansProcessingProvider)->scansNotifier();
    }
    /// Watches the unit options (as the configuration view does) and waits for them.
    void loadOptions()
    {
        options = container->watch(scanJosOptionsProvider);
        // The wait processes events, which lets the fetch finish. It ends after 5000 ms at the
        // latest, even if loading has not, so a test should check the state itself.
        const auto holder = options.get();
        (void)QTest::qWaitFor([&] { return !holder->state().isLoading(); }, 5000);
    }
    std::shared_ptr<fakes::DiskFileRef> pngFile(const QByteArray& bytes = pagePng())
    {
        return files->write(bytes, tempfiles::FileExtensionType::png);
    }
    void unlockDevMode() { container->read(devModeProvider)->unlock(); }
};

/// A scan in a chosen state, for publishing on the manager.
inline ScanPtr scanOf(const FileRefPtr& file, ScanStatus status, std::optional<PngRef> png = std::nullopt)
{
    // The page image is optional and the status is applied last, on top of it.
    auto scan = Scan::initial(file);
    if (png)
        scan = scan->withPngRef(png);
    return scan->withStatus(std::move(status));
}

inline MatchedAnswers answersOf(QList<MatchedAnswer> list, const QString& saveRequestUid = QStringLiteral("save-1"))
{
    MatchedAnswers answers;
    answers.saveRequestUid = saveRequestUid;
    // The same template uid that the instant pipeline steps use, so hand-made answers and pipeline
    // results agree.
    answers.templateShortUid = QStringLiteral("AB12");
    answers.answers = std::move(list);
    return answers;
}

inline MatchedAnswer option(const QString& uid, std::optional<bool> mark,
                            std::optional<AnswerMarkState> state = std::nullopt, double left = 100)
{
    // The left edge moves the box without resizing it: 100 gives (100, 100) to (140, 120), and 200
    // gives (200, 100) to (240, 120). Different values keep several options apart.
    return MatchedAnswer{uid, {{left, 100}, {left + 40, 120}}, mark, AnswerOnScanType::option, state};
}

inline MatchedAnswer openAnswer(const QString& uid)
{
    // An open answer has no mark and no saved mark state, and its box lies below those made by
    // option().
    return MatchedAnswer{uid, {{100, 300}, {500, 360}}, std::nullopt, AnswerOnScanType::open, std::nullopt};
}

} // namespace veskar::scanning::testing
