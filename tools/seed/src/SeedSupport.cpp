#include "SeedSupport.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

namespace veskar::seed {

QString textMember(const nlohmann::ordered_json& json, const char* key)
{
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

QImage renderAt300Dpi(const QByteArray& pdf, int pageIndex)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || pageIndex >= document.pageCount())
        throw SeedError(QStringLiteral("the PDF has no page %1").arg(pageIndex + 1));
    const QSizeF points = document.pagePointSize(pageIndex);
    const QSize pixels(qRound(points.width() * 300.0 / 72.0), qRound(points.height() * 300.0 / 72.0));
    QImage page(pixels, QImage::Format_RGB32);
    page.fill(Qt::white); // QtPdf renders on a transparent background
    QPainter painter(&page);
    painter.drawImage(0, 0, document.render(pageIndex, pixels));
    return page;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace veskar::seed
