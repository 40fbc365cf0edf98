#pragma once

// Where scanned pages come from: the scanner plugin, picked files and folders, PDF pages; and the
// conversion of every page to PNG.

#include "features/scanning/domain/ScanningPorts.h"

#include "shared/tempfiles/domain/FileRefRepository.h"

#include "veskar/PluginChannel.h"

#include <QStringList>

#include <memory>

namespace veskar::scanning {

/// Extensions the file picker and the folder import accept, lower case without the dot.
const QStringList& supportedScanExtensions();

/// The folder's direct regular files (links not followed) with a supported extension, sorted by their
/// lower-cased path.
QStringList listScanFolder(const QString& folder);

/// Converts any supported image to PNG off the UI thread; a PNG is copied byte for byte.
class NormalizeScanToPng
{
public:
    explicit NormalizeScanToPng(std::shared_ptr<tempfiles::FileRefRepository> files);
    /// Under guard "scanner/normalizeScanToPng".
    QCoro::Task<Result<PngRef>> call(FileRefPtr file);

    /// The conversion itself; throws std::runtime_error with the reason.
    static QByteArray toPng(const QByteArray& bytes, tempfiles::FileExtensionType type);

private:
    std::shared_ptr<tempfiles::FileRefRepository> m_files;
};

class PdfFileOperationsImpl : public PdfFileOperations
{
public:
    PdfFileOperationsImpl(std::shared_ptr<tempfiles::FileRefRepository> files, host::PluginRegistry& registry);
    /// Pages at twice their size in points (144 pixels per inch) on white, under "scanner/convertPdfToPngs".
    QCoro::Task<Result<QList<FileRefPtr>>> convertPdfToPngs(PdfRef pdf) override;

private:
    QCoro::Task<QList<FileRefPtr>> convert(PdfRef pdf);
    std::shared_ptr<tempfiles::FileRefRepository> m_files;
    host::PluginRegistry& m_registry;
};

class DesktopScanFilePicker : public ScanFilePicker
{
public:
    explicit DesktopScanFilePicker(std::shared_ptr<tempfiles::FileRefRepository> files);
    QCoro::Task<Result<QList<FileRefPtr>>> pickScanFiles() override;
    QCoro::Task<Result<QList<FileRefPtr>>> pickScanFolder() override;

    /// The folder step without its dialog.
    QCoro::Task<Result<QList<FileRefPtr>>> importFolder(QString folder);
    /// Copies paths one after another; on a failure the copies made so far are removed.
    static QCoro::Task<QList<FileRefPtr>> copyAll(std::shared_ptr<tempfiles::FileRefRepository> files,
                                                  QStringList paths);

private:
    std::shared_ptr<tempfiles::FileRefRepository> m_files;
};

/// The scanner plugin ("veskar/scanner"): data sources and one scan of the chosen one.
class ScannerConnectionImpl : public ScannerConnection
{
public:
    ScannerConnectionImpl(std::shared_ptr<tempfiles::FileRefRepository> files, host::PluginRegistry& registry);
    QCoro::Task<Result<QList<Scanner>>> fetchScanners() override;
    QCoro::Task<Result<QList<FileRefPtr>>> startScanning(Scanner scanner) override;

private:
    std::shared_ptr<tempfiles::FileRefRepository> m_files;
    host::PluginRegistry& m_registry;
};

} // namespace veskar::scanning
