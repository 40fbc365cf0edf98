/*
 * Stamps one copy's QR codes onto the pages of a template PDF held in memory and returns the
 * result as new bytes. writePdfQrOverlays opens the document, then for each page checks the
 * recorded geometry against the real page, draws a white box with the code on top, and regenerates
 * the page content. Saving comes after the last page, so an error on any page throws and yields no
 * partly stamped file. PDF coordinates grow upwards from the bottom left while stamps are measured
 * from the top left; layoutQrBox does that conversion. Session releases the library and the
 * document on every way out.
 */
#include "features/printing/infrastructure/CopyQrStamping.h"

#include "features/printing/PrintingErrors.h"

#include <veskar/pdfium/PdfiumBindings.h>

#include <qrencode.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace veskar::printing {

namespace {

using pdfium::PdfiumBindings;

constexpr double kPageTolerance = 0.2;     // mm between the recorded and the measured page size
constexpr double kBoxTolerance = 0.001;    // mm the QR box may reach past the page edge
constexpr double kBoundsTolerance = 0.001; // pt between a page box and the page size

// For PDFium calls that answer 0 on failure; the label ends up in the exception text.
void check(int result, const char* label)
{
    if (result == 0)
        throw PdfStampingException(std::string("PDFium: ") + label + " failed");
}

// NaN makes every comparison false, so it would slip through tests of the form "difference >
// tolerance" unless it is caught here first.
bool allFinite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// The box has to start at the origin as well as have the right size. A box shifted by 10 pt fails
// even if its width and height fit, because the layout counts from 0 and from the page height.
bool matchesPage(double left, double bottom, double right, double top, double width, double height)
{
    return allFinite({left, bottom, right, top}) && std::abs(left) <= kBoundsTolerance
           && std::abs(bottom) <= kBoundsTolerance && std::abs(right - width) <= kBoundsTolerance
           && std::abs(top - height) <= kBoundsTolerance;
}

// Runs before anything is drawn on the page. Geometry is tested before the uids, so a stamp wrong
// in both ways reports the geometry error.
void validatePage(PdfiumBindings& lib, FPDF_PAGE page, const PdfQrStamp& stamp)
{
    const double widthPt = lib.pageWidth(page);
    const double heightPt = lib.pageHeight(page);
    const double widthMm = widthPt * 25.4 / 72;
    const double heightMm = heightPt * 25.4 / 72;
    if (!allFinite({widthMm, heightMm, stamp.pageWidthMm, stamp.pageHeightMm, stamp.leftMm, stamp.topMm, stamp.widthMm,
                    stamp.heightMm})
        || widthMm <= 0 || heightMm <= 0)
        throw InvalidQrGeometryError();
    // The tolerance absorbs rounded page sizes: a page 595 pt wide measures 209.90 mm and still
    // passes for a recorded 210 mm.
    if (std::abs(widthMm - stamp.pageWidthMm) > kPageTolerance
        || std::abs(heightMm - stamp.pageHeightMm) > kPageTolerance)
        throw InvalidQrGeometryError();
    // The far edges are held against the measured page, not the recorded one. On that 209.90 mm
    // page a box at 180 mm with a width of 30 mm reaches 210 mm and is rejected.
    if (stamp.leftMm < 0 || stamp.topMm < 0 || stamp.widthMm <= 0 || stamp.heightMm <= 0
        || stamp.leftMm + stamp.widthMm > widthMm + kBoxTolerance
        || stamp.topMm + stamp.heightMm > heightMm + kBoxTolerance)
        throw InvalidQrGeometryError();
    // The layout knows no rotation, so the code would land in the wrong place on a turned page.
    if (lib.rotation(page) != 0)
        throw InvalidQrGeometryError();

    // Zero-filled for each query, freed right after it.
    auto rect = std::make_unique<PdfiumRect>();
    // This query has to succeed, unlike the media and crop box queries below, where an answer of 0
    // just skips the comparison.
    if (lib.boundingBox(page, rect.get()) == 0
        || !matchesPage(rect->left, rect->bottom, rect->right, rect->top, widthPt, heightPt))
        throw InvalidQrGeometryError();
    rect.reset();

    float l = 0, b = 0, r = 0, t = 0;
    if (lib.mediaBox(page, &l, &b, &r, &t) != 0 && !matchesPage(l, b, r, t, widthPt, heightPt))
        throw InvalidQrGeometryError();
    if (lib.cropBox(page, &l, &b, &r, &t) != 0 && !matchesPage(l, b, r, t, widthPt, heightPt))
        throw InvalidQrGeometryError();
    if (stamp.copyUid.isEmpty() || stamp.templateShortUid.isEmpty())
        throw MissingSurveyCopyError();
}

// Takes over the object: after a successful insert it belongs to the page, and a failure on the
// way destroys it here. Callers must not destroy it themselves afterwards.
void insertFilledPath(PdfiumBindings& lib, FPDF_PAGE page, FPDF_PAGEOBJECT object, std::uint32_t grey)
{
    if (!object)
        throw PdfStampingException("Cannot create PDF path");
    try {
        check(lib.fillColor(object, grey, grey, grey, 255), "Set opaque fill");
        check(lib.drawMode(object, 2, 0), "Set winding fill without stroke");
        // The insert call reports no result, so success is read from the object count: 7 before
        // must be 8 after.
        const int before = lib.objectCount(page);
        lib.insertObject(page, object);
        if (lib.objectCount(page) != before + 1)
            throw PdfStampingException("Cannot insert PDF path");
    } catch (...) {
        lib.destroyObject(object);
        throw;
    }
}

struct QrCodeDeleter
{
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

// Encoded from UTF-8 with an explicit byte count. The returned code is freed through QRcode_free
// when its owner goes.
std::unique_ptr<QRcode, QrCodeDeleter> encodeQr(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // One byte-mode segment at level H, the smallest version that holds it, the mask by penalty.
    std::unique_ptr<QRcode, QrCodeDeleter> code(QRcode_encodeData(
        static_cast<int>(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0, QR_ECLEVEL_H));
    if (!code)
        throw PdfStampingException("Cannot encode QR code: " + std::string(std::strerror(errno)));
    return code;
}

void stampPage(PdfiumBindings& lib, FPDF_PAGE page, const PdfQrStamp& stamp)
{
    // Encoding comes first, so a text that cannot be encoded fails before any object has been
    // created.
    const auto code = encodeQr(encodeCopyQrPayload(stamp));
    const int n = code->width;
    const QrBoxLayout box = layoutQrBox(stamp, lib.pageHeight(page), n);
    // The rectangle is given by its lower left corner, hence the top minus the height. It goes in
    // before the code, since later objects are painted over earlier ones.
    insertFilledPath(lib, page, lib.createRect(box.x, box.yTop - box.height, box.width, box.height), 255);

    const double module = box.module;
    const double x0 = box.x0;
    const double y0 = box.y0;
    FPDF_PAGEOBJECT path = lib.createPath(x0, y0);
    if (!path)
        throw PdfStampingException("Cannot create QR path");
    try {
        for (int row = 0; row < n; ++row) {
            const double rowTop = y0 - row * module;
            // Computed from row + 1, not from rowTop, so it is exactly the next row's top and
            // rounding leaves no hairline between rows.
            const double rowBottom = y0 - (row + 1) * module;
            const unsigned char* cells = code->data + static_cast<std::ptrdiff_t>(row) * n;
            // Each run of dark modules becomes one rectangle: cells 1 1 1 0 1 give one from 0 to 3
            // and one from 4 to 5. This keeps the path short and avoids seams inside a run.
            for (int c0 = 0; c0 < n;) {
                // Only the lowest bit tells dark from light; libqrencode keeps other information
                // in the higher bits.
                if (!(cells[c0] & 1)) {
                    ++c0;
                    continue;
                }
                int c1 = c0;
                while (c1 < n && (cells[c1] & 1))
                    ++c1;
                check(lib.moveTo(path, x0 + c0 * module, rowTop), "QR move");
                check(lib.lineTo(path, x0 + c1 * module, rowTop), "QR line");
                check(lib.lineTo(path, x0 + c1 * module, rowBottom), "QR line");
                check(lib.lineTo(path, x0 + c0 * module, rowBottom), "QR line");
                check(lib.closePath(path), "QR close");
                c0 = c1;
            }
        }
    } catch (...) {
        lib.destroyObject(path);
        throw;
    }
    // Stands outside the try block because insertFilledPath destroys the path on failure; inside,
    // it would be destroyed twice.
    insertFilledPath(lib, page, path, 0);
}

// Closes what a request opened, in the documented order, on every way out.
struct Session
{
    PdfiumBindings& lib;
    FPDF_DOCUMENT document = nullptr;
    std::unique_ptr<std::uint8_t[]> input; // must outlive the document that reads it

    // Pages must be closed by now. The document goes before its input buffer, and the library
    // last. Exceptions are swallowed because this may run while another one is unwinding, which
    // would end the program.
    ~Session()
    {
        try {
            if (document)
                lib.closeDocument(document);
            input.reset();
            lib.destroy();
        } catch (...) {
        }
    }
};

QByteArray save(PdfiumBindings& lib, FPDF_DOCUMENT document)
{
    auto record = std::make_unique<PdfiumFileWrite>();
    record->version = 1;
    record->writeBlock = &PdfiumBindings::writeBlock;
    std::vector<std::uint8_t> output;
    int saved = 0;
    {
        pdfium::PdfiumOutputScope scope(output);
        saved = lib.save(document, record.get(), kPdfiumNoIncremental);
    }
    check(saved, "Save PDF copy");
    // Copies the bytes, so the result does not depend on the local buffer.
    return QByteArray(reinterpret_cast<const char*>(output.data()), static_cast<qsizetype>(output.size()));
}

} // namespace

// Centres the largest square that fits the box and keeps a quiet zone of 4 modules on each side,
// hence modules + 8. For a box of 82 by 102 pt and 33 modules the side is 82 and a module 2 pt;
// the code starts 8 pt from the left and 10 + 8 = 18 pt below the top, and spans 66 pt.
QrBoxLayout layoutQrBox(const PdfQrStamp& stamp, double pageHeightPt, int modules)
{
    QrBoxLayout box;
    box.x = stamp.leftMm * kPointsPerMm;
    box.width = stamp.widthMm * kPointsPerMm;
    box.height = stamp.heightMm * kPointsPerMm;
    box.yTop = pageHeightPt - stamp.topMm * kPointsPerMm;
    box.side = std::min(box.width, box.height);
    box.module = box.side / (modules + 8);
    box.x0 = box.x + (box.width - box.side) / 2 + 4 * box.module;
    box.y0 = box.yTop - (box.height - box.side) / 2 - 4 * box.module;
    return box;
}

QByteArray writePdfQrOverlays(const QString& libraryPath, const QByteArray& pdf, const QList<PdfQrStamp>& stamps)
{
    PdfiumBindings lib(libraryPath);
    lib.init();
    // Created after init, so the library is shut down only once it has been started; from here on
    // a throw cleans up by itself.
    Session session{lib, nullptr, nullptr};
    session.input = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(pdf.size()));
    std::memcpy(session.input.get(), pdf.constData(), static_cast<std::size_t>(pdf.size()));
    session.document = lib.loadDocument(session.input.get(), static_cast<std::size_t>(pdf.size()), nullptr);
    if (!session.document)
        throw PdfStampingException("Cannot open template PDF");
    // Every page needs exactly one stamp, in page order; the loop checks the order through
    // pageIndex.
    if (stamps.isEmpty() || stamps.size() != lib.pageCount(session.document))
        throw InvalidQrGeometryError();

    for (qsizetype i = 0; i < stamps.size(); ++i) {
        const PdfQrStamp& stamp = stamps[i];
        if (stamp.pageIndex != i)
            throw InvalidQrGeometryError();
        FPDF_PAGE page = lib.loadPage(session.document, static_cast<std::int32_t>(i));
        if (!page)
            throw PdfStampingException("Cannot open PDF page " + std::to_string(i));
        try {
            validatePage(lib, page, stamp);
            stampPage(lib, page, stamp);
            // Writes the inserted objects into the page's content; without it the saved file would
            // lack them. It has to happen before the page is closed.
            check(lib.generateContent(page), "Generate page content");
        } catch (...) {
            lib.closePage(page);
            throw;
        }
        lib.closePage(page);
    }
    return save(lib, session.document);
}

} // namespace veskar::printing
