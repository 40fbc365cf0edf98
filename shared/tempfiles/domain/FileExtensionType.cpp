/*
 * Converts between file kinds, name endings and printable names, with notSpecific as the fallback
 * in both directions.
 */
#include "shared/tempfiles/domain/FileExtensionType.h"

namespace veskar::tempfiles {

QString extension(FileExtensionType type)
{
    switch (type) {
    case FileExtensionType::png:
        return QStringLiteral("png");
    case FileExtensionType::pdf:
        return QStringLiteral("pdf");
    case FileExtensionType::bmp:
        return QStringLiteral("bmp");
    // Leaves the switch for the shared return below, so a value outside the enumerators also gives
    // "tmp".
    case FileExtensionType::notSpecific:
        break;
    }
    return QStringLiteral("tmp");
}

QString toString(FileExtensionType type)
{
    switch (type) {
    case FileExtensionType::png:
        return QStringLiteral("FileExtensionType.png");
    case FileExtensionType::pdf:
        return QStringLiteral("FileExtensionType.pdf");
    case FileExtensionType::bmp:
        return QStringLiteral("FileExtensionType.bmp");
    case FileExtensionType::notSpecific:
        break;
    }
    return QStringLiteral("FileExtensionType.notSpecific");
}

FileExtensionType tryDetectExt(const QString& path)
{
    // Only the end of the lower-cased path counts: "Scan.PDF" is a pdf, while "scan.pdf.bak" is
    // notSpecific. The "tmp" ending written by extension also reads back as notSpecific.
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".png")))
        return FileExtensionType::png;
    if (lower.endsWith(QLatin1String(".pdf")))
        return FileExtensionType::pdf;
    if (lower.endsWith(QLatin1String(".bmp")))
        return FileExtensionType::bmp;
    return FileExtensionType::notSpecific;
}

} // namespace veskar::tempfiles
