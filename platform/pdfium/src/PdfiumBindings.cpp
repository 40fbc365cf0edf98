/*
 * Opens the library after checking its path, then forwards each call to a C function that is
 * looked up on first use and kept in a slot. Results pass through unchanged, so callers must check
 * for 0 or null themselves; a missing function is what throws. Saved bytes take another route: a
 * PdfiumOutputScope points this thread's output at a buffer, and the save callback appends there,
 * so the scope must be alive on the saving thread during the save.
 */
#include "veskar/pdfium/PdfiumBindings.h"

#include <QFileInfo>

namespace veskar::pdfium {

namespace {

// Not owned, and null outside a PdfiumOutputScope. Each thread has its own, so saves on different
// threads do not mix their output.
thread_local std::vector<std::uint8_t>* t_output = nullptr;

} // namespace

PdfiumBindings::PdfiumBindings(const QString& absolutePath)
{
    const QFileInfo file(absolutePath);
    // Checked first, because exists() would resolve a relative path against the current directory.
    if (!file.isAbsolute())
        throw PdfiumLoadError("PDFium library path is not absolute: " + absolutePath.toStdString());
    if (!file.exists())
        throw PdfiumLoadError("PDFium library not found: " + absolutePath.toStdString());
    // Anyone able to replace the file could run code inside the program.
    if (file.permissions().testFlag(QFileDevice::WriteOther))
        throw PdfiumLoadError("PDFium library is writable by every user: " + absolutePath.toStdString());
    m_library.setFileName(file.absoluteFilePath());
    // Must be set before load(), since a later hint has no effect. The library stays mapped, so
    // resolved function pointers stay valid.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_library.load())
        throw PdfiumLoadError("Cannot load PDFium library: " + m_library.errorString().toStdString());
}

// Fills the slot on the first call and reuses it afterwards. A failed lookup leaves the slot null,
// so the next call looks again and throws again. Slots are written without a lock, which fits a
// binding that stays on one thread.
template<typename Fn>
Fn PdfiumBindings::resolve(Fn& slot, const char* name)
{
    if (!slot) {
        // The cast accepts any signature, so the slot's declared type must match the exported
        // function exactly.
        slot = reinterpret_cast<Fn>(m_library.resolve(name));
        if (!slot)
            throw PdfiumLoadError(std::string("PDFium function missing: ") + name);
    }
    return slot;
}

void PdfiumBindings::init()
{
    resolve(m_init, "FPDF_InitLibrary")();
}
void PdfiumBindings::destroy()
{
    resolve(m_destroy, "FPDF_DestroyLibrary")();
}

// The bytes are not copied here, and the library reads them in place: keep them unchanged until
// closeDocument.
FPDF_DOCUMENT PdfiumBindings::loadDocument(const std::uint8_t* data, std::size_t size, const char* password)
{
    return resolve(m_loadDocument, "FPDF_LoadMemDocument64")(data, size, password);
}

void PdfiumBindings::closeDocument(FPDF_DOCUMENT document)
{
    resolve(m_closeDocument, "FPDF_CloseDocument")(document);
}
std::int32_t PdfiumBindings::pageCount(FPDF_DOCUMENT document)
{
    return resolve(m_pageCount, "FPDF_GetPageCount")(document);
}

FPDF_PAGE PdfiumBindings::loadPage(FPDF_DOCUMENT document, std::int32_t index)
{
    return resolve(m_loadPage, "FPDF_LoadPage")(document, index);
}

void PdfiumBindings::closePage(FPDF_PAGE page)
{
    resolve(m_closePage, "FPDF_ClosePage")(page);
}
double PdfiumBindings::pageWidth(FPDF_PAGE page)
{
    return resolve(m_pageWidth, "FPDF_GetPageWidth")(page);
}
double PdfiumBindings::pageHeight(FPDF_PAGE page)
{
    return resolve(m_pageHeight, "FPDF_GetPageHeight")(page);
}
std::int32_t PdfiumBindings::rotation(FPDF_PAGE page)
{
    return resolve(m_rotation, "FPDFPage_GetRotation")(page);
}

// The record's order is left, top, right, bottom, while mediaBox and cropBox take left, bottom,
// right, top.
std::int32_t PdfiumBindings::boundingBox(FPDF_PAGE page, PdfiumRect* rect)
{
    return resolve(m_boundingBox, "FPDF_GetPageBoundingBox")(page, rect);
}

std::int32_t PdfiumBindings::mediaBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top)
{
    return resolve(m_mediaBox, "FPDFPage_GetMediaBox")(page, left, bottom, right, top);
}

std::int32_t PdfiumBindings::cropBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top)
{
    return resolve(m_cropBox, "FPDFPage_GetCropBox")(page, left, bottom, right, top);
}

// The C interface takes floats, so coordinates lose precision beyond about seven digits here.
FPDF_PAGEOBJECT PdfiumBindings::createRect(double x, double y, double width, double height)
{
    return resolve(m_createRect, "FPDFPageObj_CreateNewRect")(static_cast<float>(x), static_cast<float>(y),
                                                              static_cast<float>(width), static_cast<float>(height));
}

FPDF_PAGEOBJECT PdfiumBindings::createPath(double x, double y)
{
    return resolve(m_createPath, "FPDFPageObj_CreateNewPath")(static_cast<float>(x), static_cast<float>(y));
}

std::int32_t PdfiumBindings::moveTo(FPDF_PAGEOBJECT object, double x, double y)
{
    return resolve(m_moveTo, "FPDFPath_MoveTo")(object, static_cast<float>(x), static_cast<float>(y));
}

std::int32_t PdfiumBindings::lineTo(FPDF_PAGEOBJECT object, double x, double y)
{
    return resolve(m_lineTo, "FPDFPath_LineTo")(object, static_cast<float>(x), static_cast<float>(y));
}

std::int32_t PdfiumBindings::closePath(FPDF_PAGEOBJECT object)
{
    return resolve(m_closePath, "FPDFPath_Close")(object);
}

std::int32_t PdfiumBindings::fillColor(FPDF_PAGEOBJECT object, std::uint32_t red, std::uint32_t green,
                                       std::uint32_t blue, std::uint32_t alpha)
{
    return resolve(m_fillColor, "FPDFPageObj_SetFillColor")(object, red, green, blue, alpha);
}

std::int32_t PdfiumBindings::drawMode(FPDF_PAGEOBJECT object, std::int32_t fillMode, std::int32_t stroke)
{
    return resolve(m_drawMode, "FPDFPath_SetDrawMode")(object, fillMode, stroke);
}

// An accepted object belongs to the page from here on and is freed with it; destroyObject is for
// objects that were never inserted.
void PdfiumBindings::insertObject(FPDF_PAGE page, FPDF_PAGEOBJECT object)
{
    resolve(m_insertObject, "FPDFPage_InsertObject")(page, object);
}

void PdfiumBindings::destroyObject(FPDF_PAGEOBJECT object)
{
    resolve(m_destroyObject, "FPDFPageObj_Destroy")(object);
}
std::int32_t PdfiumBindings::objectCount(FPDF_PAGE page)
{
    return resolve(m_objectCount, "FPDFPage_CountObjects")(page);
}

std::int32_t PdfiumBindings::generateContent(FPDF_PAGE page)
{
    return resolve(m_generateContent, "FPDFPage_GenerateContent")(page);
}

std::int32_t PdfiumBindings::save(FPDF_DOCUMENT document, PdfiumFileWrite* fileWrite, std::uint32_t flags)
{
    return resolve(m_save, "FPDF_SaveAsCopy")(document, fileWrite, flags);
}

// Takes no state from the record and finds its buffer through this thread's output pointer. An
// empty block counts as success even with null data.
std::int32_t PdfiumBindings::writeBlock(PdfiumFileWrite*, const std::uint8_t* data, std::uint32_t size) noexcept
{
    if (!t_output || (!data && size > 0))
        return 0;
    // The library calls this through a C function pointer, so running out of memory must become a
    // 0, which makes the save fail.
    try {
        t_output->insert(t_output->end(), data, data + size); // copied now: the caller may reuse its memory
        return 1;
    } catch (...) {
        return 0;
    }
}

// Remembers the outer buffer so that scopes can nest; they must end in reverse order on the thread
// that made them. The buffer is not cleared, so new output follows what it already holds, and it
// must outlive the scope.
PdfiumOutputScope::PdfiumOutputScope(std::vector<std::uint8_t>& buffer)
    : m_previous(t_output)
{
    t_output = &buffer;
}

PdfiumOutputScope::~PdfiumOutputScope()
{
    t_output = m_previous;
}

} // namespace veskar::pdfium
