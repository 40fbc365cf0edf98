#pragma once

// The save ports of the exports and the file services they are handed by the program's wiring (the
// results side owns the default file name, the save dialog with its extension rule and the atomic write).

#include "features/exports/domain/ResponseExportFiles.h"

#include "core/Result.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace veskar::exports {

struct ExportFileServices
{
    /// Default file name of the parts with the local time and the extension.
    std::function<QString(const QString& extension, const QStringList& parts)> fileName;
    /// The save dialog; the path ends in ".<extension>", none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString extension, QString suggestedName)>
        chooseDestination;
    /// The folder dialog; none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> chooseFolder;
    /// Replaces the target whole or leaves it as it was; throws on failure.
    std::function<QCoro::Task<>(QString path, QByteArray bytes)> writeAtomically;
};

class ResponseExportOperations
{
public:
    virtual ~ResponseExportOperations() = default;
    /// The written path, or none when the user cancelled the file dialog.
    virtual QCoro::Task<Result<std::optional<QString>>> save(ResponseExportDocument document,
                                                             ResponseExportFormat format,
                                                             ResponseExportScope scope) = 0;
};

class ImageExportOperations
{
public:
    virtual ~ImageExportOperations() = default;
    /// The chosen folder, or none when cancelled.
    virtual QCoro::Task<Result<std::optional<QString>>> pickDirectory() = 0;
    /// The written path.
    virtual QCoro::Task<Result<QString>> saveImageToDirectory(QString directory, QString fileName,
                                                              QByteArray bytes) = 0;
};

class ChartExportOperations
{
public:
    virtual ~ChartExportOperations() = default;
    /// The written path, or none when cancelled.
    virtual QCoro::Task<Result<std::optional<QString>>> saveChartAsPng(QByteArray png, QString defaultFileName) = 0;
};

} // namespace veskar::exports
