#pragma once

// An image as the bytes of a file in `format` (quality -1: the format's default).

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace veskar::scanning {

inline QByteArray imageBytes(const QImage& image, const char* format = "PNG", int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace veskar::scanning
