#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace veskar::settings {

/// The bucket's own limit: a file of exactly this size still passes.
inline constexpr qsizetype kMaxLogoBytes = 5'242'880;
/// Largest width and height a logo may declare.
inline constexpr quint32 kMaxLogoSide = 8000;

/// The PNG signature, an IHDR chunk first and a width and height of 1 to 8000.
bool isValidPngWithSafeSize(const QByteArray& bytes);

/// The warning for a chosen logo file, or none when it may be uploaded. Checked in order: the name ends
/// with ".png" (any case), bytes were read, the size limit, the PNG check.
std::optional<QString> logoFileProblem(const QString& fileName, const QByteArray& bytes);

} // namespace veskar::settings
