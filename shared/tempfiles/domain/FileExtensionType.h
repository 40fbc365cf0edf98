#pragma once

#include <QString>

namespace veskar::tempfiles {

/// The kind of a tracked file. Scanning's format conversion switches on the declaration order.
enum class FileExtensionType { png = 0, pdf = 1, bmp = 2, notSpecific = 3 };

/// The text after the dot in the name of a file created with `type`.
QString extension(FileExtensionType type);

/// "FileExtensionType.png" and so on.
QString toString(FileExtensionType type);

/// The kind named by the ending of `path`, ignoring case; notSpecific for any other ending.
FileExtensionType tryDetectExt(const QString& path);

} // namespace veskar::tempfiles
