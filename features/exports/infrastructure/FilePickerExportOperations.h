/*
 * Declares the three export operations that save through the shared file services: response
 * tables, images and chart PNGs. Each class holds its own copy of those services and reports
 * through a task that yields a Result.
 */
#pragma once

#include "features/exports/application/ExportPorts.h"

namespace veskar::exports {

/// Asks for the destination, encodes on a worker of its own and writes the file atomically.
class FilePickerResponseExportOperations final : public ResponseExportOperations
{
public:
    explicit FilePickerResponseExportOperations(ExportFileServices files);
    QCoro::Task<Result<std::optional<QString>>> save(ResponseExportDocument document, ResponseExportFormat format,
                                                     ResponseExportScope scope) override;

private:
    ExportFileServices m_files;
};

// pickDirectory and saveImageToDirectory share no state beyond the services: the caller passes the
// folder to each save, so many images can follow one question to the user.
class FilePickerImageExportOperations final : public ImageExportOperations
{
public:
    explicit FilePickerImageExportOperations(ExportFileServices files);
    QCoro::Task<Result<std::optional<QString>>> pickDirectory() override;
    QCoro::Task<Result<QString>> saveImageToDirectory(QString directory, QString fileName, QByteArray bytes) override;

private:
    ExportFileServices m_files;
};

class FilePickerChartExportOperations final : public ChartExportOperations
{
public:
    explicit FilePickerChartExportOperations(ExportFileServices files);
    QCoro::Task<Result<std::optional<QString>>> saveChartAsPng(QByteArray png, QString defaultFileName) override;

private:
    ExportFileServices m_files;
};

} // namespace veskar::exports
