/*
 * Opens PDF documents, reports their page sizes and renders pages to PNG in answer to channel
 * calls. open stores a document under a new id, which the other methods take as an argument until
 * close erases it. document and pageIndex turn the id and page arguments into a stored document
 * and a page index, and throw ArgumentError when either does not exist, so the methods behind them
 * need no checks of their own.
 */
#include "PdfRasterizerPlugin.h"

#include "PluginArguments.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

namespace veskar::host {

namespace {

// A page image beyond this many pixels per side is a caller's mistake, not a render request:
// 20000 px is an A4 page at well over 1200 dpi.
constexpr long long kMaxSidePixels = 20000;

const char* describe(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return "no error";
    case QPdfDocument::Error::FileNotFound:
        return "file not found";
    case QPdfDocument::Error::InvalidFileFormat:
        return "invalid file format";
    case QPdfDocument::Error::IncorrectPassword:
        return "incorrect password";
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return "unsupported security scheme";
    case QPdfDocument::Error::DataNotYetAvailable:
        return "data not yet available";
    case QPdfDocument::Error::Unknown:
        break;
    }
    return "unknown error";
}

QColor backgroundColor(const PluginArguments& args)
{
    const auto text = args.optionalString("backgroundColor");
    if (!text)
        return Qt::white;
    const QColor color = QColor::fromString(*text);
    // Color names such as "red" parse as valid too; the test for '#' is what refuses them.
    if (!color.isValid() || !text->startsWith(QLatin1Char('#')))
        throw ArgumentError("Argument \"backgroundColor\" must be \"#RRGGBB\" or \"#AARRGGBB\"");
    return color;
}

// Wraps the bytes as a JSON binary value, so they are carried as they are and not as a text or an
// array of numbers.
Json pngBinary(const QByteArray& png)
{
    return Json::binary(std::vector<std::uint8_t>(png.begin(), png.end()));
}

} // namespace

struct PdfRasterizerPlugin::OpenDocument
{
    std::unique_ptr<QBuffer> bytes; // QtPdf reads from it for the document's whole life
    // Declared after bytes and so destroyed before it: the document never outlives the buffer it
    // reads from.
    std::unique_ptr<QPdfDocument> pdf;
};

// Defined here, where OpenDocument is a complete type, as destroying the stored documents
// requires.
PdfRasterizerPlugin::PdfRasterizerPlugin() = default;
PdfRasterizerPlugin::~PdfRasterizerPlugin() = default;

void PdfRasterizerPlugin::handle(const std::string& method, const Json& arguments, ReplyCallback reply)
{
    answerGuarded(reply, [&] {
        if (method == "open") {
            reply(open(arguments));
        } else if (method == "pageCount") {
            reply(MethodReply::success(document(arguments).pdf->pageCount()));
        } else if (method == "pageSize") {
            reply(pageSize(arguments));
        } else if (method == "renderPage") {
            reply(renderPage(arguments));
        } else if (method == "close") {
            const long long id = PluginArguments(arguments).integer("id");
            // erase returns how many entries it removed, so closing the same id twice throws the
            // second time.
            if (m_documents.erase(id) == 0)
                throw ArgumentError("Unknown document " + std::to_string(id));
            reply(MethodReply::success());
        } else {
            reply(MethodReply::notImplemented());
        }
    });
}

MethodReply PdfRasterizerPlugin::open(const Json& arguments)
{
    const PluginArguments args(arguments);
    auto entry = std::make_unique<OpenDocument>();
    entry->pdf = std::make_unique<QPdfDocument>();
    // Set before load, which needs the password to open an encrypted file.
    if (const auto password = args.optionalString("password"))
        entry->pdf->setPassword(*password);

    // "data" wins when both arguments are given; "path" is read only without it.
    if (args.has("data")) {
        entry->bytes = std::make_unique<QBuffer>();
        entry->bytes->setData(args.bytes("data"));
        entry->bytes->open(QIODevice::ReadOnly);
        entry->pdf->load(entry->bytes.get()); // a random-access device loads at once
    } else {
        entry->pdf->load(args.string("path"));
    }
    if (entry->pdf->status() != QPdfDocument::Status::Ready) {
        const QPdfDocument::Error error = entry->pdf->error();
        return MethodReply::error("open-failed", std::string("Cannot open the PDF: ") + describe(error));
    }

    // Taken only after a successful load. Ids count upwards, so the id of a closed document does
    // not come to mean a later one.
    const long long id = m_nextId++;
    const int pages = entry->pdf->pageCount();
    m_documents.emplace(id, std::move(entry));
    return MethodReply::success(Json{{"id", id}, {"pageCount", pages}});
}

MethodReply PdfRasterizerPlugin::pageSize(const Json& arguments)
{
    const OpenDocument& doc = document(arguments);
    // In points of 1/72 inch: an A4 page is about 595 by 842.
    const QSizeF size = doc.pdf->pagePointSize(pageIndex(doc, arguments));
    return MethodReply::success(Json{{"width", size.width()}, {"height", size.height()}});
}

MethodReply PdfRasterizerPlugin::renderPage(const Json& arguments)
{
    const PluginArguments args(arguments);
    OpenDocument& doc = document(arguments);
    const int index = pageIndex(doc, arguments);
    const long long width = args.integer("width");
    const long long height = args.integer("height");
    // Checked while still long long, so the casts to int below cannot cut off a larger number.
    if (width < 1 || height < 1 || width > kMaxSidePixels || height > kMaxSidePixels)
        throw ArgumentError("Page image size must be 1 to " + std::to_string(kMaxSidePixels) + " pixels per side");
    const QColor background = backgroundColor(args);

    const QSize size(static_cast<int>(width), static_cast<int>(height));
    // Annotations and form fields are drawn as a viewer shows them.
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    const QImage page = doc.pdf->render(index, size, options);
    // A page that cannot be rendered is a success with a null value, not an error, so the caller
    // has to test for null. A failed PNG encoding below is answered alike.
    if (page.isNull())
        return MethodReply::success(nullptr);

    // QtPdf leaves everything the page does not paint transparent.
    QImage image(size, background.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(background);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), page);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return MethodReply::success(nullptr);
    return MethodReply::success(Json{{"width", width}, {"height", height}, {"data", pngBinary(png)}});
}

// The reference stays valid until close erases the document.
PdfRasterizerPlugin::OpenDocument& PdfRasterizerPlugin::document(const Json& arguments)
{
    const long long id = PluginArguments(arguments).integer("id");
    const auto found = m_documents.find(id);
    if (found == m_documents.end())
        throw ArgumentError("Unknown document " + std::to_string(id));
    return *found->second;
}

int PdfRasterizerPlugin::pageIndex(const OpenDocument& doc, const Json& arguments) const
{
    const long long page = PluginArguments(arguments).integer("page");
    // Callers count pages from 1, QtPdf from 0: with three pages, page 3 becomes index 2, while 0
    // and 4 throw.
    if (page < 1 || page > doc.pdf->pageCount())
        throw ArgumentError("Page " + std::to_string(page) + " is outside the document");
    return static_cast<int>(page - 1);
}

} // namespace veskar::host
