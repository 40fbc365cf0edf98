/*
 * Takes a chart report from the question where to store it to the finished PDF file. Choosing the
 * destination and saving are separate calls that share only the injected renderer, dialog and font
 * loader. A save renders the questions one after another, then loads the fonts, has the pages
 * encoded on a worker and writes the returned bytes. The stages run inside guards that turn a
 * failure into an error result, and a chart that cannot be rendered ends the save before the file
 * is touched.
 */
#include "features/chart_report/infrastructure/FilePickerChartPdfOperations.h"

#include "features/chart_report/infrastructure/ChartPdfEncoder.h"
#include "features/survey_results/application/ExportFiles.h"

#include "core/Guard.h"

#include <veskar/async/Worker.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace veskar::chartreport {

QByteArray loadChartPdfFontAsset(const QString& assetPath)
{
    const QString name = QFileInfo(assetPath).fileName();
    // Tried in this order, and only the asset's file name counts: "assets/fonts/Ubuntu-Bold.ttf"
    // is looked up as ":/veskar/fonts/Ubuntu-Bold.ttf" first, then in the two folders beside the
    // executable.
    const QStringList candidates{QStringLiteral(":/veskar/fonts/") + name,
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/data/fonts/") + name,
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/") + name};
    for (const QString& candidate : candidates) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    throw std::runtime_error("Font asset not found: " + assetPath.toStdString());
}

FilePickerChartPdfOperations::FilePickerChartPdfOperations(std::shared_ptr<ChartPdfChartRenderer> renderer,
                                                           std::shared_ptr<results::SaveFileDialog> dialog,
                                                           FontAssetLoader loadFont)
    : m_renderer(std::move(renderer))
    , m_dialog(std::move(dialog))
    , m_loadFont(std::move(loadFont))
{
}

QCoro::Task<Result<std::optional<QString>>> FilePickerChartPdfOperations::chooseDestination(QString defaultFileName)
{
    auto choosing = guard(
        [dialog = m_dialog, defaultFileName]() -> QCoro::Task<std::optional<QString>> {
            auto asking = results::chooseExportDestination(*dialog, QStringLiteral("Zapisz wszystkie wykresy jako PDF"),
                                                           QStringLiteral("pdf"), defaultFileName);
            co_return co_await std::move(asking);
        },
        QStringLiteral("chartPdf/chooseDestination"));
    co_return co_await std::move(choosing);
}

QCoro::Task<Result<>> FilePickerChartPdfOperations::save(QString path, ChartPdfDocument document)
{
    const auto renderer = m_renderer;
    const auto loadFont = m_loadFont;
    QList<RenderedChartPdf> charts;
    for (const ChartPdfQuestion& question : document.questions()) {
        // Awaited one by one, so charts ends up in question order; the encoder matches charts to
        // questions and throws when they do not fit.
        auto rendering = guard(
            [renderer, question]() -> QCoro::Task<RenderedChartPdf> {
                auto pending = renderer->render(question);
                co_return co_await std::move(pending);
            },
            QStringLiteral("chartPdf/renderWidgets"));
        auto rendered = co_await std::move(rendering);
        if (!rendered)
            co_return Err(rendered.error());
        charts << *rendered;
    }
    // One guard for fonts, encoding and writing: a throw from one of them becomes the error of the
    // whole step. The worker gets its own copy of the input.
    auto saving = guard(
        [path, document, charts, loadFont]() -> QCoro::Task<> {
            const QByteArray regular = loadFont(QStringLiteral("assets/fonts/Ubuntu-Regular.ttf"));
            const QByteArray bold = loadFont(QStringLiteral("assets/fonts/Ubuntu-Bold.ttf"));
            const ChartPdfEncodeInput input{bold, charts, document, regular};
            auto encoding = async::runOnWorker([input] { return encodeChartPdf(input); });
            const QByteArray pdf = co_await std::move(encoding);
            auto writing = results::writeFileAtomically(path, pdf);
            co_await std::move(writing);
        },
        QStringLiteral("chartPdf/save"));
    co_return co_await std::move(saving);
}

} // namespace veskar::chartreport
