#pragma once

// The stamping library, opened at run time by its absolute path. Each function is looked up by its
// PDFium name at its first use, so a library lacking one function fails only when that one is called.
// A binding belongs to the thread that made it; nothing it returns may leave that thread.

#include "veskar/pdfium/PdfiumAbi.h"

#include <QLibrary>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace veskar::pdfium {

/// The library could not be opened, or lacks a function.
class PdfiumLoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PdfiumBindings
{
public:
    /// Opens the library at `absolutePath`. Refuses a relative path (it would go through the search
    /// path), a missing or unloadable file, and a file any user may overwrite. Never unloaded.
    explicit PdfiumBindings(const QString& absolutePath);
    PdfiumBindings(const PdfiumBindings&) = delete;
    PdfiumBindings& operator=(const PdfiumBindings&) = delete;

    void init();
    void destroy();
    FPDF_DOCUMENT loadDocument(const std::uint8_t* data, std::size_t size, const char* password);
    void closeDocument(FPDF_DOCUMENT document);
    std::int32_t pageCount(FPDF_DOCUMENT document);
    FPDF_PAGE loadPage(FPDF_DOCUMENT document, std::int32_t index);
    void closePage(FPDF_PAGE page);
    double pageWidth(FPDF_PAGE page);
    double pageHeight(FPDF_PAGE page);
    std::int32_t rotation(FPDF_PAGE page);
    std::int32_t boundingBox(FPDF_PAGE page, PdfiumRect* rect);
    std::int32_t mediaBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
    std::int32_t cropBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
    FPDF_PAGEOBJECT createRect(double x, double y, double width, double height);
    FPDF_PAGEOBJECT createPath(double x, double y);
    std::int32_t moveTo(FPDF_PAGEOBJECT object, double x, double y);
    std::int32_t lineTo(FPDF_PAGEOBJECT object, double x, double y);
    std::int32_t closePath(FPDF_PAGEOBJECT object);
    std::int32_t fillColor(FPDF_PAGEOBJECT object, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                           std::uint32_t alpha);
    std::int32_t drawMode(FPDF_PAGEOBJECT object, std::int32_t fillMode, std::int32_t stroke);
    void insertObject(FPDF_PAGE page, FPDF_PAGEOBJECT object);
    void destroyObject(FPDF_PAGEOBJECT object);
    std::int32_t objectCount(FPDF_PAGE page);
    std::int32_t generateContent(FPDF_PAGE page);
    std::int32_t save(FPDF_DOCUMENT document, PdfiumFileWrite* fileWrite, std::uint32_t flags);

    /// The save callback: appends to this thread's output buffer; 0 when there is none.
    static std::int32_t writeBlock(PdfiumFileWrite* self, const std::uint8_t* data, std::uint32_t size) noexcept;

private:
    template<typename Fn>
    Fn resolve(Fn& slot, const char* name);

    QLibrary m_library;
    void (*m_init)() = nullptr;
    void (*m_destroy)() = nullptr;
    FPDF_DOCUMENT (*m_loadDocument)(const std::uint8_t*, std::size_t, const char*) = nullptr;
    void (*m_closeDocument)(FPDF_DOCUMENT) = nullptr;
    std::int32_t (*m_pageCount)(FPDF_DOCUMENT) = nullptr;
    FPDF_PAGE (*m_loadPage)(FPDF_DOCUMENT, std::int32_t) = nullptr;
    void (*m_closePage)(FPDF_PAGE) = nullptr;
    double (*m_pageWidth)(FPDF_PAGE) = nullptr;
    double (*m_pageHeight)(FPDF_PAGE) = nullptr;
    std::int32_t (*m_rotation)(FPDF_PAGE) = nullptr;
    std::int32_t (*m_boundingBox)(FPDF_PAGE, PdfiumRect*) = nullptr;
    std::int32_t (*m_mediaBox)(FPDF_PAGE, float*, float*, float*, float*) = nullptr;
    std::int32_t (*m_cropBox)(FPDF_PAGE, float*, float*, float*, float*) = nullptr;
    FPDF_PAGEOBJECT (*m_createRect)(float, float, float, float) = nullptr;
    FPDF_PAGEOBJECT (*m_createPath)(float, float) = nullptr;
    std::int32_t (*m_moveTo)(FPDF_PAGEOBJECT, float, float) = nullptr;
    std::int32_t (*m_lineTo)(FPDF_PAGEOBJECT, float, float) = nullptr;
    std::int32_t (*m_closePath)(FPDF_PAGEOBJECT) = nullptr;
    std::int32_t (*m_fillColor)(FPDF_PAGEOBJECT, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
    std::int32_t (*m_drawMode)(FPDF_PAGEOBJECT, std::int32_t, std::int32_t) = nullptr;
    void (*m_insertObject)(FPDF_PAGE, FPDF_PAGEOBJECT) = nullptr;
    void (*m_destroyObject)(FPDF_PAGEOBJECT) = nullptr;
    std::int32_t (*m_objectCount)(FPDF_PAGE) = nullptr;
    std::int32_t (*m_generateContent)(FPDF_PAGE) = nullptr;
    std::int32_t (*m_save)(FPDF_DOCUMENT, PdfiumFileWrite*, std::uint32_t) = nullptr;
};

/// Makes `buffer` this thread's save output while it lives; the previous one returns afterwards.
class PdfiumOutputScope
{
public:
    explicit PdfiumOutputScope(std::vector<std::uint8_t>& buffer);
    ~PdfiumOutputScope();
    PdfiumOutputScope(const PdfiumOutputScope&) = delete;
    PdfiumOutputScope& operator=(const PdfiumOutputScope&) = delete;

private:
    std::vector<std::uint8_t>* m_previous;
};

} // namespace veskar::pdfium
