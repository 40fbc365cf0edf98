#pragma once

// PDFs built object by object with qpdf, so that tests can place the inheritable page keys (media box
// on the page tree, crop box, rotation) exactly where a case needs them.

#include <cstddef>
#include <string>
#include <vector>

namespace veskar::pdfium::testing {

struct HandMadePage
{
    std::string mediaBox;    // "" = none on the page
    std::string cropBox;     // "" = none
    std::string parentMedia; // on the page tree; "" = none
    int rotate = 0;
    std::string content = "0 0 m\n";
};

/// The file's bytes, one page per entry.
std::string makeHandMadePdf(const std::vector<HandMadePage>& pages);

/// The decoded content streams of one page of a PDF, in order.
std::vector<std::string> pageContentStreams(const char* pdf, std::size_t size, int page);

} // namespace veskar::pdfium::testing
