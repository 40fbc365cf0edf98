/*
 * Follows scans from their sources to the start of analysis: folder listing and copying,
 * conversion to PNG, splitting of PDFs, the import that joins these steps, and a scanner reached
 * through a plugin channel. Files pass between the steps as references into a disk-backed fake
 * repository, so the tests can check both what was read and which files remain. The image and PDF
 * tests use real encoded data, while the import and scanner tests replace the outer parts with
 * small fakes. Asynchronous calls are run to their end with blockingWait.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/application/LocalFileImport.h"
#include "features/scanning/infrastructure/ScanSources.h"

#include "fakes/FakeFiles.h"
#include "support/ImageBytes.h"

#include "seed/Seed.h"

#include "ChannelRegistry.h"

#include <veskar/async/BlockingWait.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using async::blockingWait;
using tempfiles::FileExtensionType;

namespace {

QByteArray encoded(const char* format, QSize size = QSize(320, 240))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The single black pixel at (3, 4) on white lets a test check that the picture survived a
    // conversion, and not just its size.
    image.setPixel(3, 4, qRgb(0, 0, 0));
    return imageBytes(image, format);
}

QByteArray pdfWithPages(int pages)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The first page exists as soon as the painter starts, so only later pages need newPage:
        // three pages take two calls. Calling it for page 0 would add a blank one.
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, QString::number(i + 1));
    }
    // Ending the painter completes the document. The bytes must not be returned earlier, or the
    // PDF would lack its closing part.
    painter.end();
    return pdf;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_TRUE returns from this helper only, so the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(ScanSourcesTest, FolderListingKeepsSupportedDirectFilesInCaseBlindOrder)
{
    QTemporaryDir dir;
    for (const char* name : {"b.PNG", "A.png", "c.pdf", "notes.txt", "d.TIFF", "e.jpeg"})
        writeFile(dir.filePath(name), "x");
    QDir(dir.path()).mkdir("sub");
    writeFile(dir.filePath("sub/f.png"), "x");
    // A link to a supported image, which the listing has to leave out. Following it would import
    // A.png twice.
    QFile::link(dir.filePath("A.png"), dir.filePath("link.png"));
    QStringList names;
    for (const auto& path : listScanFolder(dir.path()))
        names << QFileInfo(path).fileName();
    // Extensions match whatever their case, so b.PNG and d.TIFF are in. The text file, the link
    // and sub/f.png are missing because the listing takes only supported files lying directly in
    // the folder.
    EXPECT_EQ(names, (QStringList{"A.png", "b.PNG", "c.pdf", "d.TIFF", "e.jpeg"}));

    QTemporaryDir store, unsupported;
    writeFile(unsupported.filePath("notes.txt"), "x");
    DesktopScanFilePicker picker(std::make_shared<fakes::DiskFileRepository>(store.path()));
    // The folder holds just notes.txt at this point. Having nothing to import is reported as an
    // error and not as an empty list.
    const auto empty = blockingWait(picker.importFolder(unsupported.path()));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error()->className(), "EmptyScanFolderError");
    // An empty file cannot be copied: it comes as a file that fails with its reason, beside the others.
    writeFile(unsupported.filePath("a.png"), "x");
    writeFile(unsupported.filePath("b.png"), "");
    auto files = std::make_shared<fakes::DiskFileRepository>(store.path());
    DesktopScanFilePicker picking(files);
    const auto picked = blockingWait(picking.importFolder(unsupported.path()));
    ASSERT_TRUE(picked);
    ASSERT_EQ(picked->size(), 2);
    EXPECT_EQ(blockingWait((*picked)[0]->data()), "x");
    try {
        // The import as a whole succeeded, and the problem with b.png appears only when its data
        // is read. One bad file thus does not cost the user the others.
        blockingWait((*picked)[1]->data());
        ADD_FAILURE() << "an empty file read";
    } catch (const ScanFileRejectedError& error) {
        EXPECT_EQ(error.displayMessage(), QStringLiteral("Plik skanu jest pusty"));
    }
    // Only a.png was copied into the store. The rejected file takes its place in the list without
    // leaving a file behind.
    EXPECT_EQ(files->fileCount(), 1);
}

TEST(ScanSourcesTest, NormalisesEveryFormatToPngAndRefusesWhatItCannotKeepWhole)
{
    QTemporaryDir dir;
    auto files = std::make_shared<fakes::DiskFileRepository>(dir.path());
    NormalizeScanToPng normalize(files);

    const QByteArray png = encoded("PNG");
    const auto copied = blockingWait(normalize.call(files->write(png, FileExtensionType::png)));
    ASSERT_TRUE(copied);
    EXPECT_EQ(blockingWait(copied->data()), png); // byte for byte, not re-encoded

    // JPEG and TIFF are both stored as notSpecific, so the declared type cannot tell them apart
    // and the format has to be found from the bytes.
    for (const auto& [format, type] : std::vector<std::pair<const char*, FileExtensionType>>{
             {"JPEG", FileExtensionType::notSpecific},
             {"BMP", FileExtensionType::bmp},
             {"TIFF", FileExtensionType::notSpecific},
         }) {
        const auto converted = blockingWait(normalize.call(files->write(encoded(format), type)));
        ASSERT_TRUE(converted) << format << converted.error()->technicalMessage().toStdString();
        const QImage image = QImage::fromData(blockingWait(converted->data()), "PNG");
        EXPECT_EQ(image.size(), QSize(320, 240)) << format;
        EXPECT_LT(qGray(image.pixel(3, 4)), 64) << format; // JPEG is lossy
    }

    // A JPEG whole in its structure whose data the decoder finds damaged: Qt only warns and fills in grey.
    QByteArray scrambled = encoded("JPEG", QSize(640, 480));
    // Overwrites 200 bytes in the middle and leaves the headers and the end of the file intact.
    // The remainder by 0xFF lies between 0 and 254, so the byte 0xFF, which starts a JPEG marker,
    // is never written: i = 1000 gives 37000 % 255 = 25. The damage thus stays inside the picture
    // data.
    for (qsizetype i = scrambled.size() / 2; i < scrambled.size() / 2 + 200; ++i)
        scrambled[i] = char((i * 37) % 0xFF);
    const auto damaged = blockingWait(normalize.call(files->write(scrambled, FileExtensionType::notSpecific)));
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error()->displayMessage(),
              QStringLiteral("Plik skanu jest uszkodzony albo niekompletny — nie da się go odczytać w całości"));
    // The decoder's own warning has to reach the details, since it is the only sign that the
    // picture was filled in and not read.
    EXPECT_TRUE(damaged.error()->details().value_or(QString()).contains(QStringLiteral("Corrupt JPEG data")))
        << damaged.error()->details().value_or(QString()).toStdString();

    // A PDF is refused even though it is valid: it has to be split into page images before this
    // step.
    const struct
    {
        QByteArray bytes;
        FileExtensionType type;
        const char* details;
    } refused[] = {
        {"garbage", FileExtensionType::notSpecific, "Bajty skanu nie dają się zdekodować jako obraz"},
        {pdfWithPages(1), FileExtensionType::pdf, "PDF normalization not implemented"},
    };
    for (const auto& c : refused) {
        const auto result = blockingWait(normalize.call(files->write(c.bytes, c.type)));
        ASSERT_FALSE(result) << c.details;
        // Compares the details where the error has them and its display message otherwise, so one
        // column serves both kinds of error.
        EXPECT_EQ(result.error()->details().value_or(result.error()->displayMessage()), QString::fromUtf8(c.details));
    }
}

TEST(ScanSourcesTest, PdfPagesAtTwiceTheirPointSize)
{
    // Declared before pdfs, which is built from it, so the registry is destroyed after its user.
    const auto registry = seed::makePluginRegistry();
    QTemporaryDir dir;
    auto files = std::make_shared<fakes::DiskFileRepository>(dir.path());
    PdfFileOperationsImpl pdfs(files, *registry);
    const auto pages =
        blockingWait(pdfs.convertPdfToPngs(PdfRef{files->write(pdfWithPages(3), FileExtensionType::pdf)}));
    ASSERT_TRUE(pages) << pages.error()->technicalMessage().toStdString();
    ASSERT_EQ(pages->size(), 3);
    // Two pixels per point: 595 x 842 points become 2 * 595 = 1190 by 2 * 842 = 1684 pixels. The
    // size is checked on each page, as the pages are rendered one by one.
    for (const auto& page : *pages) {
        EXPECT_EQ(page->type(), FileExtensionType::png);
        // QPdfWriter writes A4 as 595 x 842 points.
        EXPECT_EQ(QImage::fromData(blockingWait(page->data()), "PNG").size(), QSize(1190, 1684));
    }
    // Bytes that are no PDF must come back as an error result and not as an empty list of pages.
    const auto broken = blockingWait(pdfs.convertPdfToPngs(PdfRef{files->write("not a pdf", FileExtensionType::pdf)}));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error()->className(), "UnexpectedError");
}

namespace {

class ListPicker : public ScanFilePicker
{
public:
    // What the next pick returns, for files and folders alike. It is handed out as a copy and not
    // used up, so a test must replace it to change the selection.
    QList<FileRefPtr> next;
    QCoro::Task<Result<QList<FileRefPtr>>> pickScanFiles() override { co_return QList<FileRefPtr>(next); }
    QCoro::Task<Result<QList<FileRefPtr>>> pickScanFolder() override { co_return QList<FileRefPtr>(next); }
};

class PagesOfPdf : public PdfFileOperations
{
public:
    // Must be set before the first conversion, which writes its pages through this pointer.
    std::shared_ptr<fakes::DiskFileRepository> files;
    // Ignores the given PDF and produces three files holding "page1" to "page3", so the order of
    // analysis can be read from the contents.
    QCoro::Task<Result<QList<FileRefPtr>>> convertPdfToPngs(PdfRef) override
    {
        QList<FileRefPtr> pages;
        for (int i = 0; i < 3; ++i)
            pages.append(files->write("page" + QByteArray::number(i + 1), FileExtensionType::png));
        co_return pages;
    }
};

} // namespace

TEST(ScanSourcesTest, ImportAnalysesPdfPagesInPlaceAndGuardsItsStates)
{
    QTemporaryDir dir;
    auto files = std::make_shared<fakes::DiskFileRepository>(dir.path());
    auto picker = std::make_shared<ListPicker>();
    auto pdfs = std::make_shared<PagesOfPdf>();
    pdfs->files = files;
    // Contents of the files in the order they reached normalisation, filled by the lambda below
    // through a reference.
    std::vector<QByteArray> analysed;
    PipelineSteps steps;
    // Records the file and then fails, so no real image is needed and the steps left unset have
    // nothing to work on. The coroutine uses its captures through the lambda object, so that
    // object and the captured locals must outlive the run.
    steps.normalize = [&](FileRefPtr file) -> QCoro::Task<Result<PngRef>> {
        auto reading = file->data();
        analysed.push_back(co_await reading);
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("stop here")));
    };
    auto manager = std::make_shared<FileAnalysisManager>(std::make_shared<FileAnalysisPipeline>(steps));
    LocalFileImport import(picker, pdfs, manager);

    // Nothing has been selected yet, and executing then is an error with its own detail text.
    EXPECT_EQ(blockingWait(import.execute("jos", std::nullopt)).error()->details(), "No files selected");
    const auto pdf = files->write("pdf", FileExtensionType::pdf);
    // The PDF sits between two images so that the order of its pages relative to its neighbours
    // can be seen.
    picker->next = {files->write("x", FileExtensionType::png), pdf, files->write("z", FileExtensionType::notSpecific)};
    ASSERT_TRUE(blockingWait(import.selectFiles(false)));
    // The PDF still counts as one entry, because it is split only when the import is executed.
    EXPECT_EQ(import.selection().size(), 3);

    // Succeeds although the analysis of each file failed: those failures belong to the single
    // files and not to the import.
    EXPECT_TRUE(blockingWait(import.execute("jos", std::nullopt)));
    EXPECT_FALSE(import.isProcessing());
    // The PDF's three pages take its position, giving x, page1, page2, page3, z. Pages appended at
    // the end would come after z.
    EXPECT_EQ(analysed, (std::vector<QByteArray>{"x", "page1", "page2", "page3", "z"}));
    EXPECT_TRUE(import.selection().isEmpty());
    // Once its pages exist, the PDF itself is no longer needed and its file is deleted. The cast
    // reaches exists() on the fake's own file type.
    EXPECT_FALSE(std::static_pointer_cast<const fakes::DiskFileRef>(pdf)->exists());

    // A new selection discards the old one's files.
    const auto old = files->write("old", FileExtensionType::png);
    picker->next = {old};
    ASSERT_TRUE(blockingWait(import.selectFiles(true)));
    picker->next = {};
    // Choosing an empty list succeeds as well and still replaces the previous selection, whose
    // file is then gone from disk.
    ASSERT_TRUE(blockingWait(import.selectFiles(true)));
    EXPECT_FALSE(std::static_pointer_cast<const fakes::DiskFileRef>(old)->exists());
}

namespace {

/// A scanner plugin that lists two sources of the same name and "scans" files it writes itself.
class FakeScannerPlugin : public host::MethodHandler
{
public:
    // Where the scanned files are written. It must be set before scanDocument is called.
    QString folder;
    // Arguments of the latest scanDocument call. Other methods leave it untouched, so it shows
    // which source index was asked for last.
    host::Json lastArguments;
    // Makes the second scanned file empty, so that copying breaks off after the first file was
    // already good.
    bool failCopy = false;
    void handle(const std::string& method, const host::Json& arguments, host::ReplyCallback reply) override
    {
        if (method == "getDataSources") {
            // Sources are told apart by position: both "Skaner A" entries have the same name at
            // indices 0 and 1, and "Skaner B" is at 2.
            reply(host::MethodReply::success(host::Json::array({"Skaner A", "Skaner A", "Skaner B"})));
        } else if (method == "scanDocument") {
            lastArguments = arguments;
            host::Json paths = host::Json::array();
            for (int i = 0; i < 2; ++i) {
                const QString path = folder + QStringLiteral("/page%1.png").arg(i);
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(failCopy && i == 1 ? QByteArray() : QByteArray("png"));
                paths.push_back(path.toStdString());
            }
            reply(host::MethodReply::success(paths));
        } else {
            reply(host::MethodReply::notImplemented());
        }
    }
};

} // namespace

TEST(ScanSourcesTest, ScannerSessionPicksTheFirstMatchingSourceAndLeavesNoPluginFiles)
{
    QTemporaryDir store, plugin;
    // Created before the connection that is built on it, so it is also destroyed later.
    host::ChannelRegistry registry;
    auto scanner = std::make_shared<FakeScannerPlugin>();
    scanner->folder = plugin.path();
    registry.registerChannel(host::channels::scanner, scanner);
    ScannerConnectionImpl connection(std::make_shared<fakes::DiskFileRepository>(store.path()), registry);

    const auto sources = blockingWait(connection.fetchScanners());
    ASSERT_TRUE(sources);
    // Sources with equal names are not merged. Dropping one would shift the positions after it,
    // and the index sent to the plugin would no longer fit.
    ASSERT_EQ(sources->size(), 3);
    EXPECT_EQ(sources->at(2), (Scanner{"Skaner B", "Skaner B"}));
    const auto scanned = blockingWait(connection.startScanning({"Skaner A", "Skaner A"}));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->size(), 2);
    // The name matches indices 0 and 1, and the first match is used.
    EXPECT_EQ(scanner->lastArguments["index"], 0);
    // The plugin's files are removed after being copied into the store, so a successful scan
    // leaves nothing in the plugin's folder.
    EXPECT_TRUE(QDir(plugin.path()).isEmpty());

    // A source missing from the plugin's list gives an error whose text carries the requested
    // name.
    const auto missing = blockingWait(connection.startScanning({"Skaner C", "Skaner C"}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->displayMessage(), QStringLiteral("Skaner \"Skaner C\" jest niedostępny"));

    scanner->failCopy = true;
    // page0.png can be copied and the empty page1.png cannot, so the scan fails as a whole. The
    // plugin's folder must be empty even then, which means that cleaning up does not depend on
    // success.
    EXPECT_FALSE(blockingWait(connection.startScanning({"Skaner B", "Skaner B"})));
    EXPECT_EQ(scanner->lastArguments["index"], 2);
    EXPECT_TRUE(QDir(plugin.path()).isEmpty());
}
