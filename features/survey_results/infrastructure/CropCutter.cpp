/*
 * Cuts a box out of an encoded page image and returns it as PNG bytes with its pixel size, or a
 * message saying which step failed. Standard exceptions are turned into messages too, so callers
 * handle a failure through the variant.
 */
#include "features/survey_results/infrastructure/CropCutter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <exception>

namespace veskar::results {

std::variant<CropResult, QString> cutCrop(const QByteArray& pageBytes, const BoundingBox& requested)
{
    try {
        QImage page;
        if (!page.loadFromData(pageBytes) || page.isNull())
            return QStringLiteral("Failed to decode image");
        const BoundingBox box = BoundingBox::normalized(requested.x1, requested.y1, requested.x2, requested.y2)
                                    .clampTo(page.width(), page.height());
        // Written as a negated condition so that a NaN coordinate, for which each comparison is
        // false, is rejected as well.
        if (!(box.x1 >= 0 && box.y1 >= 0 && box.x1 < box.x2 && box.y1 < box.y2))
            return QStringLiteral("Invalid bounding box after clamping: ") + box.text();
        // Rounds outwards so that partly covered pixels are kept: x from 10.2 to 20.1 gives
        // columns 10 to 20, a width of 11.
        const int x = static_cast<int>(std::floor(box.x1));
        const int y = static_cast<int>(std::floor(box.y1));
        const int width = static_cast<int>(std::ceil(box.x2)) - x;
        const int height = static_cast<int>(std::ceil(box.y2)) - y;
        if (width < 1 || height < 1)
            return QStringLiteral("Invalid bounding box size after rounding: %1x%2").arg(width).arg(height);
        // The copy owns its pixels, which is why the page can be released next.
        const QImage crop = page.copy(x, y, width, height);
        page = QImage(); // the decoded page goes before encoding
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!crop.save(&buffer, "PNG"))
            return QStringLiteral("Unexpected crop error: PNG encoding failed");
        return CropResult{png, width, height};
    } catch (const std::exception& e) {
        return QStringLiteral("Unexpected crop error: ") + QString::fromUtf8(e.what());
    }
}

std::optional<std::pair<int, int>> decodedSize(const QByteArray& bytes)
{
    // A full decode, not just the header: a cut-off file must count as broken.
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull())
        return std::nullopt;
    return std::pair(image.width(), image.height());
}

} // namespace veskar::results
