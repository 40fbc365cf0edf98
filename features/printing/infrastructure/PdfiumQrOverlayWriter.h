#pragma once

#include "features/printing/application/PrintingPorts.h"

#include <memory>

namespace veskar::printing {

class PdfQrOverlayWorker;

/// Stamps each copy on a fresh thread through the shared serial runner.
class PdfiumQrOverlayWriter : public PdfQrOverlayWriter
{
public:
    /// `libraryPath` is the absolute path of libveskar_qr_pdfium.so.
    explicit PdfiumQrOverlayWriter(QString libraryPath, std::shared_ptr<PdfQrOverlayWorker> runner = {});

    QCoro::Task<Result<QByteArray>> write(QByteArray pdf, QList<PdfQrStamp> stamps) override;

    /// The stamping library beside the running program.
    static QString defaultLibraryPath();

private:
    QString m_libraryPath;
    std::shared_ptr<PdfQrOverlayWorker> m_runner;
};

} // namespace veskar::printing
