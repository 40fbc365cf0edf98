/*
 * Links the survey results pages to the exports feature, so that neither needs the other's types.
 * Callbacks given to the pages convert result states and periods into export types and start the
 * export; in the other direction, the export feature gets its file names, dialogs and atomic
 * writing from the results code through an overridden provider. The callbacks refer to the
 * container, which must outlive the pages that hold them.
 */
#include "app/entry/ExportsBridge.h"

#include "features/exports/ExportsWiring.h"
#include "features/exports/presentation/ExportEntryPoints.h"
#include "features/survey_results/application/ExportFiles.h"
#include "features/survey_results/presentation/ChartViews.h"
#include "features/survey_results/presentation/PeriodPanel.h"
#include "features/survey_results/presentation/QtSaveFileDialog.h"
#include "shared/dialogs/FileDialogs.h"

#include <veskar/di/Container.h>

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QPointer>

namespace veskar::app {

namespace {

QCoro::Task<std::optional<QString>> chooseFolder(QString title)
{
    auto* dialog = new QFileDialog(QApplication::activeWindow(), title, dialogs::startFolder());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->open();
    auto choosing = dialogs::chosenFiles(dialog);
    const QStringList folders = co_await std::move(choosing);
    // An empty list means that no folder was chosen; it becomes nullopt, so callers never see an
    // empty path.
    if (folders.isEmpty())
        co_return std::nullopt;
    co_return folders.first();
}

QCoro::Task<std::optional<QString>> chooseDestination(QString title, QString extension, QString suggested)
{
    // The helper takes the dialog by reference, so this coroutine owns it across the await; the
    // object must not go before the answer arrives.
    auto dialog = std::make_shared<results::QtSaveFileDialog>(QApplication::activeWindow());
    auto choosing = results::chooseExportDestination(*dialog, title, extension, suggested);
    std::optional<QString> path = co_await std::move(choosing);
    co_return path;
}

/// The results' range calendar in a dialog: the first tap starts a range, the second ends it.
std::optional<exports::DateRange> pickRangeWithCalendar(QWidget* parent, std::optional<exports::DateRange> initial,
                                                        QDate first, QDate last)
{
    // The handlers below capture locals by reference. That works because exec() does not return
    // until the dialog closes, and the connections end with the dialog.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Zakres dat"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* calendar = new results::PeriodRangeCalendar(&dialog);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    std::optional<QDate> start = initial ? std::optional<QDate>(initial->first) : std::nullopt;
    std::optional<QDate> end = initial ? std::optional<QDate>(initial->second) : std::nullopt;
    QDate month = start.value_or(QDate::currentDate());
    // The calendar shows whole months, so the start is reduced to its first day: 17 May opens the
    // page of 1 May. Without an initial range, today's month is shown.
    month = QDate(month.year(), month.month(), 1);
    const auto refresh = [&] {
        calendar->setInputs(month, start, end, first, last);
        // A start alone is enough for OK, since a missing end means a one-day range.
        buttons->button(QDialogButtonBox::Ok)->setEnabled(start.has_value());
    };
    QObject::connect(calendar, &results::PeriodRangeCalendar::dayTapped, &dialog, [&](const QDate& day) {
        // Tapping 10 and then 14 gives 10–14. A tap on 8 after 10 starts again at 8, and so does
        // any tap once the range is complete. Tapping 10 twice gives 10–10, because an equal day
        // is not earlier.
        if (!start || end || day < *start) {
            start = day;
            end.reset();
        } else {
            end = day;
        }
        refresh();
    });
    QObject::connect(calendar, &results::PeriodRangeCalendar::monthChanged, &dialog, [&](const QDate& shown) {
        month = shown;
        refresh();
    });
    refresh();
    // Rejecting the dialog and having no start both return nullopt, so the dereference below
    // always has a value.
    if (dialog.exec() != QDialog::Accepted || !start)
        return std::nullopt;
    return exports::DateRange{*start, end.value_or(*start)};
}

exports::ExportPeriod exportPeriodOf(const results::SummaryPeriod& period)
{
    // The end stays exclusive: it is the day after the last one included, and ExportPeriod
    // receives it unchanged.
    return {period.dateStart(), period.dateEndExclusive(), period.label()};
}

QList<exports::ExportCrop> cropsOf(const results::OpenQuestionState& state)
{
    QList<exports::ExportCrop> crops;
    for (const results::OpenAnswerImage& image : state.images) {
        std::shared_ptr<results::PendingCrop> pending = image.imageData;
        // Nothing is loaded here; the bytes are fetched when the export calls this function. It
        // shares ownership of the crop, so the image remains available even if the page's state
        // changes meanwhile.
        auto bytes = [pending]() -> QCoro::Task<QByteArray> {
            if (!pending)
                co_return QByteArray();
            // The signal is awaited only while the crop is unfinished. If it had already been
            // emitted, waiting for it would never end.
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
    // Must happen before the provider is first used; AppRoot does it ahead of building any view.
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
        // The period is converted at the click, and the dialog gets the calendar above as its way
        // of picking another range.
        exports::openResponseExportDialog(container, from, templateUid, exportPeriodOf(period), pickRangeWithCalendar);
    };
    return services;
}

results::QuestionPageServices questionPageServices(di::Container& container)
{
    results::QuestionPageServices services;
    services.exportPng = [&container](QWidget*, const results::ChartData& chart, const QString& questionTitle,
                                      results::AnswerChartView* view) {
        // The chart views' own capture: the chart as laid out now, on white, at pixel ratio 2.
        exports::exportChartPng(container, chart.displayName(), questionTitle, view,
                                [](QWidget& widget) { return results::captureWidget(widget, widget.rect(), 2.0); });
    };
    // Crops and categories are built from the state at the moment of the click. The whole list
    // goes along even for a single image, and imageId tells which one to save.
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
