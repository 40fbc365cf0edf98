#pragma once

#include "veskar/PluginChannel.h"

#include <map>
#include <memory>

class QBuffer;
class QPdfDocument;

namespace veskar::host {

/// The PDF rasteriser on channels::pdfRasterizer, over QtPdf. Pages are numbered from 1; sizes
/// are in PDF points (1/72 inch). Methods:
///   "open"       {"data": binary} or {"path": text}, optional "password"
///                -> {"id": int, "pageCount": int}
///   "pageCount"  {"id"} -> int
///   "pageSize"   {"id", "page"} -> {"width": points, "height": points}
///   "renderPage" {"id", "page", "width": px, "height": px, optional "backgroundColor": "#RRGGBB"
///                or "#AARRGGBB" (white when absent)} -> {"width", "height", "data": PNG binary},
///                or null when the page gave no image
///   "close"      {"id"} -> null
/// Rendering runs on the UI thread, where the documents live.
class PdfRasterizerPlugin : public MethodHandler
{
public:
    PdfRasterizerPlugin();
    ~PdfRasterizerPlugin() override;

    void handle(const std::string& method, const Json& arguments, ReplyCallback reply) override;

    [[nodiscard]] std::size_t openDocumentCount() const { return m_documents.size(); }

private:
    struct OpenDocument;

    [[nodiscard]] MethodReply open(const Json& arguments);
    [[nodiscard]] MethodReply pageSize(const Json& arguments);
    [[nodiscard]] MethodReply renderPage(const Json& arguments);
    [[nodiscard]] OpenDocument& document(const Json& arguments);
    [[nodiscard]] int pageIndex(const OpenDocument& document, const Json& arguments) const;

    std::map<long long, std::unique_ptr<OpenDocument>> m_documents;
    long long m_nextId = 1;
};

} // namespace veskar::host
