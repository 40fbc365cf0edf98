/*
 * Saves crops and charts as picture files and reports the outcome as state and as a notice. An
 * export runs as a coroutine: start() marks it running, the port calls follow, and succeed() or
 * fail() ends it. Failed Results are raised as exceptions, so they and thrown errors meet in one
 * catch block. The coroutines work on local copies of the ports and reach the notifier after a
 * wait through a QPointer, so a save goes on even if the notifier is destroyed, though its outcome
 * is then not reported.
 */
#include "features/exports/application/PictureExportNotifiers.h"

#include "shared/notices/application/AppNotices.h"

#include "core/AppLogger.h"
#include "core/Guard.h"

#include <QPointer>

#include <algorithm>

namespace veskar::exports {

// Oldest submission first; crops with equal times keep their given order. Both image saves number
// files by this order, so a crop gets the same number either way if the same list is passed.
QList<ExportCrop> cropsInSaveOrder(const QList<ExportCrop>& crops)
{
    QList<ExportCrop> sorted = crops;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ExportCrop& a, const ExportCrop& b) { return a.submittedAt < b.submittedAt; });
    return sorted;
}

PictureExportNotifier::PictureExportNotifier(std::shared_ptr<notices::AppNotices> notices, QString logContext,
                                             QString failureMessage, QObject* parent)
    : QObject(parent)
    , m_notices(std::move(notices))
    , m_logContext(std::move(logContext))
    , m_failureMessage(std::move(failureMessage))
{
}

// Also clears the message and error of the previous export, so observers do not see an old outcome
// beside a running one.
void PictureExportNotifier::start()
{
    m_state = {true, std::nullopt, nullptr};
    emit changed();
}

// No message means the user cancelled: the state returns to idle and no notice is shown.
void PictureExportNotifier::succeed(std::optional<QString> message)
{
    m_state = {false, message, nullptr};
    emit changed();
    if (message)
        m_notices->showInfo(*message);
}

// Rethrows the stored exception to learn its type. An AppError is cloned, because the caught
// reference does not outlive the handler, and is taken as already logged. Anything else is wrapped
// in an UnexpectedError and logged here. The state is updated before the notice appears.
void PictureExportNotifier::fail(const std::exception_ptr& error)
{
    AppErrorPtr appError;
    try {
        std::rethrow_exception(error);
    } catch (const AppError& known) {
        appError = known.clone(); // a port's error was logged by its guard
    } catch (...) {
        appError = std::make_shared<UnexpectedError>(m_failureMessage, error);
        appLogger().appError(*appError, m_logContext);
    }
    m_state = {false, std::nullopt, appError};
    emit changed();
    m_notices->showError(appError);
}

ImageExportNotifier::ImageExportNotifier(std::shared_ptr<ImageExportOperations> operations,
                                         std::shared_ptr<notices::AppNotices> notices, QObject* parent)
    : PictureExportNotifier(std::move(notices), QStringLiteral("ImageExportNotifier"),
                            QStringLiteral("image export failed"), parent)
    , m_operations(std::move(operations))
{
}

QCoro::Task<> ImageExportNotifier::saveSingleImage(QList<ExportCrop> crops, QList<ExportCategory> categories,
                                                   QHash<QString, QSet<QString>> assignments, ExportCrop crop)
{
    // Becomes null when the notifier is deleted. Members must not be used after the first co_await
    // without testing it, which is why the operations are copied to a local as well.
    const QPointer<ImageExportNotifier> self(this);
    const auto operations = m_operations;
    start();
    std::exception_ptr failure;
    try {
        auto picking = operations->pickDirectory();
        const auto folder = co_await std::move(picking);
        if (!folder)
            folder.error()->raise();
        // The Result holds an optional: a failed Result was raised above, while an empty optional
        // means the dialog was cancelled. Below, **folder unwraps both layers to the path.
        if (!*folder) {
            if (self)
                succeed(std::nullopt);
            co_return;
        }
        const QList<ExportCrop> ordered = cropsInSaveOrder(crops);
        // One-based place of the crop in save order, so the third oldest gets 3. It stays 1 if the
        // id is not in the list.
        int position = 1;
        for (int i = 0; i < ordered.size(); ++i) {
            if (ordered[i].id == crop.id) {
                position = i + 1;
                break;
            }
        }
        const QString fileName =
            cropFileName(position,
                         sanitizeLabelName(resolveCategoryName(crop.id, crop.categoryIds, categories, assignments)));
        // Image data is read only after a folder was chosen, so a cancelled dialog costs no
        // reading.
        auto reading = crop.bytes();
        const QByteArray bytes = co_await std::move(reading);
        // A crop that could not be made is no picture: nothing is written and the user is told.
        if (bytes.isEmpty()) {
            const UnexpectedError empty(QStringLiteral("image export failed: the crop has no image data"));
            // Logged here because fail() does not log an AppError again.
            appLogger().appError(empty, QStringLiteral("ImageExportNotifier"));
            throw empty;
        }
        auto writing = operations->saveImageToDirectory(**folder, fileName, bytes);
        const auto written = co_await std::move(writing);
        if (!written)
            written.error()->raise();
        if (self)
            succeed(QStringLiteral("Obraz zapisany: ") + fileName);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        fail(failure);
}

QCoro::Task<> ImageExportNotifier::saveAllImages(QList<ExportCategory> categories,
                                                 QHash<QString, QSet<QString>> assignments, QList<ExportCrop> crops)
{
    // Returns before start(), so an empty list opens no dialog and changes no state.
    if (crops.isEmpty())
        co_return;
    const QPointer<ImageExportNotifier> self(this);
    const auto operations = m_operations;
    start();
    std::exception_ptr failure;
    try {
        auto picking = operations->pickDirectory();
        const auto folder = co_await std::move(picking);
        if (!folder)
            folder.error()->raise();
        if (!*folder) {
            if (self)
                succeed(std::nullopt);
            co_return;
        }
        const QList<ExportCrop> ordered = cropsInSaveOrder(crops);
        int saved = 0;
        for (int i = 0; i < ordered.size(); ++i) {
            // The reference stays valid across the waits below because the list lives in the
            // coroutine frame and is not modified.
            const ExportCrop& crop = ordered[i];
            auto reading = crop.bytes();
            const QByteArray bytes = co_await std::move(reading);
            // A crop without data is skipped but keeps its number. With three crops and the second
            // one empty, the files are numbered 1 and 3 and the message counts 2 of 3. An
            // exception from bytes() is different: it ends the whole run, and files already
            // written stay.
            if (bytes.isEmpty())
                continue;
            const QString fileName = cropFileName(
                i + 1, sanitizeLabelName(resolveCategoryName(crop.id, crop.categoryIds, categories, assignments)));
            auto writing = operations->saveImageToDirectory(**folder, fileName, bytes);
            const auto written = co_await std::move(writing);
            if (written)
                ++saved; // a failed write was logged by its guard and only lowers the count
        }
        if (self)
            succeed(QStringLiteral("Zapisano %1 z %2 obrazów").arg(saved).arg(crops.size()));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        fail(failure);
}

ChartExportNotifier::ChartExportNotifier(std::shared_ptr<ChartExportOperations> operations, ExportFileServices files,
                                         std::shared_ptr<notices::AppNotices> notices, QObject* parent)
    : PictureExportNotifier(std::move(notices), QStringLiteral("ChartExportNotifier"),
                            QStringLiteral("chart export failed"), parent)
    , m_operations(std::move(operations))
    , m_files(std::move(files))
{
}

QCoro::Task<> ChartExportNotifier::exportChartAsPng(QString chartDisplayName, QString questionTitle,
                                                    ChartCapture capture)
{
    const QPointer<ChartExportNotifier> self(this);
    const auto operations = m_operations;
    // Copied for the same reason as the operations: fileName is called after a wait, when the
    // notifier may be gone.
    const auto files = m_files;
    start();
    std::exception_ptr failure;
    try {
        // The chart is captured before the save dialog opens, so a failed capture ends the export
        // without asking for a path.
        auto capturing = capture();
        const std::optional<QByteArray> png = co_await std::move(capturing);
        if (!png || png->isEmpty()) {
            const UnexpectedError missing(QStringLiteral("chart capture returned null"));
            appLogger().appError(missing, QStringLiteral("ChartExportNotifier"));
            throw missing;
        }
        const QString defaultName = files.fileName(QStringLiteral("png"), {questionTitle, chartDisplayName});
        auto saving = operations->saveChartAsPng(*png, defaultName);
        const auto saved = co_await std::move(saving);
        if (!saved)
            saved.error()->raise();
        // An empty optional from the port means a cancelled dialog and is passed on as no message.
        if (self)
            succeed(*saved ? std::optional<QString>(QStringLiteral("Wykres zapisany: ") + **saved) : std::nullopt);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        fail(failure);
}

} // namespace veskar::exports
