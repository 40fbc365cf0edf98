#pragma once

// Reads the frame-buffer file that Xvfb keeps with -fbdir (XWD, 32 bits per pixel, TrueColor): what
// the X server shows, independent of the program that drew it.

#include <QImage>
#include <QString>

namespace veskar::testing {

/// The whole screen; a null image with `error` set when the file cannot be read or has another format.
QImage readXwdFrame(const QString& path, QString* error = nullptr);

} // namespace veskar::testing
