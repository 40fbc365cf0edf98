/*
 * Makes filled-in scans of a template and runs scan folders through the application's import.
 * makeFilledScans fetches the template's structure and PDF, prints the copies, then renders, marks
 * and degrades each wanted page, writing the image, its page plan and reference, and at the end
 * expected.json. A counter that starts at the request's seed drives the random choices, so the
 * same request on the same template and copies picks the same answers and strokes.
 * importScanFolder wires a container of its own around a temporary store and a picker bound to the
 * folder, and counts results from the import's signals.
 */
#include "seed/FilledScans.h"

#include "seed/Seed.h"

#include "SeedSupport.h"

#include "features/printing/application/LinkedCopyUseCases.h"
#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"
#include "features/printing/infrastructure/SupabasePrintingRepositories.h"
#include "features/scanning/ScanningWiring.h"
#include "features/scanning/domain/OmrPlanning.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"
#include "shared/plugins/PluginsWiring.h"
#include "shared/tempfiles/TempFilesWiring.h"
#include "shared/tempfiles/infrastructure/LiteDb.h"
#include "shared/tempfiles/infrastructure/LocalFileRefRepository.h"
#include "shared/templates/infrastructure/SupabaseTemplateRepositories.h"

#include "core/Utils.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>

#include <markgen/Synth.h>
#include <ovrin/OmrService.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace veskar::seed {

namespace {

using Json = nlohmann::ordered_json;

// Blocks until the task is done and turns a failed Result into a SeedError, so callers can write
// straight-line code. For Result<void> the return is compiled out.
template<typename T>
T valueOf(QCoro::Task<Result<T>> task)
{
    auto result = await(std::move(task));
    if (!result)
        throw SeedError(result.error()->technicalMessage());
    if constexpr (!std::is_void_v<T>)
        return result.value();
}

/// A seeded choice per page and question.
std::uint64_t mix(std::uint64_t seed, std::uint64_t salt)
{
    // Unsigned arithmetic wraps by design. The + 1 keeps seed 0 with salt 0 from staying 0 through
    // all the steps, and the shifts and products make neighbouring seeds and questions give
    // unrelated values.
    std::uint64_t value = seed * 0x9e3779b97f4a7c15ULL + salt + 1;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so a truncated file is reported.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw SeedError(QStringLiteral("cannot write %1").arg(path));
}

/// A few words' worth of handwriting across an open box.
void writeInBox(QPainter& painter, const QRectF& box, std::uint64_t seed)
{
    // One line of writing per 90 pixels of height, between 1 and 3: a 200-pixel box gets 2, a
    // 40-pixel box still gets 1.
    const int lines = std::max(1, std::min(3, int(box.height() / 90)));
    for (int line = 0; line < lines; ++line) {
        // Spreads the lines over the height: a single one sits at 0.6 / 1.2, the middle; two in a
        // 200-pixel box sit near 55 and 145.
        const double y = box.top() + box.height() * (line + 0.6) / (lines + 0.2);
        QPainterPath path(QPointF(box.left() + box.width() * 0.05, y));
        // 6 to 15 strokes; each line reads the seed three bits further on, so the lines of one box
        // can differ in length.
        const int waves = 6 + int((seed >> (line * 3)) % 10);
        for (int i = 1; i <= waves; ++i) {
            const double x = box.left() + box.width() * (0.05 + 0.6 * i / waves);
            // Points alternate above and below the line. The swing is capped at 28 pixels and a
            // fifth of the height, which keeps the path inside the box for one, two or three
            // lines.
            path.lineTo(x, y + ((i % 2) ? -1 : 1) * std::min(28.0, box.height() * 0.2));
        }
        painter.drawPath(path);
    }
}

// One copy ready to be rendered. The tag goes into the scan's file name and keeps the copies
// apart: f001 for the first form of a standard template, c001 for copy index 0 of a batch.
struct PrintedCopy
{
    QByteArray pdf;
    QString copyUid; // empty for a standard template
    QString tag;
};

// A standard template gives the same PDF `forms` times and ignores the batch fields. Any other
// gives one stamped PDF per chosen copy of the batch; indexes the batch does not have are passed
// over, so the result can be empty.
std::vector<PrintedCopy> printCopies(const std::shared_ptr<backend::BackendClient>& client,
                                     const FilledScansRequest& request, const scanning::TemplateStructure& structure,
                                     const QByteArray& pdf)
{
    std::vector<PrintedCopy> printed;
    if (structure.surveyType == templates::SurveyType::standard) {
        for (int form = 0; form < request.forms; ++form)
            printed.push_back({pdf, QString(), QStringLiteral("f%1").arg(form + 1, 3, 10, QLatin1Char('0'))});
        return printed;
    }
    if (request.batchUid.isEmpty())
        throw SeedError(QStringLiteral("a linked-pages template needs a print batch"));
    printing::SupabasePrintBatchRepository batches(client);
    const auto batch = valueOf(batches.fetchOrCreate(request.batchUid, request.copies, request.templateShortUid));
    templates::SupabaseTemplateQrPlacementRepository placements(client);
    const auto placed = valueOf(placements.fetchForTemplate(request.templateShortUid));
    const printing::PrepareSurveyCopyPdf prepare(
        std::make_shared<printing::PdfiumQrOverlayWriter>(QStringLiteral(SEED_QR_PDFIUM_LIBRARY)));
    for (const auto& copy : batch.copies) {
        if (!request.copyIndexes.isEmpty() && !request.copyIndexes.contains(copy.copyIndex))
            continue;
        // Filled anew for each copy, because the whole struct is moved into the call below.
        printing::PrepareSurveyCopyPdf::Args args;
        args.pdfBytes = pdf;
        args.surveyType = structure.surveyType;
        args.templateShortUid = request.templateShortUid;
        args.placements = placed;
        args.batch = batch;
        args.copy = copy;
        printed.push_back({valueOf(prepare(std::move(args))), copy.uid,
                           QStringLiteral("c%1").arg(copy.copyIndex + 1, 3, 10, QLatin1Char('0'))});
    }
    return printed;
}

} // namespace

std::vector<FilledScan> makeFilledScans(const std::shared_ptr<backend::BackendClient>& client,
                                        const FilledScansRequest& request)
{
    scanning::SupabaseTemplateRepository repository(client);
    const auto structure = valueOf(repository.getByShortUid(request.templateShortUid));
    const QByteArray pdf = valueOf(repository.fetchTemplatePdf(request.templateShortUid));
    // The page count comes from the answers, not from the PDF: pages after the last one with an
    // answer are not scanned, and a template without answers yields an empty list.
    int pageCount = 0;
    for (const auto& answer : structure.answers)
        pageCount = std::max(pageCount, answer.pageIndex + 1);
    // Creates the output folder as well, being its parent.
    QDir().mkpath(request.outDir + QStringLiteral("/plans"));

    std::vector<FilledScan> scans;
    Json expected = Json::array();
    std::uint64_t stream = request.seed;
    for (const PrintedCopy& copy : printCopies(client, request, structure, pdf)) {
        for (int pageIndex = 0; pageIndex < pageCount; ++pageIndex) {
            if (!request.pageIndexes.isEmpty() && !request.pageIndexes.contains(pageIndex))
                continue;
            const int pageNumber = pageIndex + 1;
            const QString planId = QStringLiteral("%1#%2").arg(request.templateShortUid).arg(pageNumber);
            const QString planFile =
                QStringLiteral("plans/plan-%1-%2.json").arg(request.templateShortUid).arg(pageNumber);
            const QString referenceFile =
                QStringLiteral("plans/reference-%1-%2.png").arg(request.templateShortUid).arg(pageNumber);
            // Rendered from the template's PDF, without a copy's QR stamps, so one plan and one
            // reference serve all copies of the page.
            const QImage reference = renderAt300Dpi(pdf, pageIndex);
            const auto plan =
                scanning::buildOmrTemplatePlan(structure, reference.height(), pageNumber, reference.width());
            // The first copy writes both files and later copies find them there; a plan already in
            // the folder from an earlier run is kept as well.
            if (!QFile::exists(request.outDir + QLatin1Char('/') + planFile)) {
                writeFile(request.outDir + QLatin1Char('/') + planFile, QByteArray::fromStdString(plan.json.dump(2)));
                writeFile(request.outDir + QLatin1Char('/') + referenceFile, pngOf(reference));
            }

            // Each scanned page has its own number, and skipped pages use none. With seed 1, page
            // index 1 of the first copy gets 3 in a full run but 2 when it is picked alone, and so
            // other marks.
            ++stream;
            QImage page = renderAt300Dpi(copy.pdf, pageIndex);
            const auto answers = scanning::answersForPage(structure, pageNumber);
            // Holds indexes into `answers`, the numbering that the plan's bindings are compared
            // with below. The map also puts the questions in ascending order.
            std::map<int, std::vector<int>> byQuestion;
            for (int i = 0; i < answers.size(); ++i)
                byQuestion[answers[i].questionNumber].push_back(i);
            FilledScan scan;
            scan.pageNumber = pageNumber;
            scan.copyUid = copy.copyUid;
            // Marks of closed questions are only collected here and drawn later by fillAndScan;
            // handwriting is painted onto the page at once.
            std::vector<markgen::BoxToFill> boxes;
            {
                // The enclosing block ends the painter before the page is converted and read.
                QPainter pen(&page);
                pen.setRenderHint(QPainter::Antialiasing);
                pen.setPen(QPen(QColor(25, 35, 110), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                for (const auto& [question, indices] : byQuestion) {
                    // One value decides both things for a closed question: the remainder picks the
                    // answer, the bits from 8 up the kind of mark. With 258 and two answers, 258 %
                    // 2 = 0 marks the first and (258 >> 8) % 4 = 1 makes it a tick.
                    const std::uint64_t choice = mix(stream, std::uint64_t(question));
                    if (answers[indices.front()].questionType == scanning::QuestionType::text) {
                        for (int i : indices) {
                            const auto& box = answers[i].box;
                            writeInBox(pen,
                                       QRectF(QPointF(box.topLeft.x, box.topLeft.y),
                                              QPointF(box.bottomRight.x, box.bottomRight.y)),
                                       choice);
                        }
                        // Open questions are left out of `marked` and markedAnswerUids, so
                        // expected.json says nothing about them.
                        continue;
                    }
                    const int chosen = indices[choice % indices.size()];
                    // The cross is listed twice to make it about half of all marks, with ticks and
                    // fills a quarter each.
                    static constexpr markgen::MarkKind kinds[] = {markgen::MarkKind::cross, markgen::MarkKind::tick,
                                                                  markgen::MarkKind::cross, markgen::MarkKind::fill};
                    const auto& box = answers[chosen].box;
                    boxes.push_back({box.topLeft.x, box.topLeft.y, box.bottomRight.x, box.bottomRight.y,
                                     kinds[(choice >> 8) % 4]});
                    scan.markedAnswerUids.append(answers[chosen].uid);
                    // Translates the chosen answer into the plan's own terms, field label and
                    // bubble. Bindings lacking either one are skipped.
                    for (const auto& binding : plan.bindings)
                        if (binding.answerIndex == chosen && binding.fieldLabel && binding.bubbleIndex)
                            scan.marked[binding.fieldLabel->toStdString()].push_back(*binding.bubbleIndex);
                }
            }
            // fillAndScan gets rows packed without gaps, while QImage pads each row to a multiple
            // of four bytes: at width 2481 a row takes 2484. Hence the copy row by row, of the
            // width only.
            const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
            std::vector<std::uint8_t> pixels;
            pixels.reserve(std::size_t(grey.width()) * std::size_t(grey.height()));
            for (int y = 0; y < grey.height(); ++y)
                pixels.insert(pixels.end(), grey.constScanLine(y), grey.constScanLine(y) + grey.width());
            // Drawn from the page's stream number, so a rerun degrades the page in the same way; a
            // clean scan uses the default values.
            const markgen::Degradation degradation =
                request.degraded ? markgen::drawDegradation(markgen::DegradeMode::degraded, stream)
                                 : markgen::Degradation{};
            const auto bytes = markgen::fillAndScan(pixels, grey.width(), grey.height(), boxes, degradation, stream);
            // Gives names such as scan-c001-p2.png. The ending follows the JPEG quality, which is
            // above 0 only when the bytes are to be JPEG.
            const QString name = QStringLiteral("scan-%1-p%2.%3")
                                     .arg(copy.tag)
                                     .arg(pageNumber)
                                     .arg(degradation.jpegQuality > 0 ? QStringLiteral("jpg") : QStringLiteral("png"));
            scan.file = request.outDir + QLatin1Char('/') + name;
            writeFile(scan.file, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));

            // Stored in expected.json as text, through dump(), not as a nested object. The copy's
            // uid is added only when there is one.
            Json qr = {{"tU", request.templateShortUid.toStdString()}, {"jU", "legacy"}, {"p", pageNumber}};
            if (!copy.copyUid.isEmpty())
                qr["cId"] = copy.copyUid.toStdString();
            // Starts as an object so that a page without marks is written as {} and not as null.
            Json marked = Json::object();
            for (const auto& [label, bubbles] : scan.marked)
                marked[label] = bubbles;
            expected.push_back({{"file", name.toStdString()},
                                {"planId", planId.toStdString()},
                                {"template", planFile.toStdString()},
                                {"reference", referenceFile.toStdString()},
                                {"qr", qr.dump()},
                                {"answers", marked}});
            scans.push_back(std::move(scan));
        }
    }
    // Written after the last page, so a run that throws midway may leave scans behind without
    // their expected answers.
    writeFile(request.outDir + QStringLiteral("/expected.json"),
              QByteArray::fromStdString(Json{{"pages", expected}}.dump(2)));
    return scans;
}

namespace {

/// Hands the import one folder, as the folder dialog would.
class FolderPicker : public scanning::ScanFilePicker
{
public:
    FolderPicker(std::shared_ptr<tempfiles::FileRefRepository> files, QString folder)
        : m_picker(std::move(files))
        , m_folder(std::move(folder))
    {
    }
    // Both ways of picking return the whole folder, so it does not matter which one the import
    // asks for.
    QCoro::Task<Result<QList<scanning::FileRefPtr>>> pickScanFiles() override
    {
        return m_picker.importFolder(m_folder);
    }
    QCoro::Task<Result<QList<scanning::FileRefPtr>>> pickScanFolder() override
    {
        return m_picker.importFolder(m_folder);
    }

private:
    scanning::DesktopScanFilePicker m_picker;
    QString m_folder;
};

} // namespace

std::shared_ptr<scanning::ScanFilePicker> folderScanPicker(std::shared_ptr<tempfiles::FileRefRepository> files,
                                                           QString folder)
{
    return std::make_shared<FolderPicker>(std::move(files), std::move(folder));
}

ImportedScans importScanFolder(const std::shared_ptr<backend::BackendClient>& client, host::PluginRegistry& registry,
                               const QString& folder, const QString& unit, std::optional<QDate> date,
                               const std::function<void(scanning::PipelineSteps&)>& decorate)
{
    using namespace scanning;
    // Declared first so that it is destroyed last: its destructor deletes the folder that the file
    // store and the container work in.
    QTemporaryDir work;
    // A database and file folder of this run alone, gone with the temporary folder afterwards.
    auto files = std::make_shared<tempfiles::LocalFileRefRepository>(
        std::make_shared<tempfiles::LiteDb>(work.filePath(QStringLiteral("db"))), tempfiles::TempFileConfig{},
        &generateUuid, work.filePath(QStringLiteral("files")));
    di::Container container;
    // These replacements are put in before the import is read from the container below, so that it
    // is built with this client, registry, store and picker.
    backend::installBackendClient(container, client);
    plugins::installPluginRegistry(container, &registry);
    container.overrideWith(tempfiles::fileRefRepositoryProvider, [files](di::Ref&) { return files; });
    container.overrideWith(scanFilePickerProvider, [files, folder](di::Ref&) -> std::shared_ptr<ScanFilePicker> {
        return folderScanPicker(files, folder);
    });
    // Without a decorator the standard pipeline provider stays in place. With one, the usual steps
    // are made first and then handed over to be wrapped.
    if (decorate) {
        container.overrideWith(fileAnalysisPipelineProvider, [decorate](di::Ref& ref) {
            PipelineSteps steps = pipelineStepsOf(ref);
            decorate(steps);
            return std::make_shared<FileAnalysisPipeline>(std::move(steps));
        });
    }

    ImportedScans outcome;
    const auto import = container.read(localFileImportProvider);
    // Connected before the import starts, so that no update is missed. Updates with a status other
    // than success or failure change nothing.
    QObject::connect(import->scansNotifier(), &FileAnalysisManager::scanUpdated, [&outcome](ScanPtr scan) {
        if (std::holds_alternative<ScanSuccess>(scan->status()))
            ++outcome.saved;
        else if (const auto* failure = std::get_if<ScanFailure>(&scan->status()))
            outcome.failures.append(scan->fileRef()->path() + QStringLiteral(": ")
                                    + failure->error->technicalMessage());
    });
    valueOf(import->selectFiles(true));
    // A bare date becomes midnight local time; without one the pages are imported undated.
    const std::optional<QDateTime> completion =
        date ? std::optional<QDateTime>(QDateTime(*date, QTime(0, 0))) : std::nullopt;
    // The result is kept and not unwrapped at once, so the OMR service is shut down even when the
    // import failed; the error is thrown after that.
    const auto executed = await(import->execute(unit, completion));
    auto disposing = container.read(omrServiceProvider)->dispose();
    await(std::move(disposing));
    if (!executed)
        throw SeedError(executed.error()->technicalMessage());
    // Pages that failed one by one do not throw; they are listed in `failures` beside the saved
    // count.
    return outcome;
}

} // namespace veskar::seed
