// A scanner session on the real scanner plugin and SANE's `test` backend (no hardware), with the real
// engine reading the pages.

#include "features/scanning/ScannerErrors.h"
#include "features/scanning/application/FileAnalysisPipeline.h"
#include "features/scanning/application/LocalFileImport.h"
#include "features/scanning/application/ScanningUseCases.h"
#include "features/scanning/infrastructure/OmrFileAnalyzer.h"
#include "features/scanning/infrastructure/ScanSources.h"

#include "fakes/FakeFiles.h"

#include "ChannelRegistry.h"
#include "plugins/ScannerPlugin.h"

#include <veskar/async/BlockingWait.h>

#include <ovrin/OmrService.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using async::blockingWait;

namespace {

/// The real plugin over a private SANE configuration naming only the test backend.
struct TestScanner
{
    // Three separate folders: SANE's configuration, the pages the plugin writes, and the
    // application's own copies. They are declared before the registry and the file store, which
    // use their paths, and so are deleted after them.
    QTemporaryDir config;
    QTemporaryDir plugin;
    QTemporaryDir store;
    host::ChannelRegistry registry;
    std::shared_ptr<fakes::DiskFileRepository> files = std::make_shared<fakes::DiskFileRepository>(store.path());

    // `settings` is added to the end of the test backend's configuration, for example to make
    // reading fail. `helper` replaces the helper program the plugin starts.
    explicit TestScanner(const QString& settings = {}, const QString& helper = QStringLiteral(VESKAR_SANE_HELPER))
    {
        // SANE loads only the backends listed here, so scanners attached to the machine cannot
        // appear in the results.
        write("dll.conf", "test\n");
        // One device gives a source list with exactly one entry, and the white picture gives pages
        // without a QR code.
        write("test.conf", "number_of_devices 1\ngeometry_max 300.0\ntest-picture \"Solid white\"\n" + settings);
        host::ScannerPluginOptions options;
        options.helperProgram = helper;
        options.saneConfigDir = config.path();
        options.pagesFolder = plugin.path();
        registry.registerChannel(host::channels::scanner, std::make_shared<host::ScannerPlugin>(options));
    }

    void write(const QString& name, const QString& text)
    {
        QFile file(config.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }

    // Counts files one level down, in the subfolders of the plugin's folder. Empty subfolders and
    // files lying directly in the plugin's folder do not count.
    int pluginFilesLeft() const
    {
        int count = 0;
        for (const auto& folder : QDir(plugin.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            count += int(QDir(folder.absoluteFilePath()).entryList(QDir::Files).size());
        return count;
    }
};

// Fills the analyzer's constructor argument. The pages in these tests are blank and fail earlier,
// at the QR code, so an error is all it has to return.
class NoReferencePages : public ReferencePageRepository
{
public:
    QCoro::Task<Result<ReferencePage>> fetchReferencePage(QString, int) override
    {
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("no reference pages here")));
    }
};

// The single configured device as the source list must report it, with the same text in both
// fields.
const Scanner kTestScanner{QStringLiteral("Noname frontend-tester (test:0)"),
                           QStringLiteral("Noname frontend-tester (test:0)")};

} // namespace

// Goes through a working device, a name that is not on offer and a device that jams, and checks in
// both scanning runs that no page files stay behind with the plugin.
TEST(ScannerSessionTest, SourcesScansAndFailuresThroughTheScannerPort)
{
    TestScanner scanner;
    ScannerConnectionImpl connection(scanner.files, scanner.registry);
    const auto sources = blockingWait(connection.fetchScanners());
    ASSERT_TRUE(sources) << sources.error()->technicalMessage().toStdString();
    EXPECT_EQ(*sources, QList<Scanner>{kTestScanner});

    const auto pages = blockingWait(connection.startScanning(kTestScanner));
    ASSERT_TRUE(pages) << pages.error()->technicalMessage().toStdString();
    // One call collects all the pages the test device feeds, not just the first.
    EXPECT_EQ(pages->size(), 10);
    EXPECT_EQ(scanner.pluginFilesLeft(), 0) << "copied pages leave the plugin's folder";

    const auto gone = blockingWait(connection.startScanning({QStringLiteral("Skaner"), QStringLiteral("Skaner")}));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error()->displayMessage(), QStringLiteral("Skaner \"Skaner\" jest niedostępny"));

    // Makes the backend return the jam status on reading, so the device is found and opened but
    // the scan fails.
    TestScanner jammed("read-status-code \"SANE_STATUS_JAMMED\"\n");
    ScannerConnectionImpl jammedConnection(jammed.files, jammed.registry);
    const auto failed = blockingWait(jammedConnection.startScanning(kTestScanner));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()->className(), "UnexpectedError");
    EXPECT_EQ(failed.error()->displayMessage(), QStringLiteral("Coś poszło nie tak"));
    // The user sees only the general message; the SANE status is kept in the details.
    EXPECT_TRUE(failed.error()->details().value_or("").startsWith("SANE_STATUS_JAMMED: "))
        << failed.error()->details().value_or("").toStdString();
    EXPECT_EQ(jammed.pluginFilesLeft(), 0);
}

// Tells apart a helper that never started from one that started and died. Both must give a
// ScannerHelperError with its own advice, and not an empty list of scanners.
TEST(ScannerSessionTest, AHelperThatCannotRunIsNotReportedAsAMissingScanner)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QString crashing = tools.filePath(QStringLiteral("crashing-helper"));
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        QFile script(crashing);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The shell kills itself with a segmentation fault signal, so the process does start but
        // ends without an answer.
        script.write("#!/bin/sh\nkill -SEGV $$\n");
    }
    // A file created through QFile is not executable, and without this the case would turn into a
    // second "not started".
    QFile::setPermissions(crashing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const struct
    {
        QString helper;
        bool notStarted;
        QString text;
    } cases[] = {
        {tools.filePath(QStringLiteral("not-installed")), true,
         QStringLiteral("Nie można uruchomić programu obsługi skanerów (veskar-sane-helper). "
                        "Zainstaluj program ponownie.")},
        {crashing, false,
         QStringLiteral("Program obsługi skanerów zakończył pracę bez odpowiedzi. "
                        "Odśwież listę; jeśli błąd się powtórzy, uruchom program ponownie.")},
    };
    for (const auto& c : cases) {
        TestScanner scanner({}, c.helper);
        ScannerConnectionImpl connection(scanner.files, scanner.registry);
        const auto sources = blockingWait(connection.fetchScanners());
        ASSERT_FALSE(sources) << c.helper.toStdString();
        // The cast is needed to reach notStarted(), which the general error type does not offer
        // here.
        const auto* failure = dynamic_cast<const ScannerHelperError*>(sources.error().get());
        ASSERT_NE(failure, nullptr) << sources.error()->technicalMessage().toStdString();
        EXPECT_EQ(failure->notStarted(), c.notStarted);
        EXPECT_EQ(failure->displayMessage(), c.text);
    }
}

// Sends scanned pages through the real normalizing and analysis steps. Structure, match and upload
// are stubs, as a page without a QR code names no template and cannot get that far.
TEST(ScannerSessionTest, BlankPagesFromTheScannerFailForWantOfAQrCode)
{
    TestScanner scanner;
    auto omr = std::make_shared<ovrin::OmrService>();
    auto analyzer = std::make_shared<OmrFileAnalyzer>(std::make_shared<NoReferencePages>(), scanner.files, omr);
    auto normalize = std::make_shared<NormalizeScanToPng>(scanner.files);
    PipelineSteps steps;
    // The lambda holds the shared pointer, which keeps the object alive while the coroutine it
    // started is running.
    steps.normalize = [normalize](FileRefPtr file) { return normalize->call(std::move(file)); };
    // The stubs are coroutines themselves and so capture nothing: captures belong to the lambda
    // object and not to the coroutine's frame.
    steps.fetchStructure = [](QString) -> QCoro::Task<Result<TemplateStructure>> {
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("not reached")));
    };
    steps.analyze = [analyzer](PngRef page, StructureFetcher fetch) {
        return analyzer->analyze(std::move(page), std::move(fetch));
    };
    steps.match = [](DetectionResults, TemplateStructure, MatchRequest) -> QCoro::Task<Result<MatchedAnswers>> {
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("not reached")));
    };
    steps.upload = [](MatchedAnswers) -> QCoro::Task<Result<void>> { co_return Ok(); };
    auto manager = std::make_shared<FileAnalysisManager>(std::make_shared<FileAnalysisPipeline>(steps));
    ScansProcessing processing(std::make_shared<FetchScans>(std::make_shared<ScannerConnectionImpl>(scanner.files,
                                                                                                    scanner.registry)),
                               manager);
    std::map<QString, ScanPtr> finals;
    // Connected before the run starts, so that no final status is missed. Intermediate updates are
    // dropped, and keying by scan id leaves one entry for each page.
    QObject::connect(manager.get(), &FileAnalysisManager::scanUpdated, [&](ScanPtr scan) {
        if (isFinal(scan->status()))
            finals[scan->id()] = scan;
    });

    const auto run = blockingWait(processing.run(kTestScanner, QStringLiteral("A0000001"), std::nullopt));
    // The run as a whole succeeds although each page fails, because page failures are reported on
    // the scans themselves.
    ASSERT_TRUE(run) << run.error()->technicalMessage().toStdString();
    ASSERT_EQ(finals.size(), 10u);
    for (const auto& [id, scan] : finals) {
        const auto* failure = std::get_if<ScanFailure>(&scan->status());
        // Null when a scan ended in some final state other than failure.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->error->displayMessage(), QStringLiteral("Nie udało się odczytać kodu QR ze skanu"));
        EXPECT_EQ(failure->error->details(), QStringLiteral("Na skanie nie znaleziono kodu QR"));
    }
    EXPECT_EQ(scanner.pluginFilesLeft(), 0);
    // The engine is shut down only after all ten pages are final, and the test waits for that
    // before its objects are destroyed.
    auto disposing = omr->dispose();
    blockingWait(std::move(disposing));
}
