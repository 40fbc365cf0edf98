// Copy stamping through the real stamping library, on PDFs made here and on plenko forms.
#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/CopyQrStamping.h"
#include "support/PdfFixtures.h"

#include <QLocale>

#include <qrencode.h>

#include <gtest/gtest.h>

#include <functional>
#include <locale>

using namespace veskar;
using namespace veskar::printing;
using namespace veskar::printing::testing;

namespace {

// The library handed to each writePdfQrOverlays call below. The macro has to expand to a string
// literal, because QStringLiteral accepts nothing else.
const QString kLibrary = QStringLiteral(VESKAR_QR_PDFIUM);
constexpr double kA4WidthPt = 595.2756;
constexpr double kA4HeightPt = 841.8898;
const double kMeasuredWidthMm = kA4WidthPt * 25.4 / 72;

// Builds a valid stamp for an A4 page, which the cases then spoil one field at a time. The values
// are positional: page index, page width and height, then left, top, width and height of the box,
// all in millimetres, and last the template and copy uids. The box spans 18 to 44 mm across and 7
// to 33 mm down.
PdfQrStamp stampFor(int page, double pageWidthMm = kMeasuredWidthMm, double pageHeightMm = 297.0)
{
    return {page,
            pageWidthMm,
            pageHeightMm,
            18,
            7,
            26,
            26,
            QStringLiteral("T123"),
            QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")};
}

enum class Outcome { Stamped, InvalidGeometry, MissingCopy };

// Turns the exceptions of the stamping call into a value that a table can compare. An exception of
// another type is not caught here and fails the test. Output that does not start as a PDF fails it
// too, even though Stamped is returned.
Outcome stampOutcome(const QByteArray& pdf, const QList<PdfQrStamp>& stamps)
{
    try {
        const QByteArray out = writePdfQrOverlays(kLibrary, pdf, stamps);
        EXPECT_TRUE(out.startsWith("%PDF-"));
        return Outcome::Stamped;
    } catch (const InvalidQrGeometryError&) {
        return Outcome::InvalidGeometry;
    } catch (const MissingSurveyCopyError&) {
        return Outcome::MissingCopy;
    }
}

// The decoded content streams of one page.
std::vector<std::string> contents(const QByteArray& pdfBytes, int page)
{
    return pdfium::testing::pageContentStreams(pdfBytes.constData(), static_cast<size_t>(pdfBytes.size()), page);
}

// Counts overlapping matches as well, since the search resumes one character after the last hit:
// "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(CopyQrStampingTest, PagesAreCheckedAgainstTheirPlacements)
{
    // Every field is assigned, so an empty media string replaces the PageSpec default. That is how
    // the two parent cases leave the page without a box of its own.
    auto spec = [](std::string media, std::string crop = {}, std::string parent = {}, int rotate = 0) {
        PageSpec page;
        page.mediaBox = std::move(media);
        page.cropBox = std::move(crop);
        page.parentMedia = std::move(parent);
        page.rotate = rotate;
        return page;
    };
    const PageSpec a4;
    // The raw box is landscape, but a quarter turn shows it as portrait A4, the size in the stamp.
    // It must be refused all the same.
    const PageSpec rotated = spec("[0 0 841.8898 595.2756]", "", "", 90);
    // 800 pt is about 282.2 mm. The case using this page records that height in its stamp, so the
    // cropped height agrees with the stamp and the refusal has to come from the crop box differing
    // from the media box.
    const PageSpec smallerCrop = spec("[0 0 595.2756 841.8898]", "[0 0 595.2756 800]");
    const PageSpec sameCrop = spec("[0 0 595.2756 841.8898]", "[0 0 595.2756 841.8898]");
    // The box runs from 10 to 605.2756 and from 10 to 851.8898, so its size is exactly A4 and only
    // the origin is off.
    const PageSpec shiftedParent = spec("", "", "[10 10 605.2756 851.8898]");
    const PageSpec inheritedParent = spec("", "", "[0 0 595.2756 841.8898]");
    // Puts the right edge of the box the given distance past the page: left plus the 26 mm width
    // from stampFor equals the page width plus mm. The two widths must change together.
    auto withBoxRightEdgeBeyond = [](double mm) {
        PdfQrStamp s = stampFor(0);
        s.leftMm = kMeasuredWidthMm - 26 + mm;
        return s;
    };
    auto with = [](std::function<void(PdfQrStamp&)> change) {
        PdfQrStamp s = stampFor(0);
        change(s);
        return s;
    };
    struct Case
    {
        const char* name;
        QList<PageSpec> pages;
        QList<PdfQrStamp> stamps;
        Outcome expected;
    };
    // The pairs fix the tolerances from both sides: a page may differ from its recorded size by
    // 0.15 mm but not 0.25 mm, and a box may pass the edge by 0.0005 mm but not 0.002 mm. The list
    // needs one stamp per page, in page order, and an empty list is refused as well. One bad page
    // fails the whole call, as the last case shows, even when the page before it is valid.
    const Case cases[] = {
        {"A4 with the form's square", {a4}, {stampFor(0)}, Outcome::Stamped},
        {"page 0.15 mm wider than recorded", {a4}, {stampFor(0, kMeasuredWidthMm - 0.15)}, Outcome::Stamped},
        {"page 0.25 mm wider than recorded", {a4}, {stampFor(0, kMeasuredWidthMm - 0.25)}, Outcome::InvalidGeometry},
        {"page 0.25 mm shorter than recorded", {a4}, {stampFor(0, kMeasuredWidthMm, 297.25)}, Outcome::InvalidGeometry},
        {"box 0.0005 mm past the right edge", {a4}, {withBoxRightEdgeBeyond(0.0005)}, Outcome::Stamped},
        {"box 0.002 mm past the right edge", {a4}, {withBoxRightEdgeBeyond(0.002)}, Outcome::InvalidGeometry},
        {"box left of the page", {a4}, {with([](PdfQrStamp& s) { s.leftMm = -0.1; })}, Outcome::InvalidGeometry},
        {"box without height", {a4}, {with([](PdfQrStamp& s) { s.heightMm = 0; })}, Outcome::InvalidGeometry},
        {"box not finite", {a4}, {with([](PdfQrStamp& s) { s.topMm = NAN; })}, Outcome::InvalidGeometry},
        {"page turned a quarter", {rotated}, {stampFor(0)}, Outcome::InvalidGeometry},
        {"crop box smaller than the media box",
         {smallerCrop},
         {stampFor(0, kMeasuredWidthMm, 800 * 25.4 / 72)},
         Outcome::InvalidGeometry},
        {"crop box equal to the media box", {sameCrop}, {stampFor(0)}, Outcome::Stamped},
        {"media box only on the page tree", {inheritedParent}, {stampFor(0)}, Outcome::Stamped},
        {"inherited media box with an origin", {shiftedParent}, {stampFor(0)}, Outcome::InvalidGeometry},
        {"empty copy uid", {a4}, {with([](PdfQrStamp& s) { s.copyUid.clear(); })}, Outcome::MissingCopy},
        {"empty template short uid",
         {a4},
         {with([](PdfQrStamp& s) { s.templateShortUid.clear(); })},
         Outcome::MissingCopy},
        {"no stamps", {a4, a4}, {}, Outcome::InvalidGeometry},
        {"one stamp for two pages", {a4, a4}, {stampFor(0)}, Outcome::InvalidGeometry},
        {"three stamps for two pages", {a4, a4}, {stampFor(0), stampFor(1), stampFor(2)}, Outcome::InvalidGeometry},
        {"stamps in the order 1, 0", {a4, a4}, {stampFor(1), stampFor(0)}, Outcome::InvalidGeometry},
        {"second page invalid", {a4, rotated}, {stampFor(0), stampFor(1)}, Outcome::InvalidGeometry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stampOutcome(makePdf(c.pages), c.stamps), c.expected);
    }
}

TEST(CopyQrStampingTest, AWideBoxGetsACentredSquareCode)
{
    PdfQrStamp stamp = stampFor(0);
    stamp.leftMm = 20;
    stamp.topMm = 10;
    stamp.widthMm = 30;
    stamp.heightMm = 26;
    // 33 is the number of modules along one side of the code. With a quiet zone of 4 modules on
    // both sides the square is 41 modules wide, so in a 26 mm square a module measures about 0.634
    // mm.
    const QrBoxLayout box = layoutQrBox(stamp, kA4HeightPt, 33);
    EXPECT_NEAR(box.width / kPointsPerMm, 30, 1e-9);
    EXPECT_NEAR(box.height / kPointsPerMm, 26, 1e-9);
    EXPECT_NEAR(box.side / kPointsPerMm, 26, 1e-9);
    EXPECT_NEAR(box.module * 41, box.side, 1e-9);
    // 2 mm on either side, flush at top: the code starts 4 modules inside its square.
    EXPECT_NEAR((box.x0 - 4 * box.module - box.x) / kPointsPerMm, 2, 1e-9);
    // The same gap on the right: (30 - 26) / 2 = 2 mm. x0 is the left edge of the first module, so
    // the quiet zone is subtracted to get back to the edge of the square.
    EXPECT_NEAR((box.x + box.width - (box.x0 - 4 * box.module + box.side)) / kPointsPerMm, 2, 1e-9);
    // PDF y grows upwards, so y0 lies below the top of the box and the 4 quiet modules are added
    // to reach it.
    EXPECT_NEAR(box.y0 + 4 * box.module, box.yTop, 1e-9);
    // The stamp measures from the top of the page and PDF from the bottom: 841.8898 - 28.3465
    // gives about 813.5433 pt.
    EXPECT_NEAR(box.yTop, kA4HeightPt - 10 * kPointsPerMm, 1e-9);
}

TEST(CopyQrStampingTest, EveryPageGainsAWhiteBoxThenABlackCodeInItsOwnStream)
{
    const QByteArray out = writePdfQrOverlays(kLibrary, makePdf({PageSpec{}, PageSpec{}}), {stampFor(0), stampFor(1)});
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        const auto streams = contents(out, page);
        ASSERT_EQ(streams.size(), 4u); // q, the old content, Q, the stamp
        // q saves the graphics state and Q restores it, so whatever the old content sets between
        // them is undone before the stamp is drawn.
        EXPECT_EQ(streams[0], "q\n");
        EXPECT_EQ(streams[2], "\nQ\n");
        const std::string& stamp = streams[3];
        EXPECT_EQ(count(stamp, " rg\n"), 2u);
        // The order matters because later fills cover earlier ones: white painted second would
        // hide the code.
        EXPECT_LT(stamp.find("1 1 1 rg\n"), stamp.find("0 0 0 rg\n"));
        // The only rectangle operator belongs to the white box. The box and the code each end with
        // their own fill and restore, hence the two matches on the next check.
        EXPECT_EQ(count(stamp, " re\n"), 1u);
        EXPECT_EQ(count(stamp, "f\nQ\n"), 2u);
        EXPECT_EQ(stamp.find(','), std::string::npos);
    }
}

TEST(CopyQrStampingTest, NumbersKeepTheirDotUnderACommaLocale)
{
    // A numpunct facet that differs from the classic one only in its decimal point. The locale
    // built from it takes ownership and deletes it, so the new below needs no matching delete.
    struct CommaPoint : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    // Polish also writes a decimal comma, so number formatting that follows Qt's default locale is
    // covered along with the standard streams.
    QLocale::setDefault(QLocale(QLocale::Polish));
    const QByteArray out = writePdfQrOverlays(kLibrary, makePdf({PageSpec{}}), {stampFor(0)});
    // Both settings apply to the whole process, so they are put back before the checks and do not
    // reach other tests.
    std::locale::global(previous);
    QLocale::setDefault(QLocale::c());
    const std::string stamp = contents(out, 0).back();
    EXPECT_EQ(stamp.find(','), std::string::npos);
    // 18 / 25.4 * 72 = 51.023622, written with five decimals. The space in the searched text makes
    // sure the number ends there.
    EXPECT_NE(stamp.find("51.02362 "), std::string::npos) << stamp.substr(0, 120); // 18 mm in points
}

TEST(CopyQrStampingTest, StateLeftOpenByTheTemplateDoesNotReachTheCode)
{
    // A template that scales everything by 2 and leaves a red fill set.
    PageSpec leaky;
    leaky.content = "2 0 0 2 0 0 cm 1 0 0 rg 0 0 20 20 re f\n";
    const QByteArray out = writePdfQrOverlays(kLibrary, makePdf({leaky}), {stampFor(0)});
    keepOutput(QStringLiteral("leaky-template.pdf"), out);
    const QImage page = renderPage(out, 0, 300);
    // The stamp's box in pixels at 300 dpi: 18 mm is pixel 213, 7 mm is pixel 83 and 26 mm is 307
    // pixels. The loops stay 4 pixels inside it, clear of rounding and smoothing at the edges.
    const QRect box(qRound(18 / 25.4 * 300), qRound(7 / 25.4 * 300), qRound(26 / 25.4 * 300), qRound(26 / 25.4 * 300));
    int dark = 0;
    for (int y = box.top() + 4; y < box.bottom() - 4; ++y)
        for (int x = box.left() + 4; x < box.right() - 4; ++x) {
            const QColor c = page.pixelColor(x, y);
            // Greys have equal red and green, while the template's red fill has full red and no
            // green, so a large difference means the fill colour leaked into the stamp.
            EXPECT_LT(std::abs(c.red() - c.green()), 40) << "no red inside the code at " << x << "," << y;
            dark += c.red() < 128;
            // Stops at the first bad pixel. Otherwise one leak could report tens of thousands of
            // failures.
            if (HasFailure())
                return;
        }
    // An empty white box would pass the colour check, so at least a fifth of the area, 307 * 307 /
    // 5 = 18849 pixels, has to be dark.
    EXPECT_GT(dark, box.width() * box.height() / 5);
    const auto text = readQrWithEngine(page);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, encodeCopyQrPayload(stampFor(0)).toStdString());
}

TEST(CopyQrStampingTest, AStampedFormReadsAsItsCopyOnEveryPageAndIsUnchangedElsewhere)
{
    const Form form = linkedForm("R7K2", 14);
    // With a single page the test could not show that every page is stamped.
    ASSERT_GE(form.placements.size(), 2);
    QList<PdfQrStamp> stamps;
    const QString copyUid = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    // Gives all pages the same copy uid and takes the box from each page's own placement. The
    // writer refuses stamps that are not in page order, so the placements must already be sorted.
    for (const auto& p : form.placements)
        stamps.append({p.pageIndex, p.pageWidthMm, p.pageHeightMm, p.leftMm, p.topMm, p.widthMm, p.heightMm,
                       QStringLiteral("R7K2"), copyUid});
    const QByteArray out = writePdfQrOverlays(kLibrary, form.pdf, stamps);
    keepOutput(QStringLiteral("stamped-form.pdf"), out);

    for (const PdfQrStamp& stamp : stamps) {
        SCOPED_TRACE(stamp.pageIndex);
        const QImage before = renderPage(form.pdf, stamp.pageIndex, 300);
        const QImage after = renderPage(out, stamp.pageIndex, 300);
        ASSERT_EQ(before.size(), after.size());
        // The area allowed to change, with about 2 pixels to spare on each side. For a box at 18
        // mm and 26 mm wide, the edges at 212.6 and 519.7 become pixels 210 to 522.
        const QRect box(qFloor(stamp.leftMm / 25.4 * 300) - 2, qFloor(stamp.topMm / 25.4 * 300) - 2,
                        qCeil(stamp.widthMm / 25.4 * 300) + 5, qCeil(stamp.heightMm / 25.4 * 300) + 5);
        int changedOutside = 0;
        for (int y = 0; y < after.height(); ++y) {
            // Reads whole rows as 32-bit pixels, so both images must use a 32-bit format. The size
            // check above keeps x and y in range for both.
            const QRgb* a = reinterpret_cast<const QRgb*>(after.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(before.constScanLine(y));
            for (int x = 0; x < after.width(); ++x)
                changedOutside += !box.contains(x, y) && a[x] != b[x];
        }
        // The placeholder is gone: the centre of every module, quiet zone included, is black or white.
        const QByteArray payload = encodeCopyQrPayload(stamp).toUtf8();
        // Encoded again only to learn the module count. Version 0 lets libqrencode choose the
        // smallest version that fits, and level H affects that choice, so these settings must
        // match the stamp's or the sample grid below misses the modules.
        QRcode* code = QRcode_encodeData(static_cast<int>(payload.size()),
                                         reinterpret_cast<const unsigned char*>(payload.constData()), 0, QR_ECLEVEL_H);
        ASSERT_NE(code, nullptr);
        const int n = code->width;
        QRcode_free(code);
        const QrBoxLayout layout = layoutQrBox(stamp, kA4HeightPt, n);
        int mixed = 0;
        for (int r = -4; r < n + 4; ++r)
            for (int c = -4; c < n + 4; ++c) {
                // Half a module is added to hit the centre, where smoothing at module edges does
                // not reach. Rows run downwards from y0, hence the minus sign for y.
                const double xPt = layout.x0 + (c + 0.5) * layout.module;
                const double yPt = layout.y0 - (r + 0.5) * layout.module;
                // Flips y back, since image rows count from the top, and scales points to pixels
                // by 300 / 72.
                const int g = qGray(after.pixel(qFloor(xPt * 300 / 72), qFloor((kA4HeightPt - yPt) * 300 / 72)));
                // A grey from 61 to 194 is neither black nor white, which means something else
                // still shows through at that module.
                mixed += g > 60 && g < 195;
            }
        EXPECT_EQ(changedOutside, 0);
        EXPECT_EQ(mixed, 0);
        const auto text = readQrWithEngine(after);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, encodeCopyQrPayload(stamp).toStdString());
    }
}

TEST(CopyQrStampingTest, CopyTextExtendsThePageTextWithTheCopyUid)
{
    // Page index 2 is written as "p":3, because the payload counts pages from one. The quote in
    // the short uid must come out escaped. The comparison is on the exact text, so the order of
    // the keys counts too.
    PdfQrStamp stamp = stampFor(2);
    stamp.templateShortUid = QStringLiteral("AB\"C");
    EXPECT_EQ(encodeCopyQrPayload(stamp).toStdString(),
              R"({"tU":"AB\"C","jU":"legacy","p":3,"cId":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
}
