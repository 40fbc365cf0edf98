#pragma once

// What every export of the results side shares: the default file name, the save dialog that makes
// sure of the extension, and a write that replaces the target whole or leaves it untouched.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace veskar::results {

/// Markup removed, characters unsafe in file names and white-space runs made "_", each part cut to 50
/// UTF-16 units (never half a surrogate pair), joined by "_", then "_", the local time and the extension.
QString exportFileName(const QString& extension, const QStringList& parts,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

/// The native save dialog, behind a seam so tests can script it.
class SaveFileDialog
{
public:
    virtual ~SaveFileDialog() = default;
    /// The chosen path, or none when cancelled. The dialog asks before overwriting an existing file.
    virtual QCoro::Task<std::optional<QString>> getSaveFileName(QString title, QString suggestedName,
                                                                std::optional<QString> initialFolder,
                                                                QString extension) = 0;
};

/// The chosen path ending in ".<extension>", or none when the user cancels. When the extension had to
/// be added and a file of that name exists, asks again in that file's folder.
QCoro::Task<std::optional<QString>> chooseExportDestination(SaveFileDialog& dialog, QString title, QString extension,
                                                            QString suggestedName);

/// Writes to "<target>.<uuid>.tmp" beside the target, flushes it to disk and renames it over the
/// target on a worker thread. Throws FileSystemException with the first failure; never leaves the
/// temporary file or a partial target behind.
QCoro::Task<> writeFileAtomically(QString targetPath, QByteArray bytes);
/// The same, blocking; for workers.
void writeFileAtomicallyNow(const QString& targetPath, const QByteArray& bytes);

} // namespace veskar::results
