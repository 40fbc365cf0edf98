/*
 * Reads one scanned page: it loads the image into the engine, takes template and page from the QR
 * code, builds a plan from the template's boxes and reference page, has the marks read and returns
 * them with the aligned image. run works with exceptions, and analyze wraps it in guard to give a
 * Result. The engine knows the page by a scan id, and a failure between adding the page and
 * requesting its analysis has to release that id. Lost workers and timeouts are left to
 * mapEngineError, while other engine errors are translated near the call that raises them.
 */
#include "features/scanning/infrastructure/OmrFileAnalyzer.h"

#include "features/scanning/ScannerErrors.h"
#include "features/scanning/domain/OmrPlanning.h"

#include "core/AppLogger.h"
#include "core/Guard.h"

#include <ovrin/Errors.h>
#include <ovrin/OmrService.h>
#include <ovrin/ScanFiles.h>

namespace veskar::scanning {

namespace {

std::vector<std::uint8_t> toBytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size()};
}

} // namespace

QString printableFromPaper(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Control characters such as a line feed would break up the log line, and format characters
    // such as a right-to-left override would reorder it on screen.
    for (const QChar c : text)
        if (!c.isNull() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            out.append(c);
    return out;
}

OmrFileAnalyzer::OmrFileAnalyzer(std::shared_ptr<ReferencePageRepository> referencePages,
                                 std::shared_ptr<tempfiles::FileRefRepository> files,
                                 std::shared_ptr<ovrin::OmrService> omr)
    : m_referencePages(std::move(referencePages))
    , m_files(std::move(files))
    , m_omr(std::move(omr))
{
}

AppErrorPtr OmrFileAnalyzer::mapEngineError(const std::exception_ptr& error, const StackTrace& stackTrace)
{
    try {
        std::rethrow_exception(error);
    } catch (const ovrin::OmrWorkerLostException&) {
        // The page is fine; its worker is gone. A repeat of the step adds it to the new worker.
        return std::make_shared<TimeoutError>(error, stackTrace);
    } catch (const ovrin::TimeoutException&) {
        return std::make_shared<TimeoutError>(error, stackTrace);
    } catch (...) {
        // None says only that this mapper has no translation for the error.
        return nullptr;
    }
}

QCoro::Task<Result<DetectionResults>> OmrFileAnalyzer::analyze(PngRef page, StructureFetcher fetchStructure)
{
    auto running = run(std::move(page), std::move(fetchStructure));
    auto guarded = guard(std::move(running), QStringLiteral("scanner/analyze"), GuardOptions{&mapEngineError, {}});
    co_return co_await guarded;
}

QCoro::Task<DetectionResults> OmrFileAnalyzer::run(PngRef page, StructureFetcher fetchStructure)
{
    // The local pointer holds the service until the coroutine ends. The repositories are read
    // through this after suspensions, so the analyzer has to outlive the task.
    const auto omr = m_omr;
    auto reading = page.data();
    const QByteArray bytes = co_await reading;

    std::int64_t scanId = 0;
    try {
        auto adding = omr->addFileBytes(toBytes(bytes));
        scanId = co_await adding;
    } catch (const ovrin::OmrWorkerLostException&) {
        // Passed on unchanged, before the handlers below can blame the image or the QR code, so
        // that mapEngineError can make it a TimeoutError.
        throw;
    } catch (const ovrin::ScanImageRejectedException& error) {
        // The file itself is at fault: its own reason, not an unreadable code, is what the user needs.
        throw ScanFileRejectedError(QString::fromStdString(error.message()), std::nullopt, std::current_exception());
    } catch (const ovrin::OmrServiceException& error) {
        throw QrCodeUnreadableError(QString::fromStdString(error.message()), std::current_exception());
    }

    // Until the analysis is requested the scan is ours to free.
    ScanQrData qr;
    // Declared outside the try block because the steps after it still need them.
    TemplateStructure structure;
    ScanQrData::Resolved resolved;
    QList<AnswerInStructure> pageAnswers;
    ReferencePage reference;
    OmrTemplatePlan plan;
    ovrin::OmrPagePlan pagePlan;
    std::exception_ptr failure;
    try {
        std::string qrText;
        try {
            auto readingQr = omr->readQr(scanId);
            qrText = co_await readingQr;
        } catch (const ovrin::QrNotFoundException& error) {
            throw QrCodeUnreadableError(QString::fromUtf8(error.what()), std::current_exception());
        }
        qr = ScanQrData::parse(QString::fromStdString(qrText));
        // Text that was not a JSON object, or had no string under tU, ends here.
        if (!qr.templateShortUid || qr.templateShortUid->isEmpty())
            throw QrCodeUnreadableError(QStringLiteral("QR code format is not correct"));

        auto fetching = fetchStructure(*qr.templateShortUid);
        auto fetched = co_await fetching;
        // Errors held in a Result are raised as exceptions here and below, so that they pass
        // through the catch that leads to the release.
        if (!fetched)
            fetched.error()->raise();
        structure = fetched.value();
        // Only the fetched structure tells the survey type, and with it whether a copy id is
        // required or forbidden.
        auto resolving = qr.resolveFor(structure.surveyType);
        if (!resolving)
            resolving.error()->raise();
        resolved = resolving.value();
        pageAnswers = answersForPage(structure, resolved.pageNumber);
        // Tested before planning, since buildOmrTemplatePlan would report the same empty page as
        // an UnexpectedError instead of a mismatch.
        if (pageAnswers.isEmpty())
            throw ScanDoesNotMatchTemplateError(QStringLiteral("Template %1 has no answers on page %2 (QR \"p\")")
                                                    .arg(structure.shortUid)
                                                    .arg(resolved.pageNumber));
        auto fetchingReference = m_referencePages->fetchReferencePage(*qr.templateShortUid, resolved.pageNumber);
        auto referenceResult = co_await fetchingReference;
        if (!referenceResult)
            referenceResult.error()->raise();
        reference = referenceResult.value();
        // A plan refused here (a box the format rejects, too many options) must free the scan too.
        plan = buildOmrTemplatePlan(structure, reference.heightPx, resolved.pageNumber, reference.widthPx);
        // Template and page together name the plan, so page 2 of a template T1 becomes T1#2 and
        // differs from page 1.
        pagePlan = ovrin::OmrPagePlan::fromParts(
            QStringLiteral("%1#%2").arg(*qr.templateShortUid).arg(resolved.pageNumber).toStdString(),
            toBytes(reference.pngBytes), plan.json);
    } catch (...) {
        // A catch block may not contain co_await, so the exception is kept and the release happens
        // after the block.
        failure = std::current_exception();
    }
    if (failure) {
        try {
            auto releasing = omr->release(scanId);
            co_await releasing;
        } catch (...) {
            // The worker frees it with its restart; the page's own failure is what matters.
        }
        std::rethrow_exception(failure);
    }

    ovrin::OmrScanResult result;
    try {
        // From here on this method does not release the scan, whatever the outcome.
        auto analysing = omr->analyzeScan(scanId, pagePlan);
        result = co_await analysing;
    } catch (const ovrin::AlignmentException& error) {
        const QString message = QString::fromUtf8(error.what());
        if (error.kind() == ovrin::AlignmentFailure::pageIncomplete) {
            // The right form, but part of it is not on the scan: its unseen answers are unknown, so
            // the page is refused rather than saved with them as empty.
            throw ScanFileRejectedError(message.left(1).toUpper() + message.mid(1),
                                        QStringLiteral("Alignment quality gate rejected the scan: ") + message,
                                        std::current_exception());
        }
        // An alignment failure other than an incomplete page is reported as the wrong form.
        throw ScanDoesNotMatchTemplateError(QStringLiteral("Alignment quality gate rejected the scan: ")
                                                + QString::fromUtf8(error.what()),
                                            std::current_exception());
    }

    QString lowest = QStringLiteral("null");
    double lowestValue = 0;
    bool any = false;
    // The flag, not the starting value 0, marks the first entry: compared with 0 alone, no
    // positive confidence would ever be lower. If q1=0.9, q2=0.4 and q3=0.4 are visited in that
    // order, the log shows q2=0.4; without confidences it shows null.
    for (const auto& [label, confidence] : result.confidences) {
        if (!any || confidence < lowestValue) {
            lowest = QString::fromStdString(label) + QLatin1Char('=') + QString::number(confidence);
            lowestValue = confidence;
            any = true;
        }
    }
    // Inliers of -1 stand for a missing alignment report.
    appLogger().d(QStringLiteral("scanner/analyze omr: template=%1 page=%2 inliers=%3 rotation=%4 multiMarked=%5 "
                                 "lowestConfidence=%6 engineMs=%7")
                      .arg(printableFromPaper(*qr.templateShortUid))
                      .arg(resolved.pageNumber)
                      .arg(result.alignmentReport ? result.alignmentReport->inliers : -1)
                      .arg(result.rotation)
                      .arg(result.multiMarked ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(lowest)
                      .arg(qint64(result.engineTime.count() / 1000)));

    QByteArray aligned(reinterpret_cast<const char*>(result.alignedPng.data()), qsizetype(result.alignedPng.size()));
    auto storing = m_files->create(std::move(aligned), tempfiles::FileExtensionType::png);
    auto stored = co_await storing;
    if (!stored)
        stored.error()->raise();
    const auto alignedPng = PngRef::fromFileRef(stored.value());

    std::map<std::string, std::vector<int>> answers;
    for (const auto& [label, marked] : result.answers)
        answers.emplace(label, marked);
    // Built in one go because PngRef has no default constructor. The answer boxes come from the
    // template and not from the image, and plan and pageAnswers are the matching pair made above.
    DetectionResults detection{*qr.templateShortUid, alignedPng, resolved.pageNumber, resolved.copyUid,
                               buildDetectionAnswers(plan, pageAnswers, answers)};
    co_return detection;
}

} // namespace veskar::scanning
