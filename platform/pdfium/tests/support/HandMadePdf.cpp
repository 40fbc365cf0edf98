// Builds small PDFs in memory from page specifications and reads the content streams of a page
// back out, so a test can compare what went in with what came out. Both directions work on bytes
// alone and touch no file. The macro has to come before the qpdf headers, which read it to select
// std::shared_ptr in their interface.
#define POINTERHOLDER_TRANSITION 4

#include "support/HandMadePdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace veskar::pdfium::testing {

std::string makeHandMadePdf(const std::vector<HandMadePage>& pages)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const HandMadePage& spec : pages) {
        // The page starts without a box or rotation, so a key left empty in the specification is
        // truly absent from the file.
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /Resources << >> >>");
        if (!spec.mediaBox.empty())
            page.replaceKey("/MediaBox", QPDFObjectHandle::parse(spec.mediaBox));
        if (!spec.cropBox.empty())
            page.replaceKey("/CropBox", QPDFObjectHandle::parse(spec.cropBox));
        if (spec.rotate)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, spec.content));
        page.replaceKey("/Parent", tree);
        kids.appendItem(pdf.makeIndirectObject(page));
        // All pages hang from one tree node, so the last non-empty parentMedia applies to every
        // page without its own box.
        if (!spec.parentMedia.empty())
            tree.replaceKey("/MediaBox", QPDFObjectHandle::parse(spec.parentMedia));
    }
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::vector<std::string> pageContentStreams(const char* data, std::size_t size, int page)
{
    QPDF pdf;
    // The bytes are not copied, so `data` must outlive `pdf`.
    pdf.processMemoryFile("pdf", data, size);
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    std::vector<std::string> out;
    // `at` throws for a page number out of range, a negative one included.
    for (auto& stream : pages.at(static_cast<std::size_t>(page)).getPageContents()) {
        auto decoded = stream.getStreamData(qpdf_dl_generalized);
        out.emplace_back(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
    }
    return out;
}

} // namespace veskar::pdfium::testing
