#pragma once

// File names of exported crops: the position, then the crop's labels made safe for any file system.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace veskar::exports {

struct ExportCategory
{
    QString id;
    QString name;
};

/// The assignment entry when there is one (even an empty one), else the crop's own ids; the names in
/// category order joined by "-", or "uncategorized".
QString resolveCategoryName(const QString& cropId, const QSet<QString>& ownIds, const QList<ExportCategory>& categories,
                            const QHash<QString, QSet<QString>>& assignments);
/// Unsafe characters and white-space runs made "-", dots and blanks trimmed at both ends, device names
/// prefixed with "_", at most 50 UTF-16 units (never half a surrogate pair), "uncategorized" when empty.
QString sanitizeLabelName(const QString& label);
/// "0003_Tak-Nie.png": the position padded to four digits, "_", the cleaned label.
QString cropFileName(int position, const QString& label);

} // namespace veskar::exports
