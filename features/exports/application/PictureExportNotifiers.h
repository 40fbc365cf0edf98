#pragma once

// Saving pictures of the question details: the open answers' crops into a folder, and one chart as a
// PNG file. Outcomes become notices; a cancelled dialog is no failure.

#include "features/exports/application/ExportPorts.h"
#include "features/exports/domain/ImageExportNames.h"

#include <QObject>

#include <functional>
#include <memory>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::exports {

/// One crop of an open answer; `bytes` yields its PNG (empty when the crop could not be made).
struct ExportCrop
{
    QString id;
    std::function<QCoro::Task<QByteArray>()> bytes;
    QSet<QString> categoryIds;
    QDateTime submittedAt;
};

/// The PNG of a chart as shown, or none when it is gone, hidden or not on screen.
using ChartCapture = std::function<QCoro::Task<std::optional<QByteArray>>()>;

struct PictureExportState
{
    bool loading = false;
    std::optional<QString> message;
    AppErrorPtr error;
};

/// Crops by `submittedAt`, oldest first; equal times keep the list's order.
QList<ExportCrop> cropsInSaveOrder(const QList<ExportCrop>& crops);

class PictureExportNotifier : public QObject
{
    Q_OBJECT
public:
    const PictureExportState& state() const { return m_state; }

signals:
    void changed();

protected:
    PictureExportNotifier(std::shared_ptr<notices::AppNotices> notices, QString logContext, QString failureMessage,
                          QObject* parent);
    void start();
    void succeed(std::optional<QString> message);
    void fail(const std::exception_ptr& error);

    std::shared_ptr<notices::AppNotices> m_notices;

private:
    QString m_logContext;
    QString m_failureMessage;
    PictureExportState m_state;
};

class ImageExportNotifier final : public PictureExportNotifier
{
    Q_OBJECT
public:
    ImageExportNotifier(std::shared_ptr<ImageExportOperations> operations, std::shared_ptr<notices::AppNotices> notices,
                        QObject* parent = nullptr);

    QCoro::Task<> saveSingleImage(QList<ExportCrop> crops, QList<ExportCategory> categories,
                                  QHash<QString, QSet<QString>> assignments, ExportCrop crop);
    QCoro::Task<> saveAllImages(QList<ExportCategory> categories, QHash<QString, QSet<QString>> assignments,
                                QList<ExportCrop> crops);

private:
    std::shared_ptr<ImageExportOperations> m_operations;
};

class ChartExportNotifier final : public PictureExportNotifier
{
    Q_OBJECT
public:
    ChartExportNotifier(std::shared_ptr<ChartExportOperations> operations, ExportFileServices files,
                        std::shared_ptr<notices::AppNotices> notices, QObject* parent = nullptr);

    QCoro::Task<> exportChartAsPng(QString chartDisplayName, QString questionTitle, ChartCapture capture);

private:
    std::shared_ptr<ChartExportOperations> m_operations;
    ExportFileServices m_files;
};

} // namespace veskar::exports
