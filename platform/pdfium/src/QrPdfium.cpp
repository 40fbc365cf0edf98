// libveskar_qr_pdfium.so: the PDFium functions that copy stamping calls, built on qpdf. Pages keep
// their old content untouched (wrapped in q ... Q); objects inserted through this library become one
// extra content stream per page. No C++ exception leaves an exported function.

#define POINTERHOLDER_TRANSITION 4

#include "veskar/pdfium/PdfiumAbi.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// C linkage keeps the plain function name that the run-time lookup asks for, and default
// visibility exports it even when the build hides other symbols.
#define VESKAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A rectangle in unrotated PDF user space; readBox orders the corners so that left <= right and
// bottom <= top.
struct Box
{
    double left = 0, bottom = 0, right = 0, top = 0;
};

// What an FPDF_DOCUMENT handle points to. The page list is taken once at load and indexed from 0;
// its entries refer to objects inside pdf.
struct Document
{
    QPDF pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

struct Page;

// What an FPDF_PAGEOBJECT handle points to: path text that grows with each call, plus the paint
// settings that renderObjects turns into operators later.
struct PathObject
{
    std::string path; // path construction operators, already formatted
    // While false, no colour operator is written and the object is painted in PDF's initial black.
    bool hasColour = false;
    unsigned red = 0, green = 0, blue = 0;
    int fillMode = 0; // 0 none, 1 even-odd, 2 winding
    bool stroke = false;
    // Null while the caller owns the object. Once set, the page deletes it, and both insertion and
    // FPDFPageObj_Destroy leave it alone.
    Page* owner = nullptr;
};

// What an FPDF_PAGE handle points to. Each load makes a new one with no objects and nothing
// wrapped, even for a page loaded before.
struct Page
{
    // Not owned; the document must stay open while the page is used.
    Document* document = nullptr;
    QPDFPageObjectHelper helper;
    std::vector<std::unique_ptr<PathObject>> objects; // inserted through this library, owned here
    bool wrapped = false;                             // old content already enclosed in q ... Q
    QPDFObjectHandle stamp;                           // our own content stream, once generated

    Page(Document* doc, QPDFPageObjectHelper h)
        : document(doc)
        , helper(std::move(h))
    {
    }
};

// Shortest text that reads back as the same float, never in exponent form (PDF has none).
void appendNumber(std::string& out, double value)
{
    // Colour parts come through here: 1 / 255 becomes 0.00392156862745098.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        out += '0';
    else
        out.append(buffer, end);
}

// A separate overload, because widening first would expose digits the float never had: 0.1f is
// written as 0.1, not 0.10000000149011612. The buffer holds even the largest float, which has 39
// digits.
void appendNumber(std::string& out, float value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        out += '0';
    else
        out.append(buffer, end);
}

// Operands come before the operator in PDF: 10, 20.5 and "m" give "10 20.5 m" and a line end.
void appendPoint(std::string& out, float x, float y, const char* op)
{
    appendNumber(out, x);
    out += ' ';
    appendNumber(out, y);
    out += ' ';
    out += op;
    out += '\n';
}

// PDF has no notation for infinity or NaN, and to_chars would write them as words into the content
// stream, so callers refuse them first.
bool finite(std::initializer_list<float> values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Leaves box untouched on failure, which effectiveBox relies on for its defaults. Corners may come
// in either order: [100 200 0 0] gives left 0, bottom 0, right 100, top 200.
bool readBox(QPDFObjectHandle value, Box& box)
{
    if (!value.isRectangle())
        return false;
    const auto r = value.getArrayAsRectangle();
    box = {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    return true;
}

// Boxes that do not meet give an empty box, never a negative size: spans 0..100 and 200..300 first
// give left 200 and right 100, then right is raised to 200.
Box intersect(const Box& a, const Box& b)
{
    Box out{std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right), std::min(a.top, b.top)};
    if (out.right < out.left)
        out.right = out.left;
    if (out.top < out.bottom)
        out.top = out.bottom;
    return out;
}

// Clockwise quarter turns from 0 to 3, from the page's own or inherited value; a missing or
// non-integer one counts as 0. Adding 4 repairs the negative remainder: -90 gives -1, then 3,
// while 450 gives 5, then 1.
int quarterTurns(Page& page)
{
    QPDFObjectHandle rotate = page.helper.getAttribute("/Rotate", false);
    if (!rotate.isInteger())
        return 0;
    const long long degrees = rotate.getIntValue();
    return static_cast<int>(((degrees / 90) % 4 + 4) % 4);
}

// The box a viewer shows: the (inherited) crop box, else the media box, clipped to the media box.
Box effectiveBox(Page& page)
{
    // Stays in force when the page has no usable media box.
    Box media{0, 0, 612, 792};
    readBox(page.helper.getAttribute("/MediaBox", false), media);
    Box crop = media;
    if (readBox(page.helper.getAttribute("/CropBox", false), crop))
        return intersect(crop, media);
    return media;
}

// Reads the page's own dictionary and does not look at inherited values, unlike effectiveBox, so
// false can also mean that the box is set higher in the page tree. The outputs are written only on
// success.
bool ownBox(Page& page, const char* key, float* left, float* bottom, float* right, float* top)
{
    if (!left || !bottom || !right || !top)
        return false;
    Box box;
    if (!readBox(page.helper.getObjectHandle().getKey(key), box))
        return false;
    *left = static_cast<float>(box.left);
    *bottom = static_cast<float>(box.bottom);
    *right = static_cast<float>(box.right);
    *top = static_cast<float>(box.top);
    return true;
}

// Writes the objects in insertion order, so later ones paint over earlier ones. Each has its own q
// ... Q, which keeps its colour from reaching the next.
std::string renderObjects(const Page& page)
{
    std::string out;
    for (const auto& object : page.objects) {
        out += "q\n";
        if (object->hasColour) {
            appendNumber(out, object->red / 255.0);
            out += ' ';
            appendNumber(out, object->green / 255.0);
            out += ' ';
            appendNumber(out, object->blue / 255.0);
            out += " rg\n";
        }
        out += object->path;
        // A path must end with a painting operator; n ends it without painting. The star forms use
        // the even-odd rule, so a square inside another leaves a hole, while the plain forms use
        // the winding rule. S strokes, f fills and B does both.
        if (object->fillMode == 0)
            out += object->stroke ? "S\n" : "n\n";
        else if (object->fillMode == 1)
            out += object->stroke ? "B*\n" : "f*\n";
        else
            out += object->stroke ? "B\n" : "f\n";
        out += "Q\n";
    }
    return out;
}

// Turns an exception into the caller's failure value, since none may cross the C interface.
// Changes the body made before throwing are not undone.
template<typename R, typename F>
R guarded(R failure, F body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

PathObject* asObject(FPDF_PAGEOBJECT object)
{
    return static_cast<PathObject*>(object);
}
Page* asPage(FPDF_PAGE page)
{
    return static_cast<Page*>(page);
}
Document* asDocument(FPDF_DOCUMENT document)
{
    return static_cast<Document*>(document);
}

} // namespace

// There is no global state to set up, but the name must exist: the binding's init looks it up and
// throws when it is missing.
VESKAR_EXPORT void FPDF_InitLibrary() {}

VESKAR_EXPORT void FPDF_DestroyLibrary() {}

VESKAR_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const uint8_t* data, size_t size, const char* password)
{
    if (!data)
        return nullptr;
    return guarded<FPDF_DOCUMENT>(nullptr, [&]() -> FPDF_DOCUMENT {
        // Frees the half-built document when qpdf throws, for example on a damaged file or a wrong
        // password; the caller then gets null.
        auto document = std::make_unique<Document>();
        // Otherwise qpdf would print its warnings about imperfect files to the error stream.
        document->pdf.setSuppressWarnings(true);
        // qpdf reads the caller's buffer in place: it must outlive the document, as with PDFium.
        document->pdf.processMemoryFile("template.pdf", reinterpret_cast<const char*>(data), size, password);
        document->pages = QPDFPageDocumentHelper(document->pdf).getAllPages();
        return document.release();
    });
}

// Close the pages first: they keep a plain pointer to the document. Null is accepted.
VESKAR_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document)
{
    delete asDocument(document);
}

VESKAR_EXPORT int32_t FPDF_GetPageCount(FPDF_DOCUMENT document)
{
    return document ? static_cast<int32_t>(asDocument(document)->pages.size()) : 0;
}

// Index 0 is the first page; an index out of range gives null. The caller frees the result with
// FPDF_ClosePage.
VESKAR_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int32_t index)
{
    if (!document || index < 0 || static_cast<size_t>(index) >= asDocument(document)->pages.size())
        return nullptr;
    return guarded<FPDF_PAGE>(nullptr, [&]() -> FPDF_PAGE {
        Document* doc = asDocument(document);
        return new Page(doc, doc->pages[static_cast<size_t>(index)]);
    });
}

// Also deletes the objects inserted into this page, so their handles end here too. Content already
// generated belongs to the document and remains.
VESKAR_EXPORT void FPDF_ClosePage(FPDF_PAGE page)
{
    delete asPage(page);
}

VESKAR_EXPORT double FPDF_GetPageWidth(FPDF_PAGE page)
{
    if (!page)
        return 0;
    return guarded(0.0, [&] {
        const Box box = effectiveBox(*asPage(page));
        // An odd number of quarter turns swaps the sides: a box 612 wide and 792 high, turned
        // once, is shown 792 wide.
        return quarterTurns(*asPage(page)) % 2 ? box.top - box.bottom : box.right - box.left;
    });
}

VESKAR_EXPORT double FPDF_GetPageHeight(FPDF_PAGE page)
{
    if (!page)
        return 0;
    return guarded(0.0, [&] {
        const Box box = effectiveBox(*asPage(page));
        return quarterTurns(*asPage(page)) % 2 ? box.right - box.left : box.top - box.bottom;
    });
}

VESKAR_EXPORT int32_t FPDFPage_GetRotation(FPDF_PAGE page)
{
    return page ? guarded(0, [&] { return quarterTurns(*asPage(page)); }) : 0;
}

// Gives the shown box without applying the rotation, so on a sideways page its sides do not match
// FPDF_GetPageWidth and FPDF_GetPageHeight.
VESKAR_EXPORT int32_t FPDF_GetPageBoundingBox(FPDF_PAGE page, PdfiumRect* rect)
{
    if (!page || !rect)
        return 0;
    return guarded(0, [&] {
        const Box box = effectiveBox(*asPage(page));
        *rect = {static_cast<float>(box.left), static_cast<float>(box.top), static_cast<float>(box.right),
                 static_cast<float>(box.bottom)};
        return 1;
    });
}

VESKAR_EXPORT int32_t FPDFPage_GetMediaBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top)
{
    return page ? guarded(0, [&] { return ownBox(*asPage(page), "/MediaBox", left, bottom, right, top) ? 1 : 0; }) : 0;
}

VESKAR_EXPORT int32_t FPDFPage_GetCropBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top)
{
    return page ? guarded(0, [&] { return ownBox(*asPage(page), "/CropBox", left, bottom, right, top) ? 1 : 0; }) : 0;
}

// 10, 20, 5, 5 gives "10 20 5 5 re", a complete closed subpath. The caller owns the object until
// it is inserted.
VESKAR_EXPORT FPDF_PAGEOBJECT FPDFPageObj_CreateNewRect(float x, float y, float width, float height)
{
    if (!finite({x, y, width, height}))
        return nullptr;
    return guarded<FPDF_PAGEOBJECT>(nullptr, [&]() -> FPDF_PAGEOBJECT {
        auto object = std::make_unique<PathObject>();
        appendNumber(object->path, x);
        object->path += ' ';
        appendNumber(object->path, y);
        object->path += ' ';
        appendNumber(object->path, width);
        object->path += ' ';
        appendNumber(object->path, height);
        object->path += " re\n";
        return object.release();
    });
}

// Starts the path with a move, because a PDF path must have a current point before any line.
VESKAR_EXPORT FPDF_PAGEOBJECT FPDFPageObj_CreateNewPath(float x, float y)
{
    if (!finite({x, y}))
        return nullptr;
    return guarded<FPDF_PAGEOBJECT>(nullptr, [&]() -> FPDF_PAGEOBJECT {
        auto object = std::make_unique<PathObject>();
        appendPoint(object->path, x, y, "m");
        return object.release();
    });
}

// Begins another subpath in the same object. All its subpaths are painted by one operator, so the
// fill rule sees them together.
VESKAR_EXPORT int32_t FPDFPath_MoveTo(FPDF_PAGEOBJECT object, float x, float y)
{
    if (!object || !finite({x, y}))
        return 0;
    return guarded(0, [&] {
        appendPoint(asObject(object)->path, x, y, "m");
        return 1;
    });
}

VESKAR_EXPORT int32_t FPDFPath_LineTo(FPDF_PAGEOBJECT object, float x, float y)
{
    if (!object || !finite({x, y}))
        return 0;
    return guarded(0, [&] {
        appendPoint(asObject(object)->path, x, y, "l");
        return 1;
    });
}

#ifndef VESKAR_OMIT_PATH_CLOSE
// A build that defines VESKAR_OMIT_PATH_CLOSE lacks this function; the binding then loads as usual
// and throws at its first closePath call.
VESKAR_EXPORT int32_t FPDFPath_Close(FPDF_PAGEOBJECT object)
{
    if (!object)
        return 0;
    return guarded(0, [&] {
        asObject(object)->path += "h\n";
        return 1;
    });
}
#endif

VESKAR_EXPORT int32_t FPDFPageObj_SetFillColor(FPDF_PAGEOBJECT object, uint32_t red, uint32_t green, uint32_t blue,
                                               uint32_t alpha)
{
    // Transparency would need a graphics state resource; stamps are always opaque.
    if (!object || red > 255 || green > 255 || blue > 255 || alpha != 255)
        return 0;
    // The checks above come before any change, so a refused colour leaves the earlier one in
    // place.
    PathObject* path = asObject(object);
    path->hasColour = true;
    path->red = red;
    path->green = green;
    path->blue = blue;
    return 1;
}

VESKAR_EXPORT int32_t FPDFPath_SetDrawMode(FPDF_PAGEOBJECT object, int32_t fillMode, int32_t stroke)
{
    // Refusing other modes here lets renderObjects treat whatever is neither 0 nor 1 as winding.
    if (!object || fillMode < 0 || fillMode > 2 || (stroke != 0 && stroke != 1))
        return 0;
    asObject(object)->fillMode = fillMode;
    asObject(object)->stroke = stroke == 1;
    return 1;
}

// Passes ownership to the page. An object that already has an owner is ignored, since two pages
// would both delete it. There is no result to check, but FPDFPage_CountObjects shows whether the
// object went in.
VESKAR_EXPORT void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT object)
{
    if (!page || !object || asObject(object)->owner)
        return;
    guarded(0, [&] {
        asPage(page)->objects.emplace_back(asObject(object));
        // Set after the list has taken the object: if growing the list fails, the owner stays null
        // and the caller can still destroy the object.
        asObject(object)->owner = asPage(page);
        return 1;
    });
}

// An inserted object is left alone, as deleting it would leave its page with a dangling pointer.
VESKAR_EXPORT void FPDFPageObj_Destroy(FPDF_PAGEOBJECT object)
{
    if (object && !asObject(object)->owner)
        delete asObject(object);
}

// Counts what was inserted through this page handle; the page's old content is neither parsed nor
// counted.
VESKAR_EXPORT int32_t FPDFPage_CountObjects(FPDF_PAGE page)
{
    return page ? static_cast<int32_t>(asPage(page)->objects.size()) : 0;
}

// Makes the inserted objects part of the page, which saving does not do by itself. The page then
// consists of q, the old content, Q and the stamp stream, in that order, so the stamp starts from
// a fresh graphics state.
VESKAR_EXPORT int32_t FPDFPage_GenerateContent(FPDF_PAGE page)
{
    if (!page)
        return 0;
    return guarded(0, [&] {
        Page& p = *asPage(page);
        QPDF& pdf = p.document->pdf;
        // Done once per page handle: wrapping again on a later call would put the existing stamp
        // inside the new q ... Q.
        if (!p.wrapped) {
            // Whatever graphics state the old content leaves open (a cm, a fill colour) ends at its Q.
            p.helper.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
            // The leading line break keeps Q apart from the last token of the old content.
            p.helper.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
            p.wrapped = true;
        }
        const std::string content = renderObjects(p);
        // Later calls rewrite the same stream with the full object list, so objects generated
        // before are not drawn twice. The two nulls say that the data carries no filter and no
        // decode parameters.
        if (p.stamp.isInitialized()) {
            p.stamp.replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        } else {
            p.stamp = QPDFObjectHandle::newStream(&pdf, content);
            p.helper.addPageContents(p.stamp, false);
        }
        return 1;
    });
}

// Builds the whole file first and then hands it to the callback in blocks. The record must carry
// version 1 and a callback, or nothing is written.
VESKAR_EXPORT int32_t FPDF_SaveAsCopy(FPDF_DOCUMENT document, PdfiumFileWrite* fileWrite, uint32_t /*flags*/)
{
    if (!document || !fileWrite || fileWrite->version != 1 || !fileWrite->writeBlock)
        return 0;
    return guarded(0, [&] {
        // Always a complete file: incremental updates are never asked for by stamping.
        QPDFWriter writer(asDocument(document)->pdf);
        // Output stays in memory until write() has finished, so an error inside qpdf gives 0
        // before the callback has seen a single byte.
        writer.setOutputMemory();
        writer.setCompressStreams(true);
        // Derives the file identifier from the content instead of time and chance, so equal
        // documents save to equal bytes.
        writer.setDeterministicID(true);
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        const uint8_t* bytes = buffer->getBuffer();
        size_t left = buffer->getSize();
        // Blocks of 1048576 bytes fit the callback's 32-bit size. A file of 2.5 such blocks goes
        // out in three calls, the last one half full.
        constexpr size_t kBlock = 1 << 20;
        while (left > 0) {
            const size_t n = std::min(left, kBlock);
            // A 0 from the callback ends the save as failed. Blocks delivered earlier stay with
            // the receiver, which then holds an incomplete file.
            if (fileWrite->writeBlock(fileWrite, bytes, static_cast<uint32_t>(n)) == 0)
                return 0;
            bytes += n;
            left -= n;
        }
        return 1;
    });
}
