/*
 * Offers printing, page previews and page sizes by sending requests to the host's plugins and
 * checking their replies. The plugin requests that need an answer go through call, which turns an
 * error reply into an exception, and the public operations run their work inside guard. Previews
 * and sizes come from a function given to the constructor; pluginRaster and pluginSizes build the
 * ones that use the plugin. Those open the PDF there, ask for its pages one by one from page 1,
 * and close it when the last holder of the OpenPdf lets go.
 */
#include "features/printing/infrastructure/PluginPrintingServices.h"

#include "core/Guard.h"
#include "features/printing/PrintingErrors.h"

#include <veskar/PluginCall.h>

#include <QCoroFuture>
#include <QSizeF>

#include <cmath>

namespace veskar::printing {

namespace {

using host::Json;
using host::MethodReply;

/// A plugin that answered with an error; its code and message are the technical details.
class PluginCallException : public std::runtime_error
{
public:
    explicit PluginCallException(const MethodReply& reply)
        : std::runtime_error("plugin error " + reply.errorCode + ": " + reply.errorMessage)
    {
    }
};

// Holds the registry by value, so it stays alive in the coroutine's frame while the reply is
// awaited.
QCoro::Task<Json> call(std::shared_ptr<host::PluginRegistry> plugins, const char* channel, const char* method,
                       Json arguments)
{
    QFuture<MethodReply> pending = host::callPlugin(*plugins, channel, method, std::move(arguments));
    const MethodReply reply = co_await pending;
    if (!reply.isSuccess())
        throw PluginCallException(reply);
    co_return Json(reply.value);
}

// A missing key, a null and a value of another type all give nullopt. The type is tested first
// because get would throw on a number, for example.
std::optional<QString> optionalText(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

Json pdfBinary(const QByteArray& pdf)
{
    return Json::binary(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
}

// Copies by explicit length, so zero bytes inside an image are kept and the result does not depend
// on the reply staying alive.
QByteArray bytesOf(const Json& value)
{
    if (!value.is_binary())
        throw std::runtime_error("the plugin sent no image data");
    const auto& data = value.get_binary();
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// Closes the plugin's document however the caller leaves.
struct OpenPdf
{
    std::shared_ptr<host::PluginRegistry> plugins;
    long long id = 0;
    int pageCount = 0;

    ~OpenPdf()
    {
        // A destructor cannot await, so the close request is sent and its reply ignored.
        if (plugins)
            (void)host::callPlugin(*plugins, host::channels::pdfRasterizer, "close", Json{{"id", id}});
    }
};

QCoro::Task<std::shared_ptr<OpenPdf>> openPdf(std::shared_ptr<host::PluginRegistry> plugins, QByteArray pdf)
{
    auto opening = call(plugins, host::channels::pdfRasterizer, "open", Json{{"data", pdfBinary(pdf)}});
    const Json opened = co_await opening;
    auto document = std::make_shared<OpenPdf>();
    document->id = opened.at("id").get<long long>();
    document->pageCount = opened.at("pageCount").get<int>();
    // Set last, because the destructor sends close once plugins is set: a reply without a usable
    // id must not lead to closing id 0.
    document->plugins = plugins;
    co_return document;
}

} // namespace

OsPrintingRepository::OsPrintingRepository(std::shared_ptr<host::PluginRegistry> plugins)
    : m_plugins(std::move(plugins))
{
}

// Tolerates incomplete entries. One holding nothing but the url "lab" becomes a printer named
// "lab" that is available and not the default.
PrinterInfo OsPrintingRepository::printerFromJson(const Json& json)
{
    PrinterInfo printer;
    printer.url = optionalText(json, "url").value_or(QString());
    printer.name = optionalText(json, "name").value_or(printer.url);
    printer.model = optionalText(json, "model");
    printer.location = optionalText(json, "location");
    printer.comment = optionalText(json, "comment");
    const auto isDefault = json.find("isDefault");
    printer.isDefault = isDefault != json.end() && isDefault->is_boolean() && isDefault->get<bool>();
    const auto isAvailable = json.find("isAvailable");
    // Defaults the other way from isDefault: a printer counts as available unless the plugin says
    // false outright.
    printer.isAvailable = isAvailable == json.end() || !isAvailable->is_boolean() || isAvailable->get<bool>();
    return printer;
}

// Absent optional texts are left out rather than sent as null; printerFromJson reads them back as
// absent.
Json OsPrintingRepository::printerToJson(const PrinterInfo& printer)
{
    Json json{{"url", printer.url.toStdString()}, {"name", printer.name.toStdString()}};
    if (printer.model)
        json["model"] = printer.model->toStdString();
    if (printer.location)
        json["location"] = printer.location->toStdString();
    if (printer.comment)
        json["comment"] = printer.comment->toStdString();
    json["isDefault"] = printer.isDefault;
    json["isAvailable"] = printer.isAvailable;
    return json;
}

QCoro::Task<Result<QList<PrinterInfo>>> OsPrintingRepository::listPrinters()
{
    // The work captures this copy instead of the repository, so it can go on after the repository
    // is gone.
    auto plugins = m_plugins;
    GuardOptions options;
    options.mapError = [](const std::exception_ptr& error, const StackTrace& stackTrace) -> AppErrorPtr {
        return std::make_shared<PrintSystemError>(error, stackTrace);
    };
    return guard(
        [plugins]() -> QCoro::Task<QList<PrinterInfo>> {
            auto listing = call(plugins, host::channels::printing, "listPrinters", Json::object());
            const Json printers = co_await listing;
            if (!printers.is_array())
                throw std::runtime_error("the printer list is not a list");
            QList<PrinterInfo> list;
            for (const Json& printer : printers)
                list.append(printerFromJson(printer));
            co_return list;
        },
        QStringLiteral("printing/listPrinters"), std::move(options));
}

// Submits the copies in turn, awaiting each reply before the next, and stops at the first failure.
// Zero copies submit nothing and raise no error.
QCoro::Task<Result<void>> OsPrintingRepository::printDocument(int copies, QByteArray pdf, PrinterInfo printer)
{
    auto plugins = m_plugins;
    return guard(
        [plugins, copies, pdf, printer]() -> QCoro::Task<> {
            for (int i = 0; i < copies; ++i) {
                // One job per copy, never one job with a copy count.
                std::exception_ptr failure;
                Json reply;
                try {
                    auto printing = call(
                        plugins, host::channels::printing, "printPdf",
                        Json{{"printer", printerToJson(printer)}, {"data", pdfBinary(pdf)}, {"jobName", "Document"}});
                    reply = co_await printing;
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure)
                    throw PrintJobFailedError(i, failure, StackTrace::capture());
                // An answer without a true "submitted" counts as a failed copy. The object test
                // comes first because value throws on other kinds of JSON.
                if (!reply.is_object() || !reply.value("submitted", false))
                    throw PrintJobFailedError(i);
            }
        },
        QStringLiteral("printing/printDocument"));
}

PrintingPdfRasterizer::PrintingPdfRasterizer(RasterFunction raster)
    : m_raster(std::move(raster))
{
}

PrintingPdfRasterizer::RasterFunction PrintingPdfRasterizer::pluginRaster(std::shared_ptr<host::PluginRegistry> plugins)
{
    // Pages are rendered as the consumer asks for them, so stopping early saves the rest. The
    // document lives in the generator's frame and is closed when that is destroyed. The captured
    // plugins belong to the lambda object, which must therefore outlive the generator.
    return [plugins](QByteArray pdf) -> QCoro::AsyncGenerator<QByteArray> {
        auto opening = openPdf(plugins, pdf);
        const std::shared_ptr<OpenPdf> document = co_await opening;
        for (int page = 1; page <= document->pageCount; ++page) {
            auto sizing =
                call(plugins, host::channels::pdfRasterizer, "pageSize", Json{{"id", document->id}, {"page", page}});
            const Json size = co_await sizing;
            const double scale = 110.0 / 72.0;
            // Points to pixels: a page of 595 x 842 points becomes 909 x 1286. The lower bound of
            // 1 keeps a tiny page from rounding to an image without pixels.
            const long long width = std::max(1LL, std::llround(size.at("width").get<double>() * scale));
            const long long height = std::max(1LL, std::llround(size.at("height").get<double>() * scale));
            auto rendering = call(plugins, host::channels::pdfRasterizer, "renderPage",
                                  Json{{"id", document->id}, {"page", page}, {"width", width}, {"height", height}});
            const Json image = co_await rendering;
            // Fails the whole run rather than skipping the page, which would shift the later
            // images against their page numbers.
            if (image.is_null())
                throw std::runtime_error("page " + std::to_string(page) + " gave no image");
            co_yield bytesOf(image.at("data"));
        }
    };
}

// Cancelling gives a successful but empty list and discards the pages collected so far. A PDF that
// yields no pages is an error instead, so an empty success means cancelled.
QCoro::Task<Result<QList<QByteArray>>> PrintingPdfRasterizer::rasterize(QByteArray pdf, CancellationTest isCancelled)
{
    auto raster = m_raster;
    return guard(
        [raster, pdf, isCancelled]() -> QCoro::Task<QList<QByteArray>> {
            // Without a test to call, the run counts as never cancelled.
            const auto cancelled = [&] { return isCancelled && isCancelled(); };
            if (cancelled())
                co_return QList<QByteArray>();
            QList<QByteArray> images;
            auto pages = raster(pdf);
            // Waits for the first page; the increment at the end of the loop waits for each
            // further one. Cancellation is therefore noticed between pages, not during a
            // rendering.
            auto it = co_await pages.begin();
            while (it != pages.end()) {
                if (cancelled())
                    co_return QList<QByteArray>();
                QByteArray png = *it; // the plugin's rasters come PNG-encoded already
                if (cancelled())
                    co_return QList<QByteArray>();
                images.append(png);
                co_await ++it;
            }
            // Comes before the empty check, so that a cancelled run is not reported as a PDF
            // without pages.
            if (cancelled())
                co_return QList<QByteArray>();
            if (images.isEmpty())
                throw std::runtime_error("The PDF contains no preview pages");
            co_return images;
        },
        QStringLiteral("printing/rasterizePdf"));
}

PdfRendererPageInspector::PdfRendererPageInspector(SizeFunction sizes)
    : m_sizes(std::move(sizes))
{
}

PdfRendererPageInspector::SizeFunction PdfRendererPageInspector::pluginSizes(
    std::shared_ptr<host::PluginRegistry> plugins)
{
    // Collects the sizes in page order. The document stays open until the last one has arrived and
    // is closed as the coroutine's locals go.
    return [plugins](QByteArray pdf) -> QCoro::Task<QList<QSizeF>> {
        auto opening = openPdf(plugins, pdf);
        const std::shared_ptr<OpenPdf> document = co_await opening;
        QList<QSizeF> sizes;
        for (int page = 1; page <= document->pageCount; ++page) {
            auto sizing =
                call(plugins, host::channels::pdfRasterizer, "pageSize", Json{{"id", document->id}, {"page", page}});
            const Json size = co_await sizing;
            sizes.append(QSizeF(size.at("width").get<double>(), size.at("height").get<double>()));
        }
        co_return sizes;
    };
}

QCoro::Task<Result<QList<PdfPageSize>>> PdfRendererPageInspector::inspect(QByteArray pdf)
{
    auto sizes = m_sizes;
    return guard(
        [sizes, pdf]() -> QCoro::Task<QList<PdfPageSize>> {
            auto measuring = sizes(pdf);
            const QList<QSizeF> points = co_await measuring;
            QList<PdfPageSize> pages;
            // A point is 1/72 inch and an inch 25.4 mm, so 595 x 842 points give about 209.9 x
            // 297.0 mm. No pages give an empty list, which is not an error here, unlike in
            // rasterize.
            for (const QSizeF& size : points)
                pages.append({size.width() * 25.4 / 72, size.height() * 25.4 / 72});
            co_return pages;
        },
        QStringLiteral("printing/inspectPdfPages"));
}

} // namespace veskar::printing
