#pragma once

#include "features/printing/domain/PdfQrStamp.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace veskar::printing {

/// A failure of the stamping library reported through a result ("PDFium: QR move failed").
class PdfStampingException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Where the white box and the code go on one page, in PDF points (origin bottom-left).
struct QrBoxLayout
{
    double x = 0, yTop = 0, width = 0, height = 0; ///< the white box
    double side = 0;                               ///< the code with its quiet zone of 4 modules
    double module = 0;
    double x0 = 0, y0 = 0; ///< top-left corner of the first module
};

/// The box of `stamp` on a page `pageHeightPt` high for a code of `modules` per side.
QrBoxLayout layoutQrBox(const PdfQrStamp& stamp, double pageHeightPt, int modules);

/// Stamps every page of `pdf` with its copy QR code over the page's placement and returns the copy as a
/// complete PDF. Throws InvalidQrGeometryError or MissingSurveyCopyError for input that does not fit the
/// PDF, PdfStampingException or pdfium::PdfiumLoadError otherwise. Runs wholly on the calling thread.
QByteArray writePdfQrOverlays(const QString& libraryPath, const QByteArray& pdf, const QList<PdfQrStamp>& stamps);

} // namespace veskar::printing
