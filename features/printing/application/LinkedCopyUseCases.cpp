/*
 * Turns a template's PDF into printed, individually marked copies. PrepareLinkedPageGeometry
 * fetches the stored QR placements and accepts them only if they match the measured pages;
 * PrepareSurveyCopyPdf takes such placements and stamps them with the uids of one copy;
 * PrintLinkedCopies repeats that for each copy of a batch and sends it to the printer before it
 * starts on the next. Expected failures travel as Result values.
 */
#include "features/printing/application/LinkedCopyUseCases.h"

#include "features/printing/PrintingErrors.h"

#include <cmath>

namespace veskar::printing {

namespace {

constexpr double kPageTolerance = 0.2; // mm between the recorded and the measured page size

// Sizes are compared in millimetres, width and height separately: a page recorded as 210 mm wide
// fits when measured as 210.15 but not as 210.3. Non-finite and non-positive measurements are
// refused first.
bool pageFits(const PdfPageSize& measured, const TemplateQrPlacement& placement)
{
    return std::isfinite(measured.widthMm) && std::isfinite(measured.heightMm) && measured.widthMm > 0
           && measured.heightMm > 0 && std::abs(measured.widthMm - placement.pageWidthMm) <= kPageTolerance
           && std::abs(measured.heightMm - placement.pageHeightMm) <= kPageTolerance;
}

template<typename E>
AppErrorPtr error()
{
    return std::make_shared<E>();
}

// A free function that owns its arguments: the generator runs later, in steps, and must not depend
// on the PrintLinkedCopies object or on the caller's variables.
QCoro::AsyncGenerator<Result<int>> printCopies(std::shared_ptr<const PrepareSurveyCopyPdf> prepare,
                                               std::shared_ptr<PrintingRepository> printing,
                                               PrintLinkedCopies::Args args)
{
    const int total = static_cast<int>(args.batch.copies.size());
    // The resume position is also the index of the first copy to send, so with 5 copies it must be
    // 0 to 4. A finished or empty batch is therefore an error, not an empty run.
    if (args.submittedCopies < 0 || args.submittedCopies >= total) {
        co_yield Result<int>(Err(error<InvalidSurveyCopyError>()));
        co_return;
    }
    // An empty test means that the run cannot be cancelled. It is asked before each copy and after
    // both waits, so a copy cancelled during stamping never reaches the printer.
    const auto cancelled = [&] { return args.isCancelled && args.isCancelled(); };
    int sent = args.submittedCopies;
    for (int i = args.submittedCopies; i < total; ++i) {
        if (cancelled())
            co_return;
        PrepareSurveyCopyPdf::Args copyArgs{
            args.pdfBytes, SurveyType::linkedPages, args.templateShortUid, args.placements,
            args.batch,    args.batch.copies[i]};
        auto preparing = (*prepare)(std::move(copyArgs));
        const Result<QByteArray> copyPdf = co_await preparing;
        if (cancelled())
            co_return;
        if (!copyPdf) {
            co_yield Result<int>(Err(copyPdf.error()));
            co_return;
        }
        // Each copy carries its own uid, so it goes out as a separate job with a count of 1.
        auto printingJob = printing->printDocument(1, *copyPdf, args.printer);
        const Result<void> printed = co_await printingJob;
        if (cancelled())
            co_return; // sent, but the caller has given up: it is not reported
        if (!printed) {
            if (const auto* failed = dynamic_cast<const PrintJobFailedError*>(printed.error().get())) {
                // The job's own count is replaced, since it knows about a single copy only.
                // Resumed at 4 and failing after two more copies, sent is 6 and the error reports
                // 2. Cause and stack trace are carried over.
                co_yield Result<int>(Err(std::make_shared<PrintJobFailedError>(sent - args.submittedCopies,
                                                                               failed->cause(), failed->stackTrace())));
            } else {
                co_yield Result<int>(Err(printed.error()));
            }
            co_return;
        }
        ++sent;
        co_yield Result<int>(sent);
    }
}

} // namespace

PrepareLinkedPageGeometry::PrepareLinkedPageGeometry(
    std::shared_ptr<templates::TemplateQrPlacementRepository> placements, std::shared_ptr<PdfPageInspector> inspector)
    : m_placements(std::move(placements))
    , m_inspector(std::move(inspector))
{
}

QCoro::Task<Result<QList<TemplateQrPlacement>>> PrepareLinkedPageGeometry::operator()(QByteArray pdfBytes,
                                                                                      QString templateShortUid) const
{
    // Local copies live in the coroutine's frame and keep both collaborators alive across the
    // waits, even if this object is destroyed meanwhile.
    const auto repository = m_placements;
    const auto inspector = m_inspector;
    auto fetching = repository->fetchForTemplate(templateShortUid);
    const auto stored = co_await fetching;
    if (!stored)
        co_return Err(stored.error());
    if (!stored->has_value())
        co_return Err(error<MissingQrGeometryError>());
    const QList<TemplateQrPlacement> placements = **stored;
    // Checked without a page count first, so bad stored data is reported before the PDF is
    // inspected at all; the check is repeated below with the measured number of pages.
    if (!templates::areTemplateQrPlacementsValid(placements))
        co_return Err(error<InvalidQrGeometryError>());

    auto inspecting = inspector->inspect(pdfBytes);
    const auto pages = co_await inspecting;
    if (!pages)
        co_return Err(pages.error());
    if (!templates::areTemplateQrPlacementsValid(placements, static_cast<int>(pages->size())))
        co_return Err(error<InvalidQrGeometryError>());
    for (qsizetype i = 0; i < pages->size(); ++i) {
        if (!pageFits(pages->at(i), placements[i]))
            co_return Err(error<InvalidQrGeometryError>());
    }
    co_return QList<TemplateQrPlacement>(placements);
}

PrepareSurveyCopyPdf::PrepareSurveyCopyPdf(std::shared_ptr<PdfQrOverlayWriter> writer)
    : m_writer(std::move(writer))
{
}

QCoro::Task<Result<QByteArray>> PrepareSurveyCopyPdf::operator()(Args args) const
{
    // A standard survey needs no stamping, so missing placements, batch or copy are no error here.
    if (args.surveyType == SurveyType::standard)
        co_return QByteArray(args.pdfBytes);
    if (!args.placements)
        co_return Err(error<MissingQrGeometryError>());
    if (!templates::areTemplateQrPlacementsValid(*args.placements))
        co_return Err(error<InvalidQrGeometryError>());
    if (!args.batch || args.batch->uid.isEmpty() || !args.copy || args.copy->uid.isEmpty()
        || args.templateShortUid.isEmpty())
        co_return Err(error<MissingSurveyCopyError>());
    // Guards against stamping a copy with the wrong survey: the batch must be of this template and
    // must contain this very copy.
    if (args.batch->templateShortUid != args.templateShortUid || !args.batch->copies.contains(*args.copy))
        co_return Err(error<InvalidSurveyCopyError>());

    QList<PdfQrStamp> stamps;
    // Every stamp carries the same two uids; the stamps differ only in page and position.
    for (const TemplateQrPlacement& p : *args.placements)
        stamps.append({p.pageIndex, p.pageWidthMm, p.pageHeightMm, p.leftMm, p.topMm, p.widthMm, p.heightMm,
                       args.batch->templateShortUid, args.copy->uid});
    const auto writer = m_writer;
    auto writing = writer->write(args.pdfBytes, std::move(stamps));
    co_return co_await writing;
}

PrintLinkedCopies::PrintLinkedCopies(std::shared_ptr<const PrepareSurveyCopyPdf> prepare,
                                     std::shared_ptr<PrintingRepository> printing)
    : m_prepare(std::move(prepare))
    , m_printing(std::move(printing))
{
}

QCoro::AsyncGenerator<Result<int>> PrintLinkedCopies::operator()(Args args) const
{
    return printCopies(m_prepare, m_printing, std::move(args));
}

} // namespace veskar::printing
