#include "app/entry/ExportsBridge.h"

#include "features/exports/ExportsWiring.h"
#include "features/exports/presentation/ExportEntryPoints.h"
#include "features/survey_results/application/ExportFiles.h"
#include "features/survey_results/presentation/QtSaveFileDialog.h"

#include <veskar/di/Container.h>

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace veskar::app {

namespace {

QCoro::Task<std::optional<QString>> chooseFolder(QString title)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().first();
}

QCoro::Task<std::optional<QString>> chooseDestination(QString title, QString extension, QString suggested)
{
    auto dialog = std::make_shared<results::QtSaveFileDialog>(QApplication::activeWindow());
    auto choosing = results::chooseExportDestination(*dialog, title, extension, suggested);
    std::optional<QString> path = co_await std::move(choosing);
    co_return path;
}

exports::ExportPeriod exportPeriodOf(const results::SummaryPeriod& period)
{
    return {period.dateStart(), period.dateEndExclusive(), period.label()};
}

QList<exports::ExportCrop> cropsOf(const results::OpenQuestionState& state)
{
    QList<exports::ExportCrop> crops;
    for (const results::OpenAnswerImage& image : state.images) {
        std::shared_ptr<results::PendingCrop> pending = image.imageData;
        auto bytes = [pending]() -> QCoro::Task<QByteArray> {
            if (!pending)
                co_return QByteArray();
            if (!pending->isReady())
                co_await qCoro(pending.get(), &results::PendingCrop::ready);
            co_return pending->bytes();
        };
        crops << exports::ExportCrop{image.id, bytes, image.categoryIds, image.submittedAt};
    }
    return crops;
}

QList<exports::ExportCategory> categoriesOf(const results::OpenQuestionState& state)
{
    QList<exports::ExportCategory> categories;
    for (const results::AnswerCategory& category : state.categories)
        categories << exports::ExportCategory{category.id, category.name};
    return categories;
}

} // namespace

void installExportFileServices(di::Container& container)
{
    container.overrideWith(exports::exportFileServicesProvider, [](di::Ref&) {
        exports::ExportFileServices files;
        files.fileName = [](const QString& extension, const QStringList& parts) {
            return results::exportFileName(extension, parts);
        };
        files.chooseDestination = chooseDestination;
        files.chooseFolder = chooseFolder;
        files.writeAtomically = [](QString path, QByteArray bytes) {
            return results::writeFileAtomically(std::move(path), std::move(bytes));
        };
        return std::make_shared<exports::ExportFileServices>(std::move(files));
    });
}

results::ResultsPageServices resultsPageServices(di::Container& container)
{
    results::ResultsPageServices services;
    services.panel.exportResponses = [&container](QWidget* from, const QString& templateUid,
                                                  const results::SummaryPeriod& period) {
        exports::openResponseExportDialog(container, from, templateUid, exportPeriodOf(period));
    };
    return services;
}

results::QuestionPageServices questionPageServices(di::Container& container)
{
    results::QuestionPageServices services;
    services.exportPng = [&container](QWidget*, const results::ChartData& chart, const QString& questionTitle,
                                      results::AnswerChartView* view) {
        exports::exportChartPng(container, chart.displayName(), questionTitle, view);
    };
    services.openDialogs.saveImage = [&container](QWidget*, const results::OpenQuestionState& state,
                                                  const QString& imageId) {
        exports::saveCropImage(container, cropsOf(state), categoriesOf(state), state.categoryAssignments, imageId);
    };
    services.openDialogs.saveAllImages = [&container](QWidget*, const results::OpenQuestionState& state) {
        exports::saveAllCropImages(container, cropsOf(state), categoriesOf(state), state.categoryAssignments);
    };
    return services;
}

} // namespace veskar::app
