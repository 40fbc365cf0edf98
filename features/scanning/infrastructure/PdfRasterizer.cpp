/*
 * Turns calls on the host's PDF rasteriser plugin into typed coroutines. Each operation packs its
 * arguments as JSON, passes them through call(), which turns a failed reply into
 * PdfRasterizerException, and unpacks the value. A document is opened first; the id from that
 * reply is what pageSize, renderPage and close take.
 */
#include "features/scanning/infrastructure/PdfRasterizer.h"

#include "veskar/PluginCall.h"

#include <QCoroFuture>

namespace veskar::scanning {

QCoro::Task<host::Json> PdfRasterizer::call(const char* method, host::Json arguments)
{
    auto future = host::callPlugin(m_registry, host::channels::pdfRasterizer, method, std::move(arguments));
    const host::MethodReply reply = co_await future;
    // Tested before the general failure branch so that the message names the method the plugin
    // does not know.
    if (reply.kind == host::MethodReply::Kind::NotImplemented)
        throw PdfRasterizerException(std::string("PDF rasteriser does not know ") + method);
    if (!reply.isSuccess())
        throw PdfRasterizerException(reply.errorCode + ": " + reply.errorMessage);
    co_return host::Json(reply.value);
}

namespace {

PdfRasterizer::Document documentOf(const host::Json& value)
{
    // Both keys are checked before they are read, so a malformed reply ends as this exception and
    // not as a Document with made-up values.
    if (!value.is_object() || !value.contains("id") || !value.contains("pageCount"))
        throw PdfRasterizerException("PDF rasteriser gave no document");
    return {value["id"].get<long long>(), value["pageCount"].get<int>()};
}

} // namespace

QCoro::Task<PdfRasterizer::Document> PdfRasterizer::openBytes(QByteArray pdf)
{
    host::Json arguments;
    arguments["data"] = host::Json::binary(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
    auto opening = call("open", std::move(arguments));
    co_return documentOf(co_await opening);
}

QCoro::Task<PdfRasterizer::Document> PdfRasterizer::openFile(QString path)
{
    host::Json arguments;
    arguments["path"] = path.toStdString();
    auto opening = call("open", std::move(arguments));
    co_return documentOf(co_await opening);
}

QCoro::Task<QSizeF> PdfRasterizer::pageSize(long long id, int page)
{
    auto asking = call("pageSize", host::Json{{"id", id}, {"page", page}});
    const host::Json size = co_await asking;
    co_return QSizeF(size.at("width").get<double>(), size.at("height").get<double>());
}

QCoro::Task<std::optional<QByteArray>> PdfRasterizer::renderPage(long long id, int page, int width, int height,
                                                                 QString background)
{
    auto rendering = call("renderPage", host::Json{{"id", id},
                                                   {"page", page},
                                                   {"width", width},
                                                   {"height", height},
                                                   {"backgroundColor", background.toStdString()}});
    const host::Json image = co_await rendering;
    // A successful reply without binary data means the page gave no image, which is nullopt; a
    // failed reply has already thrown in call().
    if (image.is_null() || !image.contains("data") || !image["data"].is_binary())
        co_return std::nullopt;
    // data points into image, so the bytes are copied into the QByteArray before image goes out of
    // scope.
    const auto& data = image["data"].get_binary();
    co_return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

QCoro::Task<> PdfRasterizer::close(long long id)
{
    // The await sits inside the try because a failed reply is thrown there; callers can therefore
    // close during their own clean-up without a handler.
    try {
        auto closing = call("close", host::Json{{"id", id}});
        co_await closing;
    } catch (...) {
        // Closing is clean-up: the document is gone for us either way.
    }
}

} // namespace veskar::scanning
