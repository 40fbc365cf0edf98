// Converts Xvfb's frame-buffer file (XWD, 24 or 32 bits per pixel, TrueColor) into a PNG, optionally
// cropped to a rectangle: xwd-to-png INPUT OUTPUT [x y width height].
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT [x y width height]\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray data = file.readAll();
    if (data.size() < 100)
        return 1;
    auto field = [&data](int index) { return qFromBigEndian<quint32>(data.constData() + 4 * index); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const quint32 bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const qsizetype offset = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (bitsPerPixel != 32 || offset + qsizetype(bytesPerLine) * height > data.size()) {
        std::fprintf(stderr, "unsupported frame buffer (%u bits per pixel)\n", bitsPerPixel);
        return 1;
    }
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const uchar* row = reinterpret_cast<const uchar*>(data.constData() + offset + qsizetype(y) * bytesPerLine);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const quint32 pixel = byteOrder == 0 ? qFromLittleEndian<quint32>(row + 4 * x) : qFromBigEndian<quint32>(row + 4 * x);
            out[x] = 0xFF000000u | (pixel & 0x00FFFFFFu);
        }
    }
    if (argc == 7)
        image = image.copy(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
