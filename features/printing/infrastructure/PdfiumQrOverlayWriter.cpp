#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"

#include "core/Guard.h"
#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/CopyQrStamping.h"
#include "features/printing/infrastructure/PdfQrOverlayWorker.h"

#include <QCoreApplication>

namespace veskar::printing {

PdfiumQrOverlayWriter::PdfiumQrOverlayWriter(QString libraryPath, std::shared_ptr<PdfQrOverlayWorker> runner)
    : m_libraryPath(std::move(libraryPath))
    , m_runner(runner ? std::move(runner) : PdfQrOverlayWorker::shared())
{
}

QString PdfiumQrOverlayWriter::defaultLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libveskar_qr_pdfium.so");
}

QCoro::Task<Result<QByteArray>> PdfiumQrOverlayWriter::write(QByteArray pdf, QList<PdfQrStamp> stamps)
{
    auto runner = m_runner;
    const QString path = m_libraryPath;
    GuardOptions options;
    // Everything that is not one of ours (a library that will not load, a PDFium step) is a failed overlay.
    options.mapError = [](const std::exception_ptr& error, const StackTrace& stackTrace) -> AppErrorPtr {
        return std::make_shared<QrOverlayFailedError>(error, stackTrace);
    };
    return guard(
        [runner, path, pdf, stamps]() -> QCoro::Task<QByteArray> {
            auto run = runner->run([path, pdf, stamps]() {
                // Each job gets its own copies: the thread never sees the caller's buffers.
                return runOnOwnThread([path = QString(path.data(), path.size()),
                                       pdf = QByteArray(pdf.constData(), pdf.size()),
                                       stamps = QList<PdfQrStamp>(stamps.cbegin(), stamps.cend())]() {
                    return writePdfQrOverlays(path, pdf, stamps);
                });
            });
            co_return co_await run;
        },
        QStringLiteral("printing/writeCopyQrOverlay"), std::move(options));
}

} // namespace veskar::printing
