/*
 * Turns an X window dump into a QImage: the header is decoded and checked first, then the pixels
 * are converted row by row. Failures leave through one helper that returns a null image and stores
 * the reason if the caller passed a string; on success that string is left untouched.
 */
#include "XwdFrame.h"

#include <QFile>
#include <QtEndian>

namespace veskar::testing {

QImage readXwdFrame(const QString& path, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error != nullptr)
            *error = text;
        return QImage();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    if (data.size() < 100)
        return fail(QStringLiteral("%1 is too short for a frame buffer").arg(path));
    // Header words are big-endian whatever the pixel byte order. The highest index read is 19,
    // bytes 76 to 79, within the 100 required above.
    auto field = [&data](int index) { return qFromBigEndian<quint32>(data.constData() + 4 * index); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const quint32 bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // Pixels follow the header and the 12-byte colour entries: 160 header bytes and 256 entries
    // give offset 3232.
    const qsizetype offset = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (bitsPerPixel != 32 || width == 0 || height == 0 || offset + qsizetype(bytesPerLine) * height > data.size())
        return fail(QStringLiteral("unsupported frame buffer (%1 bits per pixel)").arg(bitsPerPixel));
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const uchar* row = reinterpret_cast<const uchar*>(data.constData() + offset + qsizetype(y) * bytesPerLine);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const quint32 pixel =
                byteOrder == 0 ? qFromLittleEndian<quint32>(row + 4 * x) : qFromBigEndian<quint32>(row + 4 * x);
            out[x] = 0xFF000000u | (pixel & 0x00FFFFFFu);
        }
    }
    return image;
}

} // namespace veskar::testing
