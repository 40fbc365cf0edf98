/*
 * Drives the printing state holder against fake repositories that the test answers by hand, and
 * checks the state after each step. A call to a fake waits in a queue such as printing->jobCalls
 * until settle answers it, and drainEvents then lets the suspended coroutines run on to their next
 * wait. The order of settle and drain therefore decides what a check sees. Lists such as jobs,
 * requests and asked record what the holder asked for, while state() and noticeMessages() show
 * what came of it. The tests go from loading lists and PDFs through linked and standard runs to
 * resuming, giving up and closing midway.
 */
#include "support/NotifierHarness.h"

#include <gtest/gtest.h>

namespace veskar::printing {
namespace {

using namespace testing;
using templates::SurveyType;

const QString kLinked = QStringLiteral("LNK1");
const QString kStandard = QStringLiteral("STD1");

QList<templates::TemplateBaseInfo> bothTemplates()
{
    return {templateInfo(kLinked, SurveyType::linkedPages), templateInfo(kStandard, SurveyType::standard)};
}

/// Answers the linked run's jobs: Ok for the first `okJobs`, then `failure` (when given).
void answerJobs(NotifierHarness& h, int okJobs, std::optional<AppErrorPtr> failure = std::nullopt)
{
    for (int i = 0; i < okJobs; ++i) {
        // Draining first lets the run submit its next job. Exactly one waiting each time shows
        // that a copy is sent only after the one before it was confirmed. A failed ASSERT here
        // leaves only this helper, not the calling test.
        drainEvents();
        ASSERT_EQ(h.printing->jobCalls.waiting(), 1) << "job " << i;
        h.printing->jobCalls.settle(Result<void>());
    }
    drainEvents();
    if (failure) {
        ASSERT_EQ(h.printing->jobCalls.waiting(), 1);
        h.printing->jobCalls.settle(Err(*failure));
        drainEvents();
    }
}

TEST(PrintingNotifierTest, CopiesNumberRules)
{
    NotifierHarness h;
    auto& n = h.holder();
    n.increaseCopies();
    EXPECT_EQ(h.state().copiesNumber, 1); // from the initial 0
    n.decreaseCopies();
    EXPECT_EQ(h.state().copiesNumber, 1);
    // Values outside 1 to 999 are refused, not clamped: 1000 leaves the number at 1 rather than
    // making it 999.
    for (int refused : {0, -1, 1000}) {
        n.setCopiesNumber(refused);
        EXPECT_EQ(h.state().copiesNumber, 1) << refused;
    }
    n.setCopiesNumber(999);
    EXPECT_EQ(h.state().copiesNumber, 999);
    n.increaseCopies();
    EXPECT_EQ(h.state().copiesNumber, 999);
}

TEST(PrintingNotifierTest, PrintersLoadRightAfterCreationAndFailuresBecomeNotices)
{
    NotifierHarness h;
    h.holder();
    // Creation only schedules the load; it begins once events run, hence false here and true after
    // draining.
    EXPECT_FALSE(h.state().isLoadingPrintersList);
    drainEvents();
    EXPECT_TRUE(h.state().isLoadingPrintersList);
    h.printing->listCalls.settle(Err(std::make_shared<PrintSystemError>()));
    drainEvents();
    EXPECT_FALSE(h.state().isLoadingPrintersList);
    EXPECT_TRUE(h.state().printers.isEmpty());
    EXPECT_EQ(h.noticeMessages(), QStringList{PrintSystemError().displayMessage()});

    (void)h.holder().loadPrinters();
    h.printing->listCalls.settle(QList<PrinterInfo>{printerNamed(QStringLiteral("a"), QStringLiteral("A"))});
    drainEvents();
    ASSERT_EQ(h.state().printers.size(), 1);
    EXPECT_EQ(h.state().selectedPrinter, nullptr); // never chosen by itself
}

TEST(PrintingNotifierTest, LinkedRunFailingAtTheFourthCopyResumesWithoutANewBatch)
{
    NotifierHarness h;
    h.makeReady(bothTemplates(), kLinked, 10);
    ASSERT_TRUE(canPrint(h.state())) << toString(h.state()).toStdString();

    (void)h.holder().printDocument();
    (void)h.holder().printDocument(); // a double click meets the running run
    // Two clicks make one request, and it is seen without draining, so the first call gets as far
    // as the batch request before it returns.
    ASSERT_EQ(h.batches->requests.size(), 1);
    EXPECT_EQ(h.batches->requests[0].copies, 10);
    EXPECT_EQ(h.batches->requests[0].templateShortUid, kLinked);
    EXPECT_TRUE(h.state().isPrintingInProgress);
    const QString uid = h.batches->requests[0].uid;
    h.batches->calls.settle(batchOf(uid, kLinked, 10));

    answerJobs(h, 3, std::make_shared<PrintJobFailedError>(0));
    EXPECT_EQ(h.state().submittedCopies, 3);
    EXPECT_EQ(h.state().printOutcome, PrintOutcome::failure);
    EXPECT_TRUE(h.state().hasPendingPrint);
    EXPECT_FALSE(h.state().isPrintingInProgress);
    // Kept while copies are missing and cleared below once all ten are confirmed, which is what
    // makes the next run choose a new uid.
    EXPECT_EQ(h.state().printBatchUid, uid);
    EXPECT_EQ(h.noticeMessages().size(), 1);

    (void)h.holder().printDocument();
    drainEvents();
    EXPECT_EQ(h.batches->requests.size(), 1);
    // Three accepted jobs, the refused fourth and the first of the resumed run make five. The
    // suffix counts from 0, so copy-3 is the fourth copy.
    ASSERT_EQ(h.printing->jobs.size(), 5);
    EXPECT_TRUE(h.printing->jobs[4].pdf.endsWith("|copy-3")); // resumes at the failed copy
    answerJobs(h, 7);
    EXPECT_EQ(h.state().printOutcome, PrintOutcome::success);
    EXPECT_EQ(h.state().submittedCopies, 10);
    EXPECT_FALSE(h.state().hasPendingPrint);
    EXPECT_EQ(h.state().printBatchUid, std::nullopt);

    // The next run is a new batch.
    (void)h.holder().printDocument();
    ASSERT_EQ(h.batches->requests.size(), 2);
    EXPECT_NE(h.batches->requests[1].uid, uid);
}

TEST(PrintingNotifierTest, ProgressRisesCopyByCopy)
{
    NotifierHarness h;
    h.makeReady(bothTemplates(), kLinked, 3);
    (void)h.holder().printDocument();
    h.batches->calls.settle(batchOf(h.batches->requests[0].uid, kLinked, 3));
    QList<int> seen;
    // Connected after the batch is settled but before events run, so the batch's arrival is caught
    // as the 0. The filter leaves out the change that ends the run, so 3 is not seen twice.
    QObject::connect(&h.holder(), &PrintingNotifier::changed, [&] {
        if (h.state().isPrintingInProgress)
            seen << h.state().submittedCopies;
    });
    answerJobs(h, 3);
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 3})); // the batch arrives, then each confirmed copy
    EXPECT_EQ(h.state().printOutcome, PrintOutcome::success);
}

TEST(PrintingNotifierTest, StandardRunRefusedAtTheFourthJobResumesTheMissingCopies)
{
    NotifierHarness h;
    h.makeReady(bothTemplates(), kStandard, 10);
    (void)h.holder().printDocument();
    drainEvents();
    EXPECT_TRUE(h.batches->requests.isEmpty());
    ASSERT_EQ(h.printing->jobs.size(), 1);
    EXPECT_EQ(h.printing->jobs[0].copies, 10);
    // The 3 in the error is how many copies went out before the refusal. The run takes it over as
    // its progress, so the next job asks for 10 - 3 = 7.
    h.printing->jobCalls.settle(Err(std::make_shared<PrintJobFailedError>(3)));
    drainEvents();
    EXPECT_EQ(h.state().submittedCopies, 3);
    EXPECT_TRUE(h.state().hasPendingPrint);

    (void)h.holder().printDocument();
    drainEvents();
    ASSERT_EQ(h.printing->jobs.size(), 2);
    EXPECT_EQ(h.printing->jobs[1].copies, 7);
    h.printing->jobCalls.settle(Result<void>());
    drainEvents();
    EXPECT_EQ(h.state().submittedCopies, 10);
    EXPECT_EQ(h.state().printOutcome, PrintOutcome::success);
}

TEST(PrintingNotifierTest, BatchRequestFailures)
{
    struct Case
    {
        const char* name;
        AppErrorPtr error;
        bool rejected;
    };
    // After a time-out the batch may or may not exist on the server, so the run stays pending and
    // keeps its uid. A rejection is final, so the run is dropped.
    const std::vector<Case> cases = {
        {"time-out", std::make_shared<TimeoutError>(), false},
        {"rejection", std::make_shared<PrintBatchRejectedError>(QStringLiteral("42501")), true},
    };
    for (const Case& c : cases) {
        NotifierHarness h;
        h.makeReady(bothTemplates(), kLinked, 5);
        (void)h.holder().printDocument();
        const QString uid = h.batches->requests[0].uid;
        h.batches->calls.settle(Err(c.error));
        drainEvents();
        EXPECT_EQ(h.state().printOutcome, PrintOutcome::failure) << c.name;
        EXPECT_FALSE(h.state().isPrintingInProgress) << c.name;
        EXPECT_EQ(h.state().printBatch, std::nullopt) << c.name;
        EXPECT_EQ(h.noticeMessages(), QStringList{c.error->displayMessage()}) << c.name;
        if (c.rejected) {
            EXPECT_FALSE(h.state().hasPendingPrint);
            EXPECT_EQ(h.state().printBatchUid, std::nullopt);
            // One load came from makeReady, the second is caused by the rejection. It is still
            // unanswered here, and the template counts as unavailable meanwhile.
            EXPECT_EQ(h.infos->calls.total(), 2) << "the shared list reloads";
            EXPECT_FALSE(h.state().isTemplateAvailable);
        } else {
            EXPECT_TRUE(h.state().hasPendingPrint);
            EXPECT_EQ(h.state().printBatchUid, uid);
            EXPECT_EQ(h.state().submittedCopies, 0);
            (void)h.holder().printDocument();
            // Repeating the uid is what keeps a batch that was created before the time-out from
            // being issued a second time.
            ASSERT_EQ(h.batches->requests.size(), 2);
            EXPECT_EQ(h.batches->requests[1].uid, uid) << "asked again under the same uid";
        }
    }
}

TEST(PrintingNotifierTest, TemplateLeavingTheListIsDroppedExceptWhilePrinting)
{
    enum class Phase { idle, pending, printing };
    for (Phase phase : {Phase::idle, Phase::pending, Phase::printing}) {
        NotifierHarness h;
        h.makeReady(bothTemplates(), kStandard, 2);
        if (phase != Phase::idle) {
            (void)h.holder().printDocument();
            drainEvents();
            if (phase == Phase::pending) {
                h.printing->jobCalls.settle(Err(std::make_shared<PrintJobFailedError>(1)));
                drainEvents();
                ASSERT_TRUE(h.state().hasPendingPrint);
            }
        }
        h.container->invalidate(templates::templateListProvider);
        drainEvents();
        h.infos->calls.settle(QList<templates::TemplateBaseInfo>{templateInfo(kLinked, SurveyType::linkedPages)});
        drainEvents();
        // A job is under way, so the selection stays and is only marked unavailable. The drop
        // happens when the run ends, so the checks after this block hold for all three phases.
        if (phase == Phase::printing) {
            EXPECT_EQ(h.state().templateShortUid, kStandard);
            EXPECT_FALSE(h.state().isTemplateAvailable);
            h.printing->jobCalls.settle(Result<void>());
            drainEvents();
            EXPECT_EQ(h.state().printOutcome, PrintOutcome::success);
        }
        EXPECT_EQ(h.state().templateShortUid, std::nullopt) << int(phase);
        EXPECT_EQ(h.state().pdfData, std::nullopt) << int(phase);
        EXPECT_FALSE(h.state().hasPendingPrint) << int(phase);
        // Only what belongs to the template goes; the number of copies and the printer are
        // separate choices and stay.
        EXPECT_EQ(h.state().copiesNumber, 2) << int(phase);
        EXPECT_NE(h.state().selectedPrinter, nullptr) << int(phase);
    }
}

TEST(PrintingNotifierTest, TypeSwitchInTheListDropsTheSelection)
{
    NotifierHarness h;
    h.makeReady(bothTemplates(), kStandard, 1);
    h.container->invalidate(templates::templateListProvider);
    drainEvents();
    // Same uid, other type: the uid alone is not enough to keep a selection, since the type
    // decides how a template is loaded and printed.
    h.infos->calls.settle(QList<templates::TemplateBaseInfo>{templateInfo(kStandard, SurveyType::linkedPages)});
    drainEvents();
    EXPECT_EQ(h.state().templateShortUid, std::nullopt);
}

TEST(PrintingNotifierTest, NothingChangesWhilePending)
{
    NotifierHarness h;
    h.makeReady(bothTemplates(), kStandard, 4);
    (void)h.holder().printDocument();
    drainEvents();
    h.printing->jobCalls.settle(Err(std::make_shared<PrintJobFailedError>(1)));
    drainEvents();
    // A copy of the whole state, so the comparison below also catches side effects such as the
    // loading flag that loadPrinters would otherwise raise.
    const PrintingState pending = h.state();
    ASSERT_TRUE(pending.hasPendingPrint);
    (void)h.holder().selectTemplate(kLinked);
    h.holder().setPrinter(nullptr);
    h.holder().setCopiesNumber(9);
    (void)h.holder().loadPrinters();
    drainEvents();
    EXPECT_EQ(h.state(), pending);

    // Gives up the missing copies: progress goes back from 1 to 0 and the outcome to notAttempted,
    // not to success.
    h.holder().finishPrintBatch();
    EXPECT_FALSE(h.state().hasPendingPrint);
    EXPECT_EQ(h.state().submittedCopies, 0);
    EXPECT_EQ(h.state().printOutcome, PrintOutcome::notAttempted);
    const PrintingState idle = h.state();
    h.holder().finishPrintBatch(); // nothing pending: no change
    EXPECT_EQ(h.state(), idle);
}

TEST(PrintingNotifierTest, ChecksRunInOrder)
{
    NotifierHarness h;
    h.holder();
    drainEvents();
    h.infos->calls.settle(bothTemplates());
    h.printing->listCalls.settle(QList<PrinterInfo>{});
    drainEvents();
    (void)h.holder().printDocument();
    // There is neither a selected template nor a printer, yet only the missing PDF is reported:
    // the checks stop at the first that fails.
    EXPECT_EQ(h.noticeMessages(), QStringList{NoPdfSelectedError().displayMessage()});
    EXPECT_EQ(h.state().printOutcome, PrintOutcome::failure);
}

TEST(PrintingNotifierTest, SameTemplateAgainLoadsOnlyAfterAFailure)
{
    NotifierHarness h;
    h.holder();
    drainEvents();
    h.infos->calls.settle(bothTemplates());
    drainEvents();
    (void)h.holder().selectTemplate(kStandard);
    (void)h.holder().selectTemplate(kStandard); // while loading
    drainEvents();
    EXPECT_EQ(h.pdfs->asked.size(), 1);
    h.pdfs->calls.settle(Err(std::make_shared<NetworkError>()));
    drainEvents();
    EXPECT_FALSE(h.state().isLoadingPdf);
    ASSERT_NE(h.state().pdfError, nullptr);
    EXPECT_TRUE(h.noticeMessages().isEmpty()); // shown in the preview, not as a notice
    (void)h.holder().selectTemplate(kStandard);
    drainEvents();
    // After a failure, choosing the same template again acts as a retry; once the PDF is loaded,
    // the same call asks for nothing.
    EXPECT_EQ(h.pdfs->asked.size(), 2);
    h.pdfs->calls.settle(QByteArray("%PDF"));
    drainEvents();
    (void)h.holder().selectTemplate(kStandard); // loaded
    EXPECT_EQ(h.pdfs->asked.size(), 2);
}

TEST(PrintingNotifierTest, SelectionWaitsForAFailedListAndLoadsOnceItArrives)
{
    NotifierHarness h;
    h.holder();
    drainEvents();
    h.infos->calls.settle(Err(std::make_shared<NetworkError>()));
    drainEvents();
    (void)h.holder().selectTemplate(kStandard);
    drainEvents();
    // Without a list the template's type is not known, so nothing is downloaded. The state shows
    // neither loading nor a PDF error, but the selection is remembered and taken up when a list
    // arrives.
    EXPECT_FALSE(h.state().isLoadingPdf);
    EXPECT_EQ(h.state().pdfData, std::nullopt);
    EXPECT_EQ(h.state().pdfError, nullptr);
    EXPECT_TRUE(h.pdfs->asked.isEmpty());

    h.container->invalidate(templates::templateListProvider); // the panel's "Spróbuj ponownie"
    drainEvents();
    h.infos->calls.settle(bothTemplates());
    drainEvents();
    EXPECT_EQ(h.pdfs->asked, QList<QString>{kStandard});
    EXPECT_TRUE(h.state().isLoadingPdf);
}

TEST(PrintingNotifierTest, SelectionMadeWhileTheListLoadsGoesOnWhenItArrives)
{
    NotifierHarness h;
    h.holder();
    (void)h.holder().selectTemplate(kLinked);
    // Shown as loading although no PDF has been asked for yet, because the list is still on its
    // way; after a failed list the flag is false.
    EXPECT_TRUE(h.state().isLoadingPdf);
    drainEvents();
    h.infos->calls.settle(bothTemplates());
    drainEvents();
    ASSERT_EQ(h.pdfs->asked, QList<QString>{kLinked});
    h.pdfs->calls.settle(QByteArray("%PDF"));
    drainEvents();
    EXPECT_EQ(h.state().surveyType, SurveyType::linkedPages);
    ASSERT_TRUE(h.state().qrPlacements.has_value());
    EXPECT_EQ(h.state().qrPlacements->size(), 1);
    EXPECT_FALSE(h.state().isLoadingPdf);
}

TEST(PrintingNotifierTest, InvalidPlacementsKeepNoPdf)
{
    NotifierHarness h;
    h.inspector->result = QList<PdfPageSize>{{210, 297}, {210, 297}}; // two pages, one placement
    h.holder();
    drainEvents();
    h.infos->calls.settle(bothTemplates());
    drainEvents();
    (void)h.holder().selectTemplate(kLinked);
    drainEvents();
    h.pdfs->calls.settle(QByteArray("%PDF"));
    drainEvents();
    // The PDF did arrive, but with two pages against one placement the second page would have no
    // place for its code, so the bytes are not kept.
    EXPECT_EQ(h.state().pdfData, std::nullopt);
    ASSERT_NE(h.state().pdfError, nullptr);
    EXPECT_EQ(h.state().pdfError->className(), QStringLiteral("InvalidQrGeometryError"));
}

TEST(PrintingNotifierTest, UnbuildableCollaboratorsBecomeFailuresInsteadOfStuckStates)
{
    NotifierHarness h;
    const auto refuse = [](di::Ref&) -> std::shared_ptr<PrintingRepository> {
        throw UnexpectedError(QStringLiteral("no plugin registry"));
    };
    // The overrides go in before holder() creates the notifier. One factory throws the
    // application's own error, the other a plain std exception; both must end as failures in the
    // state or a notice, the second wrapped as UnexpectedError.
    h.container->overrideWith(printingRepositoryProvider, refuse);
    h.container->overrideWith(templateRepositoryProvider, [](di::Ref&) -> std::shared_ptr<TemplateRepository> {
        throw std::runtime_error("no backend client");
    });
    h.holder();
    drainEvents();
    EXPECT_FALSE(h.state().isLoadingPrintersList);
    EXPECT_EQ(h.noticeMessages().size(), 1);
    h.infos->calls.settle(bothTemplates());
    drainEvents();
    (void)h.holder().selectTemplate(kStandard);
    drainEvents();
    EXPECT_FALSE(h.state().isLoadingPdf);
    ASSERT_NE(h.state().pdfError, nullptr);
    EXPECT_EQ(h.state().pdfError->className(), QStringLiteral("UnexpectedError"));
}

TEST(PrintingNotifierTest, ClosingTheContainerMidRunChangesNothingMore)
{
    NotifierHarness h;
    h.makeReady(bothTemplates(), kLinked, 4);
    (void)h.holder().printDocument();
    h.batches->calls.settle(batchOf(h.batches->requests[0].uid, kLinked, 4));
    drainEvents();
    ASSERT_EQ(h.printing->jobCalls.waiting(), 1);
    // QPointer turns null when the object is destroyed and does not keep it alive, so it can tell
    // that the holder is gone.
    QPointer<PrintingNotifier> holder(&h.holder());
    h.subscription.reset();
    h.container.reset();
    EXPECT_TRUE(holder.isNull());
    // The fake printer outlives the holder and answers late. The suspended run must neither touch
    // the destroyed holder nor send the second of the four copies.
    h.printing->jobCalls.settle(Result<void>());
    drainEvents();
    EXPECT_EQ(h.printing->jobs.size(), 1) << "no further copy after closing";
}

} // namespace
} // namespace veskar::printing
