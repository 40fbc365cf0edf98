#pragma once

// The C interface of the stamping library libveskar_qr_pdfium.so: the PDFium functions that copy
// stamping calls, with PDFium's names and meanings. Handles are opaque addresses; null means failure.
// Types are declared here from what the callers exchange, not taken from PDFium's headers.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void* FPDF_DOCUMENT;
typedef void* FPDF_PAGE;
typedef void* FPDF_PAGEOBJECT;

/// Left, top, right, bottom in PDF user space (16 bytes).
struct PdfiumRect
{
    float left;
    float top;
    float right;
    float bottom;
};

struct PdfiumFileWrite;
typedef int32_t (*PdfiumWriteBlock)(PdfiumFileWrite* self, const uint8_t* data, uint32_t size);

/// The save callback record: version 1, then the callback (16 bytes on 64-bit systems).
struct PdfiumFileWrite
{
    int32_t version;
    PdfiumWriteBlock writeBlock;
};

/// FPDF_SaveAsCopy's flag for a complete new file.
inline constexpr uint32_t kPdfiumNoIncremental = 2;

} // extern "C"

static_assert(sizeof(PdfiumRect) == 16);
static_assert(sizeof(PdfiumFileWrite) == 16 && offsetof(PdfiumFileWrite, writeBlock) == 8);
