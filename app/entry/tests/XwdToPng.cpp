// Converts Xvfb's frame-buffer file (XWD, 32 bits per pixel, TrueColor) into a PNG, optionally cropped
// to a rectangle: xwd_to_png INPUT OUTPUT [x y width height].
// xwd_to_png --login-page INPUT OUTPUT x y width height crops to the window and exits 0 only when it
// shows the wide login page: the dark introduction panel on the left, the light form side on the right
// and the blue sign-in button there.
#include "XwdFrame.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool near(QRgb pixel, QRgb expected, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance
           && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

bool showsLoginPage(const QImage& window)
{
    const int w = window.width();
    const int h = window.height();
    const QRgb intro = window.pixel(w / 20, h / 4);
    const bool darkIntro = qRed(intro) < 70 && qGreen(intro) < 70 && qBlue(intro) < 90;
    const bool lightForm = near(window.pixel(w - 8, 8), qRgb(0xF7, 0xF7, 0xF5), 3);
    int blue = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = w / 2; x < w; ++x)
            blue += near(window.pixel(x, y), qRgb(0x25, 0x63, 0xEB), 6) ? 1 : 0;
    }
    std::printf("intro %06x, form %06x, button pixels %d\n", intro & 0xFFFFFF, window.pixel(w - 8, 8) & 0xFFFFFF, blue);
    return darkIntro && lightForm && blue > 3000;
}

} // namespace

int main(int argc, char** argv)
{
    bool checkLogin = false;
    if (argc > 1 && std::strcmp(argv[1], "--login-page") == 0) {
        checkLogin = true;
        ++argv;
        --argc;
        if (argc != 7)
            return 2;
    }
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT [x y width height]\n", argv[0]);
        return 2;
    }
    QString error;
    QImage image = veskar::testing::readXwdFrame(QString::fromLocal8Bit(argv[1]), &error);
    if (image.isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (argc == 7)
        image = image.copy(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        return 1;
    return !checkLogin || showsLoginPage(image) ? 0 : 3;
}
