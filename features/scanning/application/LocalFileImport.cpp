/*
 * Turns picked files or a scanner session into one list of pages and hands it to the shared
 * analysis manager. For an import, selectFiles fills the selection first; execute then takes it,
 * replaces PDFs with their pages, waits for the manager and cleans up. The processing flag keeps
 * selecting and a second execute out while that coroutine is suspended. Both paths read the
 * manager's batch stamp before their first wait, so a cancelAll in between makes the batch
 * outdated.
 */
#include "features/scanning/application/LocalFileImport.h"

#include "core/Guard.h"
#include "features/scanning/domain/RejectedScanFile.h"

namespace veskar::scanning {

LocalFileImport::LocalFileImport(std::shared_ptr<ScanFilePicker> picker, std::shared_ptr<PdfFileOperations> pdfs,
                                 std::shared_ptr<FileAnalysisManager> manager)
    : m_picker(std::move(picker))
    , m_pdfs(std::move(pdfs))
    , m_manager(std::move(manager))
{
}

QCoro::Task<Result<QList<FileRefPtr>>> LocalFileImport::selectFiles(bool fromFolder)
{
    if (m_processing)
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("Cannot select files while processing")));
    // The old selection is cleaned up before the picker opens, so a picker that fails leaves the
    // selection empty rather than restoring the earlier one.
    auto discarding = discardSelection();
    const auto discarded = co_await discarding;
    if (!discarded)
        co_return Err(discarded.error());
    // The local copy keeps the picker alive while this coroutine is suspended.
    const auto picker = m_picker;
    auto picking = fromFolder ? picker->pickScanFolder() : picker->pickScanFiles();
    auto picked = co_await picking;
    if (picked)
        m_selection = picked.value();
    co_return picked;
}

QCoro::Task<Result<void>> LocalFileImport::discardSelection()
{
    // During an import this reports success without touching the files.
    if (m_processing)
        co_return Ok();
    // The list is emptied before the first wait, so a call that arrives during clean-up does not
    // pick up the same files.
    const auto taken = std::exchange(m_selection, {});
    for (const auto& file : taken) {
        auto cleaning = file->cleanUp();
        co_await cleaning;
    }
    co_return Ok();
}

QCoro::Task<Result<void>> LocalFileImport::execute(QString unitShortUid, std::optional<QDateTime> completionDate)
{
    if (m_processing)
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("Execution already in progress")));
    if (m_selection.isEmpty())
        co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("No files selected")));
    // Set before the first wait; from here each path must reach the reset below, which is why
    // exceptions are held back instead of leaving the function.
    m_processing = true;
    const std::uint64_t batch = m_manager->batch();
    const auto imported = std::exchange(m_selection, {});
    const auto pdfs = m_pdfs;
    const auto manager = m_manager;

    // Picking a.png, a two-page b.pdf and an unreadable c.pdf gives four entries in work (a, two
    // pages, one rejected card) in picked order, two in pages and two in pdfFiles.
    QList<FileRefPtr> work, pages, pdfFiles;
    std::exception_ptr failure;
    try {
        for (const auto& file : imported) {
            if (file->type() != tempfiles::FileExtensionType::pdf) {
                work.append(file);
                continue;
            }
            pdfFiles.append(file);
            auto converting = pdfs->convertPdfToPngs(PdfRef{file});
            const auto converted = co_await converting;
            if (!converted) {
                // A file named .pdf that does not open is one failed card, not the end of the import.
                work.append(std::make_shared<RejectedScanFile>(
                    file->path(), tempfiles::FileExtensionType::notSpecific,
                    ScanFileRejectedError(QStringLiteral("Pliku PDF nie da się otworzyć — jest uszkodzony albo nie "
                                                         "jest plikiem PDF"),
                                          converted.error()->technicalMessage())));
                continue;
            }
            pages += converted.value();
            work += converted.value();
        }
        auto analysing = manager->call(work, unitShortUid, completionDate, batch);
        co_await analysing;
    } catch (...) {
        // A catch block may not contain co_await, so the exception is kept and the clean-up runs
        // after it.
        failure = std::current_exception();
    }
    if (failure) {
        // The pipeline cleans up what it processed; what never reached it goes here.
        for (const auto& file : imported) {
            // PDFs are left to the last loop, which runs on success as well.
            if (file->type() == tempfiles::FileExtensionType::pdf)
                continue;
            auto cleaning = file->cleanUp();
            co_await cleaning;
        }
    }
    // Pages of PDFs, whatever became of them (cleaning twice does nothing): this closes their documents.
    for (const auto& page : pages) {
        auto cleaning = page->cleanUp();
        co_await cleaning;
    }
    // Source PDFs go after their pages, whose clean-up closes the documents.
    for (const auto& pdf : pdfFiles) {
        auto cleaning = pdf->cleanUp();
        co_await cleaning;
    }
    // Reset only after the clean-up, so no new import starts while files are still being removed.
    m_processing = false;
    if (!failure)
        co_return Ok();
    try {
        // Rethrown only to sort it by type: an AppError is returned as a clone with its own type,
        // anything else is wrapped with the original exception attached.
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        co_return Err(error.clone());
    } catch (...) {
        co_return Err(std::make_shared<UnexpectedError>(describeException(failure), failure, StackTrace::capture()));
    }
}

ScansProcessing::ScansProcessing(std::shared_ptr<FetchScans> fetchScans, std::shared_ptr<FileAnalysisManager> manager)
    : m_fetchScans(std::move(fetchScans))
    , m_manager(std::move(manager))
{
}

QCoro::Task<Result<void>> ScansProcessing::run(Scanner scanner, QString unitShortUid,
                                               std::optional<QDateTime> completionDate)
{
    auto fetchScans = m_fetchScans;
    auto manager = m_manager;
    // Stamped before the scanner runs: a sign-out during a long scan ends this session's batch.
    const std::uint64_t batch = manager->batch();
    // The lambda has no Result to return, so getOrThrow turns a failed scan into an exception for
    // guard. Captures live in the closure, not in the coroutine frame, so the closure must stay
    // alive until the task ends.
    auto running = [fetchScans, manager, scanner, unitShortUid, completionDate, batch]() -> QCoro::Task<> {
        auto scanning = getOrThrow(fetchScans->call(scanner));
        const auto files = co_await scanning;
        auto analysing = manager->call(files, unitShortUid, completionDate, batch);
        co_await analysing;
    };
    auto guarded = guard(std::move(running), QStringLiteral("scanner/scansProcessing"));
    co_return co_await guarded;
}

} // namespace veskar::scanning
