/*
 * Decides whether a chosen file may become the logo, reading only the PNG header fields and never
 * decoding the image.
 */
#include "features/settings/domain/LogoCheck.h"

#include <QtEndian>

#include <array>

namespace veskar::settings {

namespace {

quint32 bigEndian32(const QByteArray& bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}

} // namespace

bool isValidPngWithSafeSize(const QByteArray& bytes)
{
    static constexpr std::array<unsigned char, 8> signature{137, 80, 78, 71, 13, 10, 26, 10};
    // The fields read below end at byte 24: signature 8, chunk length 4, type 4, width 4, height
    // 4.
    if (bytes.size() < 24)
        return false;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        // Where char is signed, 137 would read as -119 and never match without the cast.
        if (static_cast<unsigned char>(bytes[qsizetype(i)]) != signature[i])
            return false;
    }
    if (bytes.mid(12, 4) != QByteArrayLiteral("IHDR"))
        return false;
    const quint32 width = bigEndian32(bytes, 16);
    const quint32 height = bigEndian32(bytes, 20);
    // The sides are unsigned, so a huge declared value stays large and fails the upper bound.
    return width >= 1 && width <= kMaxLogoSide && height >= 1 && height <= kMaxLogoSide;
}

std::optional<QString> logoFileProblem(const QString& fileName, const QByteArray& bytes)
{
    if (!fileName.toLower().endsWith(QStringLiteral(".png")))
        return QStringLiteral("Wybierz plik w formacie PNG");
    if (bytes.isEmpty())
        return QStringLiteral("Nie udało się wczytać pliku");
    if (bytes.size() > kMaxLogoBytes)
        return QStringLiteral("Plik jest za duży (max 5 MB)");
    if (!isValidPngWithSafeSize(bytes))
        return QStringLiteral("Nieprawidłowy lub zbyt duży plik PNG");
    return std::nullopt;
}

} // namespace veskar::settings
