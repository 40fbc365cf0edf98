// The three linked-copy use cases over fakes.
#include "features/printing/PrintingErrors.h"
#include "features/printing/application/LinkedCopyUseCases.h"
#include "fakes/Fakes.h"

#include <veskar/async/BlockingWait.h>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;
using namespace veskar::printing::testing;

namespace {

// Only the page index and size vary. The box is always 18 mm from the left, 7 mm from the top and
// 26 mm square, which the expected stamps further down repeat.
TemplateQrPlacement placement(int page, double width = 210, double height = 297)
{
    return {page, width, height, 18, 7, 26, 26};
}

// Copy i gets the uid "copy-i" and the index i, so its position in the list, its index and its uid
// agree. The mismatch cases below break exactly this agreement. Zero copies gives a batch with an
// empty list.
PrintBatch batchOf(int copies, QString shortUid = QStringLiteral("T1"))
{
    PrintBatch batch{QStringLiteral("batch-1"), shortUid, {}};
    for (int i = 0; i < copies; ++i)
        batch.copies.append({QStringLiteral("copy-%1").arg(i), i});
    return batch;
}

// A null error means success, so tables can hold "ok" beside the error class names.
QString kindOf(const AppErrorPtr& error)
{
    return error ? error->className() : QStringLiteral("ok");
}

// Everything the stream emits, as "ok N" / error class names; stops listening after `listen` items.
QStringList drain(QCoro::AsyncGenerator<Result<int>> stream, int listen = 100, QList<int>* failedCounts = nullptr)
{
    QStringList out;
    // The lambda captures by reference, which works because blockingWait runs the coroutine to its
    // end before drain returns. The lambda is a named local for the same reason: its captures must
    // outlive the suspended coroutine.
    auto reading = [&]() -> QCoro::Task<> {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            // The reference belongs to the current item, so it is used up before the iterator
            // advances.
            const Result<int>& item = *it;
            if (item) {
                out << QStringLiteral("ok %1").arg(*item);
            } else {
                out << item.error()->className();
                // Notes how many copies a print failure reports, if the caller passed a list for
                // it. Other errors add nothing there.
                if (const auto* failed = dynamic_cast<const PrintJobFailedError*>(item.error().get());
                    failed && failedCounts)
                    failedCounts->append(failed->submittedCopies());
            }
            // Checked before the iterator advances. Advancing resumes the generator, which would
            // start work on another copy that nobody listens for.
            if (out.size() >= listen)
                co_return;
            co_await ++it;
        }
    };
    async::blockingWait(reading());
    return out;
}

} // namespace

TEST(LinkedCopyUseCasesTest, GeometryIsCheckedAgainstTheMeasuredPages)
{
    using Placements = std::optional<QList<TemplateQrPlacement>>;
    const QList<TemplateQrPlacement> three{placement(0), placement(1), placement(2)};
    const QList<PdfPageSize> a4x3{{210, 297}, {210, 297}, {210, 297}};
    struct Case
    {
        const char* name;
        // Three situations fit in this type: the lookup failed, it succeeded but found nothing
        // stored, or it returned placements.
        Result<Placements> stored;
        Result<QList<PdfPageSize>> pages;
        const char* expected;
    };
    // The measured size may differ from the recorded one by 0.15 mm but not by 0.25 mm. The list
    // must hold one placement per page in page order. Errors from the repository or the inspector
    // have to come out with their own class instead of being turned into a geometry error.
    const Case cases[] = {
        {"fits", Placements(three), a4x3, "ok"},
        {"no placements stored", Placements(), a4x3, "MissingQrGeometryError"},
        {"backend failure passes unchanged", Result<Placements>(Err(std::make_shared<NetworkError>())), a4x3,
         "NetworkError"},
        {"placements out of order", Placements(QList{placement(1), placement(0), placement(2)}), a4x3,
         "InvalidQrGeometryError"},
        {"two placements for three pages", Placements(QList{placement(0), placement(1)}), a4x3,
         "InvalidQrGeometryError"},
        {"page measured 210.15 mm", Placements(three), QList<PdfPageSize>{{210.15, 297}, {210, 297}, {210, 297}}, "ok"},
        {"page measured 210.25 mm", Placements(three), QList<PdfPageSize>{{210, 297}, {210.25, 297}, {210, 297}},
         "InvalidQrGeometryError"},
        {"page without size", Placements(three), QList<PdfPageSize>{{210, 297}, {0, 0}, {210, 297}},
         "InvalidQrGeometryError"},
        {"inspector failure passes unchanged", Placements(three),
         Result<QList<PdfPageSize>>(Err(std::make_shared<UnexpectedError>())), "UnexpectedError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto repository = std::make_shared<FakePlacementRepository>();
        repository->result = c.stored;
        auto inspector = std::make_shared<FakePageInspector>();
        inspector->result = c.pages;
        const PrepareLinkedPageGeometry prepare(repository, inspector);
        const auto result = async::blockingWait(prepare(QByteArray("%PDF"), QStringLiteral("T1")));
        EXPECT_EQ(kindOf(result.error()), QLatin1String(c.expected));
        if (result) {
            // On success the caller gets the stored placements back unaltered, even where the
            // measured page differs by 0.15 mm.
            EXPECT_EQ(*result, *c.stored.value());
        }
    }
}

TEST(LinkedCopyUseCasesTest, ACopyPdfNeedsMatchingPlacementsBatchAndCopy)
{
    const QList<TemplateQrPlacement> two{placement(0), placement(1)};
    const PrintBatch batch = batchOf(3);
    using Args = PrepareSurveyCopyPdf::Args;
    // A complete and consistent set of arguments: template T1, its batch and that batch's copy
    // "copy-1" at index 1. The cases below are small departures from it.
    const Args linked{"%PDF", SurveyType::linkedPages, QStringLiteral("T1"), two, batch, batch.copies[1]};
    // Edits a fresh copy of the valid arguments, so a case differs only in what its lambda
    // changes.
    auto change = [&](std::function<void(Args&)> edit) {
        Args args = linked;
        edit(args);
        return args;
    };
    struct Case
    {
        const char* name;
        Args args;
        const char* expected;
    };
    // Absent or empty data gives a Missing error, while data that is there but disagrees gives an
    // Invalid one. Index 2 with uid "copy-1" is refused because the batch has "copy-2" at that
    // index, and uid "other" because the batch has "copy-1" at index 1. A lone placement for page
    // 1 is invalid since the pages have to start at 0.
    const Case cases[] = {
        {"linked copy", linked, "ok"},
        {"standard survey needs nothing else", Args{"%PDF", SurveyType::standard, {}, {}, {}, {}}, "ok"},
        {"no placements", change([](Args& a) { a.placements.reset(); }), "MissingQrGeometryError"},
        {"invalid placements", change([](Args& a) { a.placements = QList{placement(1)}; }), "InvalidQrGeometryError"},
        {"no batch", change([](Args& a) { a.batch.reset(); }), "MissingSurveyCopyError"},
        {"batch without uid", change([](Args& a) { a.batch->uid.clear(); }), "MissingSurveyCopyError"},
        {"no copy", change([](Args& a) { a.copy.reset(); }), "MissingSurveyCopyError"},
        {"copy without uid", change([](Args& a) { a.copy->uid.clear(); }), "MissingSurveyCopyError"},
        {"no template short uid", change([](Args& a) { a.templateShortUid.clear(); }), "MissingSurveyCopyError"},
        {"batch of another template", change([](Args& a) { a.templateShortUid = QStringLiteral("T2"); }),
         "InvalidSurveyCopyError"},
        {"copy uid at another index", change([](Args& a) { a.copy->copyIndex = 2; }), "InvalidSurveyCopyError"},
        {"copy of another batch", change([](Args& a) { a.copy->uid = QStringLiteral("other"); }),
         "InvalidSurveyCopyError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = std::make_shared<FakeOverlayWriter>();
        const PrepareSurveyCopyPdf prepare(writer);
        const auto result = async::blockingWait(prepare(c.args));
        EXPECT_EQ(kindOf(result.error()), QLatin1String(c.expected));
        // A standard survey passes through byte for byte and the writer is not called.
        if (result && c.args.surveyType == SurveyType::standard) {
            EXPECT_EQ(*result, QByteArray("%PDF"));
            EXPECT_TRUE(writer->calls.isEmpty());
        } else if (result) {
            // All pages of a copy are stamped in one call, with the same copy uid on each page.
            ASSERT_EQ(writer->calls.size(), 1);
            const QList<PdfQrStamp> expected{
                {0, 210, 297, 18, 7, 26, 26, QStringLiteral("T1"), QStringLiteral("copy-1")},
                {1, 210, 297, 18, 7, 26, 26, QStringLiteral("T1"), QStringLiteral("copy-1")}};
            EXPECT_EQ(writer->calls[0], expected);
        }
    }
}

TEST(LinkedCopyUseCasesTest, CopiesArePrintedOneByOneAndResumeAfterTheLastConfirmed)
{
    struct Case
    {
        const char* name;
        // The number of copies already confirmed, which is also the index of the next one. With 2
        // of 5 done the run starts at "copy-2" and reports "ok 3", so the counts go on from the
        // earlier run.
        int submitted;
        std::function<Result<QByteArray>(const QByteArray&, const QList<PdfQrStamp>&)> stamping; // null: echo
        std::function<Result<void>(int)> job;                                                    // null: ok
        QStringList expected;
        QStringList printedCopies;
        QList<int> failedCounts;
    };
    // Makes stamping fail for one copy and tags the output of the others with their uid, so that
    // the printed documents can be told apart. Looking at the first stamp is enough, since all
    // stamps of a copy share its uid. The values are captured by copy because the returned lambda
    // outlives this call.
    auto failCopy = [](int copyIndex, AppErrorPtr error) {
        return [copyIndex, error](const QByteArray& pdf, const QList<PdfQrStamp>& stamps) -> Result<QByteArray> {
            if (stamps[0].copyUid == QStringLiteral("copy-%1").arg(copyIndex))
                return Err(error);
            return pdf + "|" + stamps[0].copyUid.toUtf8();
        };
    };
    // Jobs are counted from 0 within a run, so job 1 after resuming at 2 is "copy-3". The
    // printer's error says 0 copies, but the stream must report 1: the copies confirmed in this
    // run, neither the printer's figure nor the total of 3. Positions 5 and -1 lie outside the
    // five copies and give an error before anything is printed. In each failing case the error is
    // the last item, so no later copy is tried.
    const Case cases[] = {
        {"resume at 2 of 5", 2, nullptr, nullptr, {"ok 3", "ok 4", "ok 5"}, {"copy-2", "copy-3", "copy-4"}, {}},
        {"from the start",
         0,
         nullptr,
         nullptr,
         {"ok 1", "ok 2", "ok 3", "ok 4", "ok 5"},
         {"copy-0", "copy-1", "copy-2", "copy-3", "copy-4"},
         {}},
        {"nothing left", 5, nullptr, nullptr, {"InvalidSurveyCopyError"}, {}, {}},
        {"negative position", -1, nullptr, nullptr, {"InvalidSurveyCopyError"}, {}, {}},
        {"second job of the run fails",
         2,
         nullptr,
         [](int job) {
             return job == 1 ? Result<void>(Err(std::make_shared<PrintJobFailedError>(0))) : Result<void>();
         },
         {"ok 3", "PrintJobFailedError"},
         {"copy-2"},
         {1}},
        {"other print failure passes unchanged",
         2,
         nullptr,
         [](int) { return Result<void>(Err(std::make_shared<NetworkError>())); },
         {"NetworkError"},
         {},
         {}},
        {"stamping time-out on copy 4",
         2,
         failCopy(4, std::make_shared<QrOverlayTimeoutError>()),
         nullptr,
         {"ok 3", "ok 4", "QrOverlayTimeoutError"},
         {"copy-2", "copy-3"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = std::make_shared<FakeOverlayWriter>();
        // A null entry keeps the fake's default behaviour.
        if (c.stamping)
            writer->reply = c.stamping;
        auto printer = std::make_shared<FakePrintingRepository>();
        if (c.job)
            printer->jobResult = c.job;
        const PrintLinkedCopies print(std::make_shared<PrepareSurveyCopyPdf>(writer), printer);
        QList<int> failedCounts;
        const QStringList emitted = drain(
            print({"%PDF", QStringLiteral("T1"), batchOf(5), {placement(0)}, PrinterInfo{}, c.submitted, nullptr}), 100,
            &failedCounts);
        EXPECT_EQ(emitted, c.expected);
        QStringList printed;
        // Keeps the part after the bar, which is the copy uid that stamping appended.
        for (const QByteArray& pdf : printer->printed)
            printed << QString::fromUtf8(pdf.mid(pdf.indexOf('|') + 1));
        EXPECT_EQ(printed, c.printedCopies);
        EXPECT_EQ(failedCounts, c.failedCounts);
    }
}

TEST(LinkedCopyUseCasesTest, ACallerThatGivesUpEndsTheRunWithoutAnError)
{
    auto writer = std::make_shared<FakeOverlayWriter>();
    auto printer = std::make_shared<FakePrintingRepository>();
    const PrintLinkedCopies print(std::make_shared<PrepareSurveyCopyPdf>(writer), printer);

    // Cancelled before the first copy is prepared.
    EXPECT_TRUE(
        drain(print({"%PDF", QStringLiteral("T1"), batchOf(3), {placement(0)}, {}, 0, [] { return true; }})).isEmpty());
    // Nothing may be stamped once the caller has already given up.
    EXPECT_TRUE(writer->calls.isEmpty());

    // Cancelled while the first copy was printing: it is sent but never reported.
    bool cancelled = false;
    // The flag is raised from inside the print job, so the cancel callback, which reads the same
    // variable, turns true only after the first copy has gone to the printer.
    printer->jobResult = [&](int) {
        cancelled = true;
        return Result<void>();
    };
    EXPECT_TRUE(
        drain(print({"%PDF", QStringLiteral("T1"), batchOf(3), {placement(0)}, {}, 0, [&] { return cancelled; }}))
            .isEmpty());
    // One document was printed although the stream stayed empty, so the run ended before a second
    // job.
    EXPECT_EQ(printer->printed.size(), 1);

    // A listener that stops after the first count stops the printing.
    printer->printed.clear();
    // Replaces the callback that raised the flag. The run below also passes a null cancel
    // callback, so only the listener can end it.
    printer->jobResult = [](int) { return Result<void>(); };
    // With a limit of 1, drain returns without advancing the stream, so the generator is not
    // resumed and the second copy is not sent.
    EXPECT_EQ(drain(print({"%PDF", QStringLiteral("T1"), batchOf(3), {placement(0)}, {}, 0, nullptr}), 1),
              QStringList{"ok 1"});
    EXPECT_EQ(printer->printed.size(), 1);
}
