#include "features/scanning/infrastructure/ScanSources.h"

#include "features/scanning/ScannerErrors.h"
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

#include <algorithm>

namespace veskar::scanning {

using tempfiles::FileExtensionType;

const QStringList& supportedScanExtensions()
{
    static const QStringList extensions{"png", "jpg", "jpeg", "bmp", "tif", "tiff", "pdf"};
    return extensions;
}

QStringList listScanFolder(const QString& folder)
{
    QStringList paths;
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const auto& entry : entries)
        if (supportedScanExtensions().contains(entry.suffix().toLower()))
            paths.append(entry.absoluteFilePath());
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return paths;
}

// ---- NormalizeScanToPng

NormalizeScanToPng::NormalizeScanToPng(std::shared_ptr<tempfiles::FileRefRepository> files)
    : m_files(std::move(files))
{
}

QByteArray NormalizeScanToPng::toPng(const QByteArray& bytes, FileExtensionType type)
{
    if (type == FileExtensionType::pdf)
        throw UnexpectedError(QStringLiteral("PDF normalization not implemented"));
    QImage image;
    if (type == FileExtensionType::bmp)
        image.loadFromData(bytes, "BMP");
    if (image.isNull()) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer); // the format from the content
        // Only the first page would be read: refuse rather than lose the others.
        if (reader.imageCount() > 1)
            throw UnexpectedError(
                QStringLiteral("Multi-page image files are not supported; save each page as its own file"));
        image = reader.read();
    }
    if (image.isNull())
        throw UnexpectedError(QStringLiteral("Cannot decode image"));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

QCoro::Task<Result<PngRef>> NormalizeScanToPng::call(FileRefPtr file)
{
    const auto files = m_files;
    auto normalising = [files, file]() -> QCoro::Task<PngRef> {
        auto reading = file->data();
        QByteArray bytes = co_await reading;
        if (file->type() != FileExtensionType::png) {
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
    auto converting = convert(std::move(pdf));
    auto guarded = guard(std::move(converting), QStringLiteral("scanner/convertPdfToPngs"));
    co_return co_await guarded;
}

QCoro::Task<QList<FileRefPtr>> PdfFileOperationsImpl::convert(PdfRef pdf)
{
    const auto files = m_files;
    PdfRasterizer rasterizer(m_registry);
    auto opening = rasterizer.openFile(pdf.fileRef->path());
    const auto document = co_await opening;
    QList<FileRefPtr> pages;
    std::exception_ptr failure;
    try {
        for (int page = 1; page <= document.pageCount; ++page) {
            auto sizing = rasterizer.pageSize(document.id, page);
            const QSizeF points = co_await sizing;
            auto rendering = rasterizer.renderPage(document.id, page, int(std::lround(points.width() * 2)),
                                                   int(std::lround(points.height() * 2)));
            const auto png = co_await rendering;
            if (!png)
                throw UnexpectedError(QStringLiteral("Failed to render page %1").arg(page));
            auto storing = getOrThrow(files->create(*png, FileExtensionType::png));
            pages.append(co_await storing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    auto closing = rasterizer.close(document.id);
    co_await closing;
    if (failure) {
        for (const auto& made : pages) {
            auto cleaning = made->cleanUp();
            co_await cleaning;
        }
        std::rethrow_exception(failure);
    }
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
    QList<FileRefPtr> copies;
    std::exception_ptr failure;
    try {
        for (const auto& path : paths) {
            auto copying = getOrThrow(files->createFromPath(path));
            copies.append(co_await copying);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        for (const auto& copy : copies) {
            auto cleaning = copy->cleanUp();
            co_await cleaning;
        }
        std::rethrow_exception(failure);
    }
    co_return copies;
}

QCoro::Task<Result<QList<FileRefPtr>>> DesktopScanFilePicker::pickScanFiles()
{
    const auto files = m_files;
    auto picking = [files]() -> QCoro::Task<QList<FileRefPtr>> {
        QStringList patterns;
        for (const auto& extension : supportedScanExtensions())
            patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
        const QStringList chosen =
            QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Wybierz pliki ze skanami"), dialogs::startFolder(),
                                          QStringLiteral("Skany (%1)").arg(patterns.join(QLatin1Char(' '))));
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

QCoro::Task<host::Json> callScanner(host::PluginRegistry& registry, const char* method, host::Json arguments,
                                    std::chrono::milliseconds limit)
{
    auto future = host::callPlugin(registry, host::channels::scanner, method, std::move(arguments));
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
        auto asking = callScanner(*registry, "scanDocument", host::Json{{"index", index}}, std::chrono::seconds(300));
        const host::Json paths = co_await asking;
        std::vector<QCoro::Task<FileRefPtr>> copies;
        for (const auto& path : paths)
            copies.push_back(getOrThrow(files->createFromPath(QString::fromStdString(path.get<std::string>()))));
        auto all = async::whenAll(std::move(copies));
        std::vector<FileRefPtr> copied;
        std::exception_ptr failure;
        try {
            copied = co_await all;
        } catch (...) {
            failure = std::current_exception();
        }
        // The plugin's folder holds personal data: its files go once copied, whatever the outcome.
        for (const auto& path : paths)
            QFile::remove(QString::fromStdString(path.get<std::string>()));
        if (failure)
            std::rethrow_exception(failure);
        co_return QList<FileRefPtr>(copied.begin(), copied.end());
    };
    auto guarded = guard(std::move(scanning), QStringLiteral("scanner/startScanning"));
    co_return co_await guarded;
}

} // namespace veskar::scanning
