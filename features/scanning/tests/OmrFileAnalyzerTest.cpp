/*
 * Runs OmrFileAnalyzer on generated page images through a real OmrService and checks which
 * scanning error comes back. Each case writes its bytes with a disk repository, wraps the file as
 * a PngRef and analyzes it with a fetcher that returns a fixed template. The analyzer, the service
 * and the counting reference-page fake are shared by the whole table, so a scan left open by one
 * case would still burden the next ones. A second test feeds hand-made engine exceptions to
 * mapEngineError without starting a service.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/infrastructure/OmrFileAnalyzer.h"

#include "fakes/FakeFiles.h"
#include "support/ImageBytes.h"

#include <veskar/async/BlockingWait.h>

#include <ovrin/OmrService.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qrencode.h>

using namespace veskar;
using namespace veskar::scanning;
using tempfiles::FileExtensionType;

namespace {

// Returns an encoded white page, with a QR code near its top right corner unless text is null. The
// code must be at most 42 modules wide to fit, as (1240 - 900) / 8 = 42.
QByteArray pageWithQr(const char* text)
{
    QImage page(1240, 1754, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels, so the fill is needed; it also supplies the white
    // margin a QR reader needs around the code.
    page.fill(Qt::white);
    if (text) {
        // The last argument keeps upper and lower case apart, which JSON keys such as tU depend
        // on.
        QRcode* code = QRcode_encodeString(text, 0, QR_ECLEVEL_M, QR_MODE_8, 1);
        // The painter ends with this block, before imageBytes reads the page.
        QPainter painter(&page);
        const int scale = 8, left = 900, top = 80;
        // The data holds one byte per module, row by row, and only the lowest bit is the colour.
        // Module x = 2, y = 3 starts at pixel 916, 104.
        for (int y = 0; y < code->width; ++y)
            for (int x = 0; x < code->width; ++x)
                if (code->data[y * code->width + x] & 1)
                    painter.fillRect(left + x * scale, top + y * scale, scale, scale, Qt::black);
        QRcode_free(code);
    }
    return imageBytes(page);
}

// Serves a blank page for WIDE alone, so those cases get as far as the plan, while AB12 cases stop
// at the reference page.
class CountingReferencePages : public ReferencePageRepository
{
public:
    // Raised before the uid is looked at, so refused requests count too.
    int calls = 0;
    QCoro::Task<Result<ReferencePage>> fetchReferencePage(QString shortUid, int) override
    {
        ++calls;
        if (shortUid == QStringLiteral("WIDE"))
            co_return ReferencePage{pageWithQr(nullptr), 1240, 1754};
        co_return Err(std::make_shared<TemplateNotFoundError>(shortUid));
    }
};

} // namespace

TEST(OmrFileAnalyzerTest, EngineFailuresAsScanningErrorsAndEveryOpenedScanIsReleased)
{
    static constexpr const char* kWidePlan = "Question 0 has 63 options; ovrin bubble values support at most 62";
    // Declared first and so destroyed last, after the objects that work with its path.
    QTemporaryDir dir;
    auto files = std::make_shared<fakes::DiskFileRepository>(dir.path());
    auto references = std::make_shared<CountingReferencePages>();
    auto omr = std::make_shared<ovrin::OmrService>();
    OmrFileAnalyzer analyzer(references, files, omr);

    // The only answer sits at page index 0, which is QR page 1; a QR with p 3 therefore finds no
    // answers.
    TemplateStructure standard{"AB12",
                               SurveyType::standard,
                               {{"a", 0, 0, {{100, 100}, {140, 140}}, QuestionType::multiNumeric}}};
    // Differs from standard in the survey type alone, so that type must be what causes the
    // refusal.
    TemplateStructure linked = standard;
    linked.surveyType = SurveyType::linkedPages;
    // One question with 63 options: the plan is refused after the scan was added.
    TemplateStructure wide{"WIDE", SurveyType::standard, {}};
    for (int i = 0; i < 63; ++i)
        wide.answers.append(
            {QString::number(i), 0, 0, {{100.0 + 20 * i, 100}, {115.0 + 20 * i, 115}}, QuestionType::multiNumeric});
    // The fetcher ignores the uid it is asked for: the table row decides the template, not the QR
    // text. A coroutine lambda reads its captures through the lambda object, so the fetcher must
    // live until its task is done.
    auto fetcherOf = [](TemplateStructure structure) -> StructureFetcher {
        return
            [structure](QString) -> QCoro::Task<Result<TemplateStructure>> { co_return TemplateStructure(structure); };
    };

    // The rows follow the order in which an analysis can fail: decoding, finding the QR, parsing
    // it, resolving it, finding answers, the reference page, the plan.
    const struct
    {
        const char* name;
        QByteArray bytes;
        TemplateStructure structure;
        const char* errorClass;
        const char* details;
    } cases[] = {
        {"undecodable", "not an image", standard, "ScanFileRejectedError",
         "Bajty skanu nie dają się zdekodować jako obraz"},
        {"blank page", pageWithQr(nullptr), standard, "QrCodeUnreadableError", "Na skanie nie znaleziono kodu QR"},
        {"not our QR", pageWithQr("hello\x01world"), standard, "QrCodeUnreadableError",
         "QR code format is not correct"},
        {"standard QR on a linked template", pageWithQr(R"({"tU":"AB12","p":1})"), linked, "InvalidLinkedSurveyQrError",
         "Missing or invalid QR cId"},
        {"page without answers", pageWithQr(R"({"tU":"AB12","p":3})"), standard, "ScanDoesNotMatchTemplateError",
         "Template AB12 has no answers on page 3 (QR \"p\")"},
        // Five reference-page failures in a row: with the scans left open the fifth would meet the limit of four.
        {"reference page 1", pageWithQr(R"({"tU":"AB12","p":1})"), standard, "TemplateNotFoundError", "shortUid: AB12"},
        {"reference page 2", pageWithQr(R"({"tU":"AB12","p":1})"), standard, "TemplateNotFoundError", "shortUid: AB12"},
        {"reference page 3", pageWithQr(R"({"tU":"AB12","p":1})"), standard, "TemplateNotFoundError", "shortUid: AB12"},
        {"reference page 4", pageWithQr(R"({"tU":"AB12","p":1})"), standard, "TemplateNotFoundError", "shortUid: AB12"},
        {"reference page 5", pageWithQr(R"({"tU":"AB12","p":1})"), standard, "TemplateNotFoundError", "shortUid: AB12"},
        // And five plans refused in a row.
        {"plan 1", pageWithQr(R"({"tU":"WIDE","p":1})"), wide, "UnexpectedError", kWidePlan},
        {"plan 2", pageWithQr(R"({"tU":"WIDE","p":1})"), wide, "UnexpectedError", kWidePlan},
        {"plan 3", pageWithQr(R"({"tU":"WIDE","p":1})"), wide, "UnexpectedError", kWidePlan},
        {"plan 4", pageWithQr(R"({"tU":"WIDE","p":1})"), wide, "UnexpectedError", kWidePlan},
        {"plan 5", pageWithQr(R"({"tU":"WIDE","p":1})"), wide, "UnexpectedError", kWidePlan},
    };
    for (const auto& c : cases) {
        const auto page = PngRef::fromFileRef(files->write(c.bytes, FileExtensionType::png));
        const auto result = async::blockingWait(analyzer.analyze(page, fetcherOf(c.structure)));
        // Must stop here on an unexpected success, because the next checks read the error.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error()->className(), QString::fromUtf8(c.errorClass)) << c.name;
        // A refused file's reason is the card's own text; the other errors carry theirs as details.
        EXPECT_EQ(result.error()->details().value_or(result.error()->displayMessage()), QString::fromUtf8(c.details))
            << c.name;
    }
    // Five reference-page rows and five plan rows make ten; the first five rows must fail before a
    // reference page is requested.
    EXPECT_EQ(references->calls, 10);
    async::blockingWait(omr->dispose());
}

// Worker loss must come out as transient, which is the property that lets the pipeline try again.
TEST(OmrFileAnalyzerTest, LostWorkersAndTimeOutsAreRepeatable)
{
    const auto lost = OmrFileAnalyzer::mapEngineError(
        std::make_exception_ptr(ovrin::OmrWorkerLostException("Izolat OMR zakończył się nieoczekiwanie: x")), {});
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->isTransient());
    const auto late = OmrFileAnalyzer::mapEngineError(
        std::make_exception_ptr(ovrin::TimeoutException("late", std::chrono::seconds(60))), {});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->className(), "TimeoutError");
    // A format error gets no mapping: the result is null, unlike for the two exceptions above.
    EXPECT_FALSE(OmrFileAnalyzer::mapEngineError(std::make_exception_ptr(ovrin::FormatError("bad plan")), {}));
    // The newline and the escape character are dropped, but the printable rest of the escape
    // sequence, [31m, stays.
    EXPECT_EQ(printableFromPaper(QStringLiteral("AB\n12\x1b[31m")), QStringLiteral("AB12[31m"));
}
