/*
 * Checks the printing state as a plain value, with no notifier or container running. Tests start
 * from a default state or from printable() and derive others through chained with... calls, which
 * return a changed copy and leave the source as it was. The results then go to canPrint, to
 * equality or to toString. The harness header is included for printerNamed.
 */
#include "features/printing/application/PrintingState.h"
#include "support/NotifierHarness.h"

#include <gtest/gtest.h>

namespace veskar::printing {
namespace {

using templates::SurveyType;
using testing::printerNamed;

// Gives a state that canPrint accepts for a standard survey. With linkedPages the same state is
// refused until placements are set, so tests of linked surveys add them on top.
PrintingState printable(SurveyType type = SurveyType::standard)
{
    PrintingState s;
    s.pdfData = QByteArray("%PDF-1.7");
    s.surveyType = type;
    s.isTemplateAvailable = true;
    // Each call allocates a new printer. Since printers compare by pointer, two separate
    // printable() results are not equal; a test that needs equal states copies one result instead.
    s.selectedPrinter = std::make_shared<const PrinterInfo>(printerNamed(QStringLiteral("q"), QStringLiteral("Q")));
    s.copiesNumber = 1;
    return s;
}

TEST(PrintingStateTest, CanPrintTable)
{
    struct Case
    {
        const char* name;
        // A factory rather than a ready state: the loop below builds the row's state just when it
        // checks it.
        std::function<PrintingState()> make;
        bool expected;
    };
    // Rows after the first start from printable() and change only what their name says, so a wrong
    // answer points at that condition. An empty placement list still counts as having placements;
    // only nullopt blocks a linked survey. With a pending print the copies left decide: 5 wanted
    // and 3 sent leaves 2, so printing is allowed, while 5 of 5 leaves none. Without a pending
    // print, 7 sent of 2 is not looked at.
    const std::vector<Case> cases = {
        {"initial", [] { return PrintingState(); }, false},
        {"standard without placements", [] { return printable(); }, true},
        {"linked without placements", [] { return printable(SurveyType::linkedPages); }, false},
        {"linked with placements",
         [] { return printable(SurveyType::linkedPages).withQrPlacements(QList<templates::TemplateQrPlacement>{}); },
         true},
        {"no pdf", [] { return printable().withPdfData(std::nullopt); }, false},
        {"no survey type", [] { return printable().withSurveyType(std::nullopt); }, false},
        {"not available", [] { return printable().withTemplateAvailable(false); }, false},
        {"no printer", [] { return printable().withSelectedPrinter(nullptr); }, false},
        {"zero copies", [] { return printable().withCopiesNumber(0); }, false},
        {"pending, all sent",
         [] { return printable().withCopiesNumber(5).withPendingPrint(true).withSubmittedCopies(5); }, false},
        {"pending, 2 left",
         [] { return printable().withCopiesNumber(5).withPendingPrint(true).withSubmittedCopies(3); }, true},
        {"sent count ignored without pending", [] { return printable().withCopiesNumber(2).withSubmittedCopies(7); },
         true},
        {"printers loading", [] { return printable().withLoadingPrintersList(true); }, false},
        {"pdf loading", [] { return printable().withLoadingPdf(true); }, false},
        {"printing", [] { return printable().withPrintingInProgress(true); }, false},
    };
    // EXPECT keeps the loop going after a failed row, and the streamed name tells which row it
    // was.
    for (const Case& c : cases)
        EXPECT_EQ(canPrint(c.make()), c.expected) << c.name;
}

TEST(PrintingStateTest, EqualityComparesBytesByContentAndPrintersByIdentity)
{
    const PrintingState a = printable();
    PrintingState b = a;
    // This constructor copies the bytes. Assigning the QByteArray would share one buffer, and the
    // comparison would then prove nothing about content.
    QByteArray copy(a.pdfData->constData(), a.pdfData->size()); // another buffer, same content
    b = b.withPdfData(copy);
    ASSERT_NE(a.pdfData->constData(), b.pdfData->constData());
    EXPECT_EQ(a, b);

    // The new printer has the same field values but lives at another address, which is enough to
    // make the states differ.
    const PrintingState lookalike = a.withSelectedPrinter(std::make_shared<const PrinterInfo>(*a.selectedPrinter));
    EXPECT_NE(a, lookalike);
    // Two separately built lists are equal because they hold the same pointer.
    EXPECT_EQ(a.withPrinters({a.selectedPrinter}), a.withPrinters({a.selectedPrinter}));
}

TEST(PrintingStateTest, CopyWithSetsOptionalsBackToNone)
{
    // Fills the optional fields that printable() leaves empty, so that the resets below have
    // something to clear.
    PrintingState s = printable(SurveyType::linkedPages)
                          .withTemplateShortUid(QStringLiteral("ABC"))
                          .withQrPlacements(QList<templates::TemplateQrPlacement>{{}})
                          .withPrintBatchUid(QStringLiteral("u"))
                          .withPrintBatch(PrintBatch{QStringLiteral("u"), QStringLiteral("ABC"), {}});
    s = s.withPdfData(std::nullopt)
            .withTemplateShortUid(std::nullopt)
            .withSurveyType(std::nullopt)
            .withQrPlacements(std::nullopt)
            .withSelectedPrinter(nullptr)
            .withPrintBatchUid(std::nullopt)
            .withPrintBatch(std::nullopt)
            .withPdfError(nullptr)
            .withCopiesNumber(0)
            .withTemplateAvailable(false);
    // Comparing with a default state catches a setter that takes nullopt or nullptr to mean "keep
    // the old value", since that field would still be filled.
    EXPECT_EQ(s, PrintingState());
}

TEST(PrintingStateTest, TextForm)
{
    EXPECT_EQ(toString(PrintOutcome::success), QStringLiteral("PrintOutcome.success"));
    EXPECT_EQ(toString(PrintOutcome::notAttempted), QStringLiteral("PrintOutcome.notAttempted"));
    // The whole string is compared, so adding, renaming or reordering a field in the text form
    // breaks this test.
    EXPECT_EQ(
        toString(PrintingState()),
        QStringLiteral("PrintingState(pdfData: null, templateShortUid: null, surveyType: null, qrPlacements: null, "
                       "isTemplateAvailable: false, printers: [], copiesNumber: 0, selectedPrinter: null, "
                       "printOutcome: PrintOutcome.notAttempted, isPrintingInProgress: false, "
                       "hasPendingPrint: false, printBatchUid: null, printBatch: null, submittedCopies: 0, "
                       "isLoadingPrintersList: false, isLoadingPdf: false, pdfError: null)"));
    // Only fragments are checked for a filled state, which leaves the text for the PDF bytes open.
    const QString filled = toString(printable().withTemplateShortUid(QStringLiteral("ABC")));
    EXPECT_TRUE(filled.contains(QStringLiteral("templateShortUid: ABC, surveyType: SurveyType.standard")));
    EXPECT_TRUE(filled.contains(QStringLiteral("selectedPrinter: PrinterInfo(url: q, name: Q")));
}

} // namespace
} // namespace veskar::printing
