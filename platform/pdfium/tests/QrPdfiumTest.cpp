// The stamping library through its binding, on PDFs made here with qpdf.
#include "veskar/pdfium/PdfiumBindings.h"
#include "support/HandMadePdf.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace veskar::pdfium;

namespace {

using Bytes = std::vector<std::uint8_t>;

using PageSpec = veskar::pdfium::testing::HandMadePage;

Bytes makePdf(const std::vector<PageSpec>& pages)
{
    const std::string pdf = veskar::pdfium::testing::makeHandMadePdf(pages);
    return Bytes(pdf.begin(), pdf.end());
}

// The binding is built on the first call and shared by the tests that call this. If its
// constructor throws, the static stays unset and the next call tries again.
PdfiumBindings& library()
{
    static PdfiumBindings bindings(QStringLiteral(VESKAR_QR_PDFIUM));
    return bindings;
}

// The decoded content of every content stream of page 0, joined.
std::string pageContent(const Bytes& pdfBytes)
{
    // A '|' closes each stream, so an expected string shows where one stream ends and the next
    // begins: the streams "q\n" and "Q\n" join to "q\n|Q\n|".
    std::string out;
    for (const std::string& stream : veskar::pdfium::testing::pageContentStreams(
             reinterpret_cast<const char*>(pdfBytes.data()), pdfBytes.size(), 0))
        out += stream + '|';
    return out;
}

Bytes saveCopy(FPDF_DOCUMENT document, int* result = nullptr)
{
    Bytes out;
    PdfiumFileWrite writer{1, &PdfiumBindings::writeBlock};
    // The writer holds no buffer of its own. The scope makes `out` the target of writeBlock for as
    // long as it lives, and being declared after `out` it ends before that buffer does.
    PdfiumOutputScope scope(out);
    const int ok = library().save(document, &writer, kPdfiumNoIncremental);
    if (result)
        *result = ok;
    return out;
}

} // namespace

TEST(QrPdfiumTest, PageGeometryFollowsTheEffectiveBox)
{
    struct Case
    {
        const char* name;
        PageSpec page;
        double width, height;
        int rotation;
        PdfiumRect bounds;
        bool hasMedia, hasCrop;
    };
    // Sizes follow from the box in effect: the crop box [10 20 590 780] gives 590 - 10 = 580 by
    // 780 - 20 = 760. Bounds are listed as left, top, right, bottom in unrotated page space, while
    // width and height swap on a quarter turn. Rotation counts quarter turns, so 90 becomes 1, 180
    // becomes 2 and -90 becomes 3.
    const Case cases[] = {
        {"own media box",
         {"[0 0 595.2756 841.8898]", "", ""},
         595.2756,
         841.8898,
         0,
         {0, 841.8898f, 595.2756f, 0},
         true,
         false},
        {"smaller crop box", {"[0 0 600 800]", "[10 20 590 780]", ""}, 580, 760, 0, {10, 780, 590, 20}, true, true},
        {"crop box beyond the media box is clipped",
         {"[0 0 600 800]", "[-10 -10 700 900]", ""},
         600,
         800,
         0,
         {0, 800, 600, 0},
         true,
         true},
        {"inherited media box with an origin",
         {"", "", "[100 50 400 650]"},
         300,
         600,
         0,
         {100, 650, 400, 50},
         false,
         false},
        {"no media box anywhere", {"", "", ""}, 612, 792, 0, {0, 792, 612, 0}, false, false},
        {"rotated a quarter turn", {"[0 0 600 800]", "", "", 90}, 800, 600, 1, {0, 800, 600, 0}, true, false},
        {"rotated backwards", {"[0 0 600 800]", "", "", -90}, 800, 600, 3, {0, 800, 600, 0}, true, false},
        {"upside down", {"[0 0 600 800]", "", "", 180}, 600, 800, 2, {0, 800, 600, 0}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pdf = makePdf({c.page});
        auto& lib = library();
        FPDF_DOCUMENT doc = lib.loadDocument(pdf.data(), pdf.size(), nullptr);
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(lib.pageCount(doc), 1);
        FPDF_PAGE page = lib.loadPage(doc, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_NEAR(lib.pageWidth(page), c.width, 1e-3);
        EXPECT_NEAR(lib.pageHeight(page), c.height, 1e-3);
        EXPECT_EQ(lib.rotation(page), c.rotation);
        PdfiumRect rect{};
        ASSERT_NE(lib.boundingBox(page, &rect), 0);
        EXPECT_NEAR(rect.left, c.bounds.left, 1e-3);
        EXPECT_NEAR(rect.top, c.bounds.top, 1e-3);
        EXPECT_NEAR(rect.right, c.bounds.right, 1e-3);
        EXPECT_NEAR(rect.bottom, c.bounds.bottom, 1e-3);
        // Only the returned flags matter here. They tell whether the page itself has the key, so a
        // media box inherited from the page tree sets the size above and still reports false.
        float l = -1, b = -1, r = -1, t = -1;
        EXPECT_EQ(lib.mediaBox(page, &l, &b, &r, &t) != 0, c.hasMedia);
        EXPECT_EQ(lib.cropBox(page, &l, &b, &r, &t) != 0, c.hasCrop);
        lib.closePage(page);
        lib.closeDocument(doc);
    }
}

TEST(QrPdfiumTest, RefusesWhatItCannotOpenOrDraw)
{
    auto& lib = library();
    const Bytes garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
    EXPECT_EQ(lib.loadDocument(garbage.data(), garbage.size(), nullptr), nullptr);
    EXPECT_EQ(lib.loadDocument(nullptr, 0, nullptr), nullptr);

    const Bytes pdf = makePdf({{"[0 0 100 100]", "", ""}});
    FPDF_DOCUMENT doc = lib.loadDocument(pdf.data(), pdf.size(), nullptr);
    ASSERT_NE(doc, nullptr);
    // Page indexes start at 0, so a one-page document accepts index 0 alone.
    EXPECT_EQ(lib.loadPage(doc, 1), nullptr);
    EXPECT_EQ(lib.loadPage(doc, -1), nullptr);
    EXPECT_EQ(lib.createRect(NAN, 0, 1, 1), nullptr);
    FPDF_PAGEOBJECT path = lib.createPath(0, 0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(lib.fillColor(path, 0, 0, 0, 128), 0) << "only opaque fills";
    EXPECT_EQ(lib.fillColor(path, 256, 0, 0, 255), 0);
    // The second argument is the fill mode and the third the stroke flag. Fill mode 3 and stroke
    // value 2 are both refused, while the pair (2, 0) further down is accepted.
    EXPECT_EQ(lib.drawMode(path, 3, 0), 0);
    EXPECT_EQ(lib.drawMode(path, 2, 2), 0);
    EXPECT_EQ(lib.lineTo(path, INFINITY, 0), 0);
    // The refused calls above must leave the path usable, so a valid mode still succeeds on the
    // same object.
    EXPECT_NE(lib.drawMode(path, 2, 0), 0);
    // This path was never inserted into a page, so the test still owns it and has to destroy it.
    // Inserted objects are left to their page.
    lib.destroyObject(path);
    lib.closeDocument(doc);
}

TEST(QrPdfiumTest, InsertedObjectsBecomeOneStreamAfterTheWrappedOldContent)
{
    auto& lib = library();
    // Old content that leaves a transform and a red fill open.
    const Bytes pdf = makePdf({{"[0 0 200 200]", "", "", 0, "2 0 0 2 0 0 cm 1 0 0 rg\n"}});
    FPDF_DOCUMENT doc = lib.loadDocument(pdf.data(), pdf.size(), nullptr);
    FPDF_PAGE page = lib.loadPage(doc, 0);
    EXPECT_EQ(lib.objectCount(page), 0);
    FPDF_PAGEOBJECT rect = lib.createRect(10.5, 20, 30.25, 40);
    ASSERT_NE(lib.fillColor(rect, 255, 255, 255, 255), 0);
    ASSERT_NE(lib.drawMode(rect, 2, 0), 0);
    // From here the page owns the rectangle, which is why the test never destroys it.
    lib.insertObject(page, rect);
    FPDF_PAGEOBJECT path = lib.createPath(1, 2);
    ASSERT_NE(lib.lineTo(path, 3, 4), 0);
    ASSERT_NE(lib.moveTo(path, 0.125, 100), 0);
    ASSERT_NE(lib.closePath(path), 0);
    ASSERT_NE(lib.fillColor(path, 0, 0, 0, 255), 0);
    ASSERT_NE(lib.drawMode(path, 1, 1), 0);
    lib.insertObject(page, path);
    lib.insertObject(page, path); // already owned: ignored
    EXPECT_EQ(lib.objectCount(page), 2);
    ASSERT_NE(lib.generateContent(page), 0);
    ASSERT_NE(lib.generateContent(page), 0) << "a second generation replaces, never repeats";
    lib.closePage(page);
    int saved = 0;
    const Bytes out = saveCopy(doc, &saved);
    lib.closeDocument(doc);
    ASSERT_NE(saved, 0);
    ASSERT_GT(out.size(), 5u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "%PDF-");

    // The old content comes out unchanged between a "q" stream and a "Q" stream, so its scale by 2
    // and its red fill end before the new shapes are drawn. Both new objects share the last
    // stream, each in its own q/Q pair. createRect's last two numbers appear as the width and
    // height of "re". Mode (2, 0) becomes "f", a nonzero winding fill, and (1, 1) becomes "B*", an
    // even-odd fill with a stroke.
    EXPECT_EQ(pageContent(out), "q\n|2 0 0 2 0 0 cm 1 0 0 rg\n|\nQ\n|"
                                "q\n1 1 1 rg\n10.5 20 30.25 40 re\nf\nQ\n"
                                "q\n0 0 0 rg\n1 2 m\n3 4 l\n0.125 100 m\nh\nB*\nQ\n|");
}

TEST(QrPdfiumTest, SaveWithoutAnOutputBufferFails)
{
    auto& lib = library();
    const Bytes pdf = makePdf({{"[0 0 100 100]", "", ""}});
    FPDF_DOCUMENT doc = lib.loadDocument(pdf.data(), pdf.size(), nullptr);
    PdfiumFileWrite writer{1, &PdfiumBindings::writeBlock};
    // No output scope is alive at this point, so the written blocks have nowhere to go and the
    // save reports 0.
    EXPECT_EQ(lib.save(doc, &writer, kPdfiumNoIncremental), 0);
    PdfiumFileWrite wrongVersion{2, &PdfiumBindings::writeBlock};
    Bytes out;
    {
        PdfiumOutputScope scope(out);
        // An output is set now, so the version number 2 is the only reason left for this refusal.
        // The next call shows that the failed saves did not spoil the document.
        EXPECT_EQ(lib.save(doc, &wrongVersion, kPdfiumNoIncremental), 0);
        EXPECT_NE(lib.save(doc, &writer, kPdfiumNoIncremental), 0);
    }
    EXPECT_FALSE(out.empty());
    // A block is copied when handed over: the caller may reuse its memory at once.
    std::vector<std::uint8_t> copied;
    {
        PdfiumOutputScope scope(copied);
        std::uint8_t reused[] = {7, 8, 9};
        EXPECT_EQ(PdfiumBindings::writeBlock(&writer, reused, 3), 1);
        reused[0] = 0;
        EXPECT_EQ(PdfiumBindings::writeBlock(&writer, reused, 1), 1);
    }
    // The leading 7 survives although its source byte was overwritten with 0 after the first call.
    // The final 0 is the second block, appended behind the first.
    EXPECT_EQ(copied, (std::vector<std::uint8_t>{7, 8, 9, 0}));
    const std::uint8_t block[] = {1, 2, 3};
    EXPECT_EQ(PdfiumBindings::writeBlock(&writer, block, 3), 0) << "the scope has ended";
    lib.closeDocument(doc);
}

TEST(QrPdfiumTest, AMissingFunctionFailsOnlyAtItsFirstUse)
{
    // This library has no FPDFPath_Close. Construction, init and the other path calls must work
    // all the same, and the error has to come from closePath and name the absent function.
    PdfiumBindings lacking(QStringLiteral(VESKAR_QR_PDFIUM_NOCLOSE));
    lacking.init();
    FPDF_PAGEOBJECT path = lacking.createPath(0, 0);
    ASSERT_NE(path, nullptr);
    EXPECT_NE(lacking.lineTo(path, 1, 1), 0);
    try {
        lacking.closePath(path);
        ADD_FAILURE() << "closePath should fail";
    } catch (const PdfiumLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("FPDFPath_Close"), std::string::npos);
    }
    // The failed call leaves the path alive, so it still has to be released through the same
    // binding that created it.
    lacking.destroyObject(path);
}

TEST(QrPdfiumTest, OpensOnlyAnAbsolutePathToAFileOthersCannotReplace)
{
    // A bare file name would leave the choice of file to the loader's search path, so it is
    // refused.
    EXPECT_THROW(PdfiumBindings(QStringLiteral("libveskar_qr_pdfium.so")), PdfiumLoadError);
    QTemporaryDir dir;
    EXPECT_THROW(PdfiumBindings(dir.filePath(QStringLiteral("missing.so"))), PdfiumLoadError);
    const QString copy = dir.filePath(QStringLiteral("libveskar_qr_pdfium.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VESKAR_QR_PDFIUM), copy));
    QFile file(copy);
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::WriteOther));
    // The braces matter: `PdfiumBindings(copy);` as a statement would declare a new variable
    // called `copy` instead of building a binding from the path.
    EXPECT_THROW(PdfiumBindings{copy}, PdfiumLoadError);
    // Taking the one permission bit away again makes the same file acceptable, which shows that
    // the bit alone caused the refusal.
    ASSERT_TRUE(file.setPermissions(file.permissions() & ~QFileDevice::WriteOther));
    EXPECT_NO_THROW(PdfiumBindings{copy});
    const QString notLibrary = dir.filePath(QStringLiteral("text.so"));
    QFile text(notLibrary);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    // Closing flushes the text to disk, so the loader meets a file with real content that is no
    // library, not an empty one.
    text.close();
    EXPECT_THROW(PdfiumBindings{notLibrary}, PdfiumLoadError);
}
