/*
 * Gathers scan pages from picked files, a folder, a PDF or the scanner plugin as lists of file
 * references, and converts a single reference to a stored PNG. The work runs in coroutines handed
 * to guard, so code inside them throws and the caller receives a Result. PDF pages are lazy: they
 * share one open document, draw themselves in data(), and release the document only when each of
 * them has had cleanUp(). Decoding relies on wider state, namely the process-wide Qt message
 * handler and QImageReader limit and a per-thread list that collects decoder warnings.
 */
#include "features/scanning/infrastructure/ScanSources.h"

#include "features/scanning/ScannerErrors.h"
#include "features/scanning/domain/RejectedScanFile.h"
#include "features/scanning/infrastructure/PdfRasterizer.h"

#include "core/Guard.h"
#include "shared/dialogs/FileDialogs.h"
#include "veskar/PluginCall.h"

#include <veskar/async/Worker.h>
#include <veskar/async/WhenAll.h>

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <ovrin/ScanFiles.h>

#include <algorithm>
#include <mutex>

namespace veskar::scanning {

using tempfiles::FileExtensionType;

// The folder import compares lower-cased suffixes with this list and the file dialog builds its
// patterns from it, so entries must stay lower case. A new image extension also needs a format
// that toPng can decode.
const QStringList& supportedScanExtensions()
{
    static const QStringList extensions{"png", "jpg", "jpeg", "bmp", "tif", "tiff", "pdf"};
    return extensions;
}

QStringList listScanFolder(const QString& folder)
{
    QStringList paths;
    // Hidden files are listed only because QDir::Hidden is given; subfolders are not entered.
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const auto& entry : entries)
        if (supportedScanExtensions().contains(entry.suffix().toLower()))
            paths.append(entry.absoluteFilePath());
    // The order is by character, not by number: "scan10.png" comes before "scan2.png".
    // Lower-casing both sides keeps "B.png" after "a.png".
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return paths;
}

// ---- NormalizeScanToPng

NormalizeScanToPng::NormalizeScanToPng(std::shared_ptr<tempfiles::FileRefRepository> files)
    : m_files(std::move(files))
{
}

namespace {

// Qt's image plugins report a file they could read only in part (a JPEG cut short: "premature end of
// data segment", the rest filled grey) as a logged warning, not as a failed read. The handler keeps
// the warnings of the thread that asks for them and passes everything else on.
thread_local QStringList* t_decoderWarnings = nullptr;
QtMessageHandler g_previousHandler = nullptr;

// Once installed, this runs for Qt messages from the whole process. The pointer is thread-local,
// so a thread that is not listening has null here and its messages go on to the previous handler,
// even while another thread is decoding.
void keepDecoderWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_decoderWarnings != nullptr && type != QtDebugMsg && type != QtInfoMsg) {
        t_decoderWarnings->append(message);
        return;
    }
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
    else
        qt_message_output(type, context, message); // never reached: the default handler is returned
}

/// Warnings that leave the pixels whole: colour profiles, text chunks, a TIFF's private tags.
bool harmless(const QString& warning)
{
    // The match is a case-sensitive substring test, and one hit drops the whole message: "iCCP:
    // known incorrect sRGB profile" is ignored, while "Premature end of JPEG file" matches nothing
    // and counts as damage. Each word added here lets through any warning that contains it, so
    // keep the words specific.
    static const QStringList words{"iCCP", "sRGB", "cHRM",    "gAMA",          "pHYs",         "tEXt",
                                   "zTXt", "iTXt", "profile", "Unknown field", "unknown field"};
    return std::any_of(words.begin(), words.end(), [&](const QString& word) { return warning.contains(word); });
}

// Collects the current thread's decoder warnings for as long as the object lives. Use one at a
// time per thread and keep it on the decoding thread: the destructor sets the pointer to null, it
// does not restore an earlier listener.
class DecoderWarnings
{
public:
    DecoderWarnings()
    {
        static std::once_flag installed;
        // The handler is installed once and stays. Installing it again would make it its own
        // previous handler, and a message passed on would then recurse without end.
        std::call_once(installed, [] { g_previousHandler = qInstallMessageHandler(keepDecoderWarnings); });
        t_decoderWarnings = &m_warnings;
    }
    ~DecoderWarnings() { t_decoderWarnings = nullptr; }
    // The thread's pointer refers to this object's own list, so a copy would not be the one
    // receiving messages.
    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;

    QStringList serious() const
    {
        QStringList kept;
        for (const QString& warning : m_warnings)
            if (!harmless(warning))
                kept.append(warning);
        return kept;
    }

private:
    QStringList m_warnings;
};

/// The engine's checks on the raw file, with their Polish reason as the scan's error.
void checkWhole(const QByteArray& bytes)
{
    try {
        ovrin::checkScanFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    } catch (const ovrin::ScanImageRejectedException& error) {
        // Translated here so that both users, toPng and the PNG branch of call(), reject a file
        // with the same error type.
        throw ScanFileRejectedError(QString::fromStdString(error.message()));
    }
}

} // namespace

// Runs in a fixed order: the engine's checks, the decoder's limit, decoding while listening for
// warnings, then the grey PNG. A decoded image alone is not enough: one serious warning rejects
// the file, because Qt can return a picture whose missing part was filled in.
QByteArray NormalizeScanToPng::toPng(const QByteArray& bytes, FileExtensionType type)
{
    if (type == FileExtensionType::pdf)
        throw UnexpectedError(QStringLiteral("PDF normalization not implemented"));
    // Size, format and wholeness first: the same rule the engine's worker applies.
    checkWhole(bytes);
    // The pixel limit above is the engine's; Qt's own default (128 MB decoded) would refuse a
    // 600-dpi colour page long before it. Decoded as 32-bit pixels at most.
    constexpr int kDecodedMiB = int(ovrin::kMaxScanPixels * 4 / (1024 * 1024)) + 1;
    // The limit is global to QImageReader and only ever raised here. The division that gives
    // kDecodedMiB rounds down, so the extra 1 keeps an image of exactly the permitted pixel count
    // under the limit.
    if (QImageReader::allocationLimit() < kDecodedMiB)
        QImageReader::setAllocationLimit(kDecodedMiB);
    QImage image;
    QStringList warnings;
    {
        const DecoderWarnings listening;
        // A file typed as BMP is first decoded with that format named. If this gives nothing, the
        // block below tries again and lets the content decide, as it does for the other types.
        if (type == FileExtensionType::bmp)
            image.loadFromData(bytes, "BMP");
        if (image.isNull()) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer); // the format from the content
            // Only the first page would be read: refuse rather than lose the others.
            if (reader.imageCount() > 1)
                throw ScanFileRejectedError(
                    QStringLiteral("Plik ma kilka stron — zapisz każdą stronę jako osobny plik albo zaimportuj je "
                                   "jako PDF"));
            image = reader.read();
            // UnknownError is the reader's default and says nothing specific. Leaving it out of
            // the warnings lets such a file reach the "cannot be read as an image" error below
            // instead of the "damaged" one.
            if (image.isNull() && reader.error() != QImageReader::UnknownError)
                warnings.append(reader.errorString());
        }
        // Must stay inside this block, since the collected list disappears with the listener at
        // the closing brace.
        warnings += listening.serious();
    }
    if (!warnings.isEmpty())
        throw ScanFileRejectedError(QStringLiteral("Plik skanu jest uszkodzony albo niekompletny — nie da się go "
                                                   "odczytać w całości"),
                                    warnings.join(QLatin1Char('\n')));
    if (image.isNull())
        throw ScanFileRejectedError(QStringLiteral("Pliku nie da się odczytać jako obrazu"),
                                    QStringLiteral("Cannot decode image"));
    // The engine reads the page in grey; a grey PNG is a third of a colour one, so a 600-dpi page
    // stays within the engine's file limit.
    image = std::move(image).convertToFormat(QImage::Format_Grayscale8);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

QCoro::Task<Result<PngRef>> NormalizeScanToPng::call(FileRefPtr file)
{
    // The coroutine gets its own copy of the repository pointer and does not capture this, so the
    // stored work does not reach back into the object after a suspension.
    const auto files = m_files;
    auto normalising = [files, file]() -> QCoro::Task<PngRef> {
        auto reading = file->data();
        QByteArray bytes = co_await reading;
        // A PNG is only checked and its bytes are stored unchanged, so it keeps its colours. Other
        // types go through toPng, which makes the same check itself, on a worker because decoding
        // a large page is slow.
        if (file->type() == FileExtensionType::png) {
            checkWhole(bytes);
        } else {
            auto converting = async::runOnWorker([bytes, type = file->type()] { return toPng(bytes, type); });
            bytes = co_await converting;
        }
        auto storing = getOrThrow(files->create(bytes, FileExtensionType::png));
        const FileRefPtr stored = co_await storing;
        co_return PngRef::fromFileRef(stored);
    };
    auto guarded = guard(std::move(normalising), QStringLiteral("scanner/normalizeScanToPng"));
    co_return co_await guarded;
}

// ---- PdfFileOperationsImpl

PdfFileOperationsImpl::PdfFileOperationsImpl(std::shared_ptr<tempfiles::FileRefRepository> files,
                                             host::PluginRegistry& registry)
    : m_files(std::move(files))
    , m_registry(registry)
{
}

QCoro::Task<Result<QList<FileRefPtr>>> PdfFileOperationsImpl::convertPdfToPngs(PdfRef pdf)
{
    // An exception thrown inside convert is held in its task and surfaces when the task is
    // awaited, which is how guard gets to see it.
    auto converting = convert(std::move(pdf));
    auto guarded = guard(std::move(converting), QStringLiteral("scanner/convertPdfToPngs"));
    co_return co_await guarded;
}

namespace {

/// An open PDF document shared by its pages; closed when the last page has been cleaned up.
struct PdfDocumentLease
{
    PdfDocumentLease(host::PluginRegistry& registry, PdfRasterizer::Document opened)
        : rasterizer(registry)
        , document(opened)
        , openPages(opened.pageCount)
    {
    }
    PdfRasterizer rasterizer;
    PdfRasterizer::Document document;
    // Counts pages not yet cleaned up. It starts at the page count, so exactly that many
    // PdfPageFile objects must be made for it to reach zero.
    int openPages = 0;
};

/// One page of a PDF, rendered only when the pipeline reads it: a long PDF is read page by page as
/// the pipeline's two places come free, with results from the first page on and memory for two
/// pages at a time, and a page too large to render fails on its own card.
class PdfPageFile : public tempfiles::FileRef
{
public:
    PdfPageFile(std::shared_ptr<PdfDocumentLease> lease, QString pdfPath, int page)
        : m_lease(std::move(lease))
        , m_path(pdfPath + QStringLiteral("#") + QString::number(page))
        , m_page(page)
    {
    }
    QString path() const override { return m_path; }
    FileExtensionType type() const override { return FileExtensionType::png; }

    QCoro::Task<QByteArray> data() const override
    {
        // The lease is copied into the coroutine so that the rasteriser and document stay alive
        // through both awaits, even if the page object goes away meanwhile.
        const auto lease = m_lease;
        const int page = m_page;
        auto sizing = lease->rasterizer.pageSize(lease->document.id, page);
        const QSizeF points = co_await sizing;
        // Twice the size in points is 144 dpi; the size is checked before a single pixel is drawn.
        const double width = std::round(points.width() * 2), height = std::round(points.height() * 2);
        // Written as a negated test so that a NaN size is refused too. An A4 page of 595 × 842 pt
        // becomes 1190 × 1684, about 2 million pixels. The product is taken in double, so huge
        // sizes cannot overflow an int before the comparison.
        if (!(width >= 1 && height >= 1) || width * height > double(ovrin::kMaxScanPixels))
            throw ScanFileRejectedError(
                QStringLiteral("Strona %1 pliku PDF jest za duża do odczytu (%2 × %3 pt; najwięcej %4 megapikseli "
                               "po renderowaniu)")
                    .arg(page)
                    .arg(qRound(points.width()))
                    .arg(qRound(points.height()))
                    .arg(ovrin::kMaxScanPixels / 1'000'000));
        auto rendering = lease->rasterizer.renderPage(lease->document.id, page, int(width), int(height));
        const auto png = co_await rendering;
        if (!png)
            throw UnexpectedError(QStringLiteral("Failed to render page %1").arg(page));
        co_return *png;
    }

    QCoro::Task<> cleanUp() const override
    {
        // A second clean-up of the same page must not count again, or the document would close
        // while other pages still need it.
        if (std::exchange(m_cleaned, true))
            co_return;
        const auto lease = m_lease;
        // With three pages the count goes 3, 2, 1, 0 and only the third clean-up closes the
        // document. The count drops before the await, so two pages cannot both see zero.
        if (--lease->openPages == 0) {
            auto closing = lease->rasterizer.close(lease->document.id);
            co_await closing;
        }
    }

private:
    std::shared_ptr<PdfDocumentLease> m_lease;
    QString m_path;
    int m_page;
    mutable bool m_cleaned = false;
};

} // namespace

QCoro::Task<QList<FileRefPtr>> PdfFileOperationsImpl::convert(PdfRef pdf)
{
    PdfRasterizer rasterizer(m_registry);
    auto opening = rasterizer.openFile(pdf.fileRef->path());
    const auto document = co_await opening;
    // With no pages there would be no cleanUp() to close the document, so it is closed here and
    // the result is an empty list.
    if (document.pageCount <= 0) {
        auto closing = rasterizer.close(document.id);
        co_await closing;
        co_return QList<FileRefPtr>();
    }
    // The pages are rendered when they are read; the document stays open until every page is cleaned up.
    const auto lease = std::make_shared<PdfDocumentLease>(m_registry, document);
    QList<FileRefPtr> pages;
    // Pages are numbered from 1, both for the plugin and in the path: a three-page file gives
    // paths ending in "#1", "#2" and "#3".
    for (int page = 1; page <= document.pageCount; ++page)
        pages.append(std::make_shared<PdfPageFile>(lease, pdf.fileRef->path(), page));
    co_return pages;
}

// ---- DesktopScanFilePicker

DesktopScanFilePicker::DesktopScanFilePicker(std::shared_ptr<tempfiles::FileRefRepository> files)
    : m_files(std::move(files))
{
}

QCoro::Task<QList<FileRefPtr>> DesktopScanFilePicker::copyAll(std::shared_ptr<tempfiles::FileRefRepository> files,
                                                              QStringList paths)
{
    // A file that cannot be copied (an empty one, say) becomes a card with its reason; the others go on.
    QList<FileRefPtr> copies;
    // Gives one entry per path, in the same order, whether the copy worked or not.
    for (const auto& path : paths) {
        auto copying = files->createFromPath(path);
        const auto copied = co_await copying;
        if (copied) {
            copies.append(copied.value());
            continue;
        }
        // QFileInfo reports size 0 for a missing file as well, so existence is tested to keep
        // "empty" apart from "could not be read".
        const bool empty = QFileInfo(path).exists() && QFileInfo(path).size() == 0;
        ScanFileRejectedError reason =
            empty ? ScanFileRejectedError(QStringLiteral("Plik skanu jest pusty"))
                  : ScanFileRejectedError(QStringLiteral("Nie udało się odczytać pliku z dysku"),
                                          copied.error()->technicalMessage());
        copies.append(std::make_shared<RejectedScanFile>(path, FileExtensionType::notSpecific, std::move(reason)));
    }
    co_return copies;
}

QCoro::Task<Result<QList<FileRefPtr>>> DesktopScanFilePicker::pickScanFiles()
{
    const auto files = m_files;
    auto picking = [files]() -> QCoro::Task<QList<FileRefPtr>> {
        QStringList patterns;
        // Both spellings are listed, such as *.png and *.PNG, because name filters can be
        // case-sensitive.
        for (const auto& extension : supportedScanExtensions())
            patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
        const QStringList chosen =
            QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Wybierz pliki ze skanami"), dialogs::startFolder(),
                                          QStringLiteral("Skany (%1)").arg(patterns.join(QLatin1Char(' '))));
        // A cancelled dialog is a successful empty list, not an error, and the remembered folder
        // stays as it was.
        if (chosen.isEmpty())
            co_return QList<FileRefPtr>();
        dialogs::rememberChoice(chosen.first());
        auto copying = copyAll(files, chosen);
        co_return co_await copying;
    };
    auto guarded = guard(std::move(picking), QStringLiteral("scanner/pickScanFiles"));
    co_return co_await guarded;
}

QCoro::Task<Result<QList<FileRefPtr>>> DesktopScanFilePicker::pickScanFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Wybierz folder ze skanami"), dialogs::startFolder());
    if (folder.isEmpty())
        co_return QList<FileRefPtr>();
    dialogs::rememberChoice(folder);
    auto importing = importFolder(folder);
    co_return co_await importing;
}

QCoro::Task<Result<QList<FileRefPtr>>> DesktopScanFilePicker::importFolder(QString folder)
{
    const auto files = m_files;
    auto listing = [files, folder]() -> QCoro::Task<QList<FileRefPtr>> {
        const QStringList paths = listScanFolder(folder);
        // Unlike a cancelled dialog, a chosen folder with no supported file is reported as an
        // error.
        if (paths.isEmpty())
            throw EmptyScanFolderError();
        auto copying = copyAll(files, paths);
        co_return co_await copying;
    };
    auto guarded = guard(std::move(listing), QStringLiteral("scanner/pickScanFolder"));
    co_return co_await guarded;
}

// ---- ScannerConnectionImpl

namespace {

// Sends one request to the scanner plugin and waits no longer than limit. A failed reply becomes
// ScannerHelperError for the two helper codes and UnexpectedError for the rest.
QCoro::Task<host::Json> callScanner(host::PluginRegistry& registry, const char* method, host::Json arguments,
                                    std::chrono::milliseconds limit)
{
    auto future = host::callPlugin(registry, host::channels::scanner, method, std::move(arguments));
    // The future is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would vanish with this temporary lambda at the end of the statement.
    auto waiting = [](QFuture<host::MethodReply> pending) -> QCoro::Task<host::MethodReply> {
        co_return co_await pending;
    }(future);
    auto limited = async::withTimeout(std::move(waiting), limit);
    const host::MethodReply reply = co_await limited;
    if (!reply.isSuccess()) {
        const QString reason = QString::fromStdString(reply.errorCode + ": " + reply.errorMessage);
        if (reply.errorCode == "scanner-helper" || reply.errorCode == "scanner-helper-missing")
            throw ScannerHelperError(reason, reply.errorCode == "scanner-helper-missing");
        throw UnexpectedError(reason);
    }
    co_return host::Json(reply.value);
}

} // namespace

ScannerConnectionImpl::ScannerConnectionImpl(std::shared_ptr<tempfiles::FileRefRepository> files,
                                             host::PluginRegistry& registry)
    : m_files(std::move(files))
    , m_registry(registry)
{
}

QCoro::Task<Result<QList<Scanner>>> ScannerConnectionImpl::fetchScanners()
{
    auto* registry = &m_registry;
    auto listing = [registry]() -> QCoro::Task<QList<Scanner>> {
        auto asking = callScanner(*registry, "getDataSources", host::Json::object(), std::chrono::seconds(30));
        const host::Json names = co_await asking;
        QList<Scanner> scanners;
        // The plugin supplies only names, so the name serves as both the id and the label.
        for (const auto& name : names)
            scanners.append({QString::fromStdString(name.get<std::string>()),
                             QString::fromStdString(name.get<std::string>())});
        co_return scanners;
    };
    auto guarded = guard(std::move(listing), QStringLiteral("scanner/fetchScanners"));
    co_return co_await guarded;
}

QCoro::Task<Result<QList<FileRefPtr>>> ScannerConnectionImpl::startScanning(Scanner scanner)
{
    // The plugin is told which source to use by its position, so the list is fetched anew and the
    // id looked up in it. A source found third is sent as index 2; one no longer listed gives
    // ScannerUnavailableError before any scan starts.
    auto fetching = fetchScanners();
    const auto scanners = co_await fetching;
    if (!scanners)
        co_return Err(scanners.error());
    const auto found =
        std::find_if(scanners->begin(), scanners->end(), [&](const Scanner& s) { return s.id == scanner.id; });
    if (found == scanners->end())
        co_return Err(std::make_shared<ScannerUnavailableError>(scanner.name));
    const int index = int(found - scanners->begin());
    auto* registry = &m_registry;
    const auto files = m_files;
    auto scanning = [registry, files, index]() -> QCoro::Task<QList<FileRefPtr>> {
        // The scan gets 300 seconds against 30 for listing, as it has to cover the whole scan and
        // not just a query.
        auto asking = callScanner(*registry, "scanDocument", host::Json{{"index", index}}, std::chrono::seconds(300));
        const host::Json paths = co_await asking;
        std::vector<QCoro::Task<FileRefPtr>> copies;
        for (const auto& path : paths)
            copies.push_back(getOrThrow(files->createFromPath(QString::fromStdString(path.get<std::string>()))));
        auto all = async::whenAll(std::move(copies));
        std::vector<FileRefPtr> copied;
        // The failure is held back so that the removal below runs first. The originals may only go
        // after the await, because the copies are read from them.
        std::exception_ptr failure;
        try {
            copied = co_await all;
        } catch (...) {
            failure = std::current_exception();
        }
        // The plugin's folder holds personal data: its files go once copied, whatever the outcome.
        for (const auto& path : paths)
            QFile::remove(QString::fromStdString(path.get<std::string>()));
        // Rethrown inside the coroutine so that guard turns it into the Err the caller receives.
        if (failure)
            std::rethrow_exception(failure);
        co_return QList<FileRefPtr>(copied.begin(), copied.end());
    };
    auto guarded = guard(std::move(scanning), QStringLiteral("scanner/startScanning"));
    co_return co_await guarded;
}

} // namespace veskar::scanning
