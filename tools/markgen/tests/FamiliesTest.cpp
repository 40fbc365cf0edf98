/*
 * Checks the generator and the engine against each other on forms made from fixed seeds. The first
 * tests look at makeForm and afterFilling alone: repeatable pages, labels in plan order and the
 * visible effect of each family. The later ones pass generated pages to the engine's page
 * preparation, its count of printed frames and its QR reader, and also hand it pages that are not
 * the form and must be refused. Several seeds were picked for what their page looks like, so a
 * change in the order of random draws can turn them into different pages and void the test.
 */
#include "markgen/Synth.h"

#include "Print.h"
#include "Random.h"

#include "image/OmrImagePreprocessor.h"
#include "image/PrintedFrames.h"
#include "qr/ScanQrReader.h"

#include <ovrin/Errors.h>
#include <ovrin/Template.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <map>
#include <tuple>

namespace markgen {
namespace {

// Training filling marks many boxes, which gives families that work through marks something to
// show. The mode matters for Family::none alone, since makeForm chooses the degradation mode of
// the other families itself.
SynthOptions familyOptions(Family family, DegradeMode mode = DegradeMode::clean)
{
    SynthOptions o;
    o.degrade = mode;
    o.fill = FillMode::training;
    o.family = family;
    o.fontsDir = MARKGEN_FONTS_DIR;
    return o;
}

// Counts over the whole form. The erased and grazing cases ask for one such box anywhere, because
// chance decides which boxes get them and a single page may have none.
int kindCount(const std::vector<SyntheticPage>& pages, MarkKind kind)
{
    int n = 0;
    for (const auto& page : pages)
        for (const auto& box : page.boxes)
            n += box.kind == kind;
    return n;
}

TEST(FamiliesTest, EachFamilyIsSeededLabelledByThePlanAndShowsItsVariation)
{
    // A family with the condition that its pages must meet; the condition sees all pages of the
    // form at once.
    struct Case
    {
        Family family;
        std::function<bool(const std::vector<SyntheticPage>&)> shows;
    };
    // Turns a check of one page into a check of the form. It would also hold for no pages at all,
    // so the test asserts first that there are some.
    const auto everyPage = [](auto predicate) {
        return [predicate](const std::vector<SyntheticPage>& pages) {
            return std::all_of(pages.begin(), pages.end(), predicate);
        };
    };
    const Case cases[] = {
        {Family::outline, everyPage([](const SyntheticPage& p) { return p.variation.outlineWeight != 1; })},
        {Family::faded, everyPage([](const SyntheticPage& p) {
             // Several values are tested together, as a faded page needs weak toner, grey paper
             // and ink that is no longer black.
             return p.variation.toner < 1 && p.variation.paperLevel >= 170 && p.variation.paperLevel <= 245
                    && p.variation.inkLevel >= 40 && p.variation.inkLevel <= 140;
         })},
        {Family::photocopy,
         everyPage([](const SyntheticPage& p) { return p.variation.copies >= 1 && p.variation.copies <= 2; })},
        {Family::fitToPage,
         everyPage([](const SyntheticPage& p) { return p.variation.fitScale >= 0.94 && p.variation.fitScale <= 1; })},
        {Family::smudge,
         everyPage([](const SyntheticPage& p) { return p.variation.smudges + p.variation.tonerStreaks >= 2; })},
        {Family::lowDpi,
         everyPage([](const SyntheticPage& p) { return p.degradation.dpi == 150 || p.degradation.dpi == 200; })},
        {Family::colour, everyPage([](const SyntheticPage& p) {
             // Decoded unchanged, since the other decoding modes would force the number of
             // channels and hide a scan that was saved in grey.
             return p.variation.colour && cv::imdecode(p.scanBytes, cv::IMREAD_UNCHANGED).channels() == 3;
         })},
        {Family::pencil, everyPage([](const SyntheticPage& p) { return p.variation.pen == PenKind::pencil; })},
        {Family::feltTip, everyPage([](const SyntheticPage& p) { return p.variation.pen == PenKind::feltTip; })},
        {Family::erased, [](const auto& pages) { return kindCount(pages, MarkKind::erased) > 0; }},
        {Family::grazing, [](const auto& pages) { return kindCount(pages, MarkKind::grazing) > 0; }},
        {Family::mixed, everyPage([](const SyntheticPage& p) { return p.family == Family::mixed; })},
        {Family::stain,
         everyPage([](const SyntheticPage& p) { return p.variation.stains >= 1 && p.variation.stains <= 4; })},
        {Family::sideStreak, everyPage([](const SyntheticPage& p) {
             return p.variation.sideStreaks >= 2 && p.variation.sideStreaks <= 6;
         })},
        {Family::greyCopy, everyPage([](const SyntheticPage& p) {
             // The dpi, noise and threshold conditions mirror what makeForm sets for a grey copy:
             // 150 or 200 dpi, noise from 5 upwards and no black-and-white scan on grey paper.
             return p.variation.greyCopy && (p.degradation.dpi == 150 || p.degradation.dpi == 200)
                    && p.degradation.noiseSigma >= 5 && p.variation.paperLevel >= 170 && p.variation.paperLevel <= 230
                    && p.degradation.bitonalThreshold == 0;
         })},
    };
    // Fails when a family is added without a row here.
    ASSERT_EQ(std::size(cases), variationFamilies().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.family)));
        Family parsed = Family::none;
        // Each name has to lead back to its own family, as the command line relies on it.
        ASSERT_TRUE(parseFamily(name(c.family), parsed));
        EXPECT_EQ(parsed, c.family);

        const auto pages = makeForm(31, familyOptions(c.family));
        const auto again = makeForm(31, familyOptions(c.family));
        ASSERT_FALSE(pages.empty());
        // Asserted, not expected, because the loop indexes both vectors with the same i.
        ASSERT_EQ(pages.size(), again.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].scanBytes, again[i].scanBytes) << "same seed, same page";
            EXPECT_EQ(pages[i].variation.describe(), again[i].variation.describe());
            // Two families may have an empty variation: low-dpi acts through the degradation, and
            // the mixed one is not held to show something on every page.
            EXPECT_FALSE(pages[i].variation.none() && c.family != Family::lowDpi && c.family != Family::mixed);
            // The truth follows the plan box by box, whatever the printer did to the page.
            const auto parsedTemplate = ovrin::Template::fromJson(pages[i].templateJson);
            // One index runs across all blocks and their bubbles. The assertion inside stops
            // before an access past the truth list, and the comparison after the loops catches
            // boxes that the plan lacks.
            std::size_t box = 0;
            for (const auto& block : parsedTemplate.fieldBlocks)
                for (const auto& bubbles : block.bubbles)
                    for (std::size_t b = 0; b < bubbles.size(); ++b, ++box) {
                        ASSERT_LT(box, pages[i].boxes.size());
                        EXPECT_EQ(pages[i].boxes[box].label, bubbles[b].fieldLabel);
                    }
            EXPECT_EQ(box, pages[i].boxes.size());
        }
        EXPECT_TRUE(c.shows(pages));
        // Without this, a generator that ignored its seed would pass the comparisons above.
        EXPECT_NE(makeForm(32, familyOptions(c.family)).front().scanBytes, pages.front().scanBytes);
    }
    EXPECT_EQ(classOf(MarkKind::erased), MarkClass::empty) << "an erased mark is withdrawn";
    EXPECT_EQ(classOf(MarkKind::grazing), MarkClass::confirmed) << "a tick that barely enters is meant";
    Family unknown;
    EXPECT_FALSE(parseFamily("sepia", unknown));
}

TEST(FamiliesTest, StainsAndStreaksDarkenThePaperAndStreaksStayBesideTheBoxes)
{
    // A grid of 5 mm boxes on white paper at 300 dpi; what a stain or a streak leaves inside a box
    // decides whether the box must still read empty.
    std::vector<cv::Rect2d> boxes;
    // The grid ends at 1109 x 1259 and fits the 1300 x 1400 page. Between boxes there are 121
    // pixels across and 91 down, which is the room a streak has to keep to.
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 6; ++column)
            boxes.emplace_back(150 + column * 180, 150 + row * 150, 59, 59);
    // Positions are random, so one seed could miss a box by luck; twenty make that unlikely.
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // Only the side streaks are switched on, so a pixel that is no longer white comes from
        // them.
        PrintVariation streaks;
        streaks.sideStreaks = 6;
        cv::Mat page(1400, 1300, CV_8UC1, cv::Scalar(255));
        Random random(seed), extra(seed + 100);
        afterFilling(page, streaks, boxes, 1.0, random, extra);
        double darkest = 255;
        // Only the minimum is asked for, which is the darkest pixel of the page.
        cv::minMaxLoc(page, &darkest);
        EXPECT_LT(darkest, 230) << "a streak was drawn";
        // Exactly 255 is required inside the box, so even a faint edge of a streak counts as
        // entering it.
        for (const auto& box : boxes)
            EXPECT_EQ(cv::countNonZero(page(cv::Rect(box)) != 255), 0) << "a streak entered a box";

        PrintVariation stains;
        stains.stains = 2;
        cv::Mat stained(1400, 1300, CV_8UC1, cv::Scalar(255));
        // Continues the streams the streaks have already used, so the rings depend on the draws
        // made before them in this test.
        afterFilling(stained, stains, boxes, 1.0, random, extra);
        EXPECT_GT(cv::countNonZero(stained < 250), 500) << "a ring was drawn";
    }
    // The older families' pages do not change with the later ones: a mixed page's degradation and
    // its other variations come from the page's own stream as before.
    SynthOptions options = familyOptions(Family::mixed);
    // The seed stands for a page filled in survey mode; with the training filling, the marks and
    // what is drawn after them would differ.
    options.fill = FillMode::survey;
    const SyntheticPage page = makeForm(4200009, options).front();
    // Pins one drawn value. If the later families took draws from the page's own stream ahead of
    // the degradation, this number could change. The QR test below uses the same page and needs
    // its quarter turn.
    EXPECT_EQ(page.degradation.quarterTurns, 1);
}

/// The engine's page preparation on a decoded scan; throws what it throws.
void prepare(const SyntheticPage& form, const cv::Mat& scan)
{
    // Reference and plan come from the form while the scan is passed separately, so a foreign page
    // can be held against this form.
    ovrin::OmrImagePreprocessor preparation(form.referencePng, ovrin::Template::fromJson(form.templateJson));
    ovrin::PreparedPage prepared = preparation.prepare(scan);
    prepared.dispose();
    preparation.dispose();
}

TEST(PageGatesTest, PagesThatAreNotTheFormAreRefused)
{
    const SyntheticPage form = makeForm(41, familyOptions(Family::none)).front();
    const SyntheticPage other = makeForm(42, familyOptions(Family::none)).front();
    const cv::Mat reference = cv::imdecode(form.referencePng, cv::IMREAD_GRAYSCALE);
    const cv::Size size = reference.size();

    // The noise gives the sheet a little texture around 250, as an entirely flat image would be
    // too easy a blank page.
    cv::Mat white(size, CV_8UC1, cv::Scalar(250));
    cv::randn(white, 250, 2);
    // A quarter of the width and 13% of the height: on a page of 2480 x 3508 pixels this is 620 x
    // 456. The multiplication comes first, so the integer division loses less than a pixel.
    const cv::Rect corner(0, 0, size.width / 4, size.height * 13 / 100); // the code and the header beside it
    cv::Mat qrCorner = white.clone();
    reference(corner).copyTo(qrCorner(corner));
    cv::Mat grid = white.clone();
    for (int x = 20; x < size.width; x += 59)
        cv::line(grid, {x, 0}, {x, size.height}, cv::Scalar(150), 2);
    for (int y = 20; y < size.height; y += 59)
        cv::line(grid, {0, y}, {size.width, y}, cv::Scalar(150), 2);
    // The hardest of the grid cases: the right code in the right place, with squares where boxes
    // might be.
    cv::Mat gridWithCode = grid.clone();
    reference(corner).copyTo(gridWithCode(corner));
    cv::Mat otherPage;
    // Brought to the reference's size, so the page is not refused for its dimensions alone.
    cv::resize(cv::imdecode(other.referencePng, cv::IMREAD_GRAYSCALE), otherPage, size);

    const std::map<std::string, cv::Mat> pages{{"QR corner alone", qrCorner},
                                               {"grid paper", grid},
                                               {"grid paper with the QR corner", gridWithCode},
                                               {"blank page", white},
                                               {"another form's page", otherPage}};
    // Only an AlignmentException counts as a refusal; another exception type leaves the test and
    // fails it.
    for (const auto& [what, scan] : pages) {
        SCOPED_TRACE(what);
        try {
            prepare(form, scan);
            ADD_FAILURE() << "accepted";
        } catch (const ovrin::AlignmentException& e) {
            RecordProperty(what, e.what());
        }
    }
    // The same page again, now for the reason given. Its acceptance would already have been
    // reported by the loop above.
    try {
        prepare(form, qrCorner);
    } catch (const ovrin::AlignmentException& e) {
        EXPECT_EQ(e.kind(), ovrin::AlignmentFailure::notTheForm) << e.what();
        // The Polish text says that the page does not look like this form. It is matched in part,
        // so details around it may change.
        EXPECT_NE(std::string(e.what()).find("strona nie wygląda na ten formularz"), std::string::npos);
    }
    // The counterpart to the refusals: a check that turned everything away would fail here.
    EXPECT_NO_THROW(prepare(form, cv::imdecode(form.scanBytes, cv::IMREAD_GRAYSCALE))) << "the form itself";

    // The page aligns on its text, but no box is printed where the plan has one.
    cv::Mat withoutBoxes = reference.clone();
    const auto parsed = ovrin::Template::fromJson(form.templateJson);
    for (const auto& block : parsed.fieldBlocks)
        for (const auto& bubbles : block.bubbles)
            for (const auto& bubble : bubbles) {
                // A bubble may carry its own size; otherwise the block's common size applies.
                const int w = bubble.width.value_or(block.bubbleDimensions[0]),
                          h = bubble.height.value_or(block.bubbleDimensions[1]);
                // Painted 8 pixels beyond the box on each side, so the printed outline goes too: a
                // 59 pixel box is covered by a 75 pixel patch.
                cv::rectangle(withoutBoxes, cv::Rect(bubble.x - 8, bubble.y - 8, w + 16, h + 16), cv::Scalar(250),
                              cv::FILLED);
            }
    try {
        prepare(form, withoutBoxes);
        ADD_FAILURE() << "a page without the boxes was accepted";
    } catch (const ovrin::AlignmentException& e) {
        EXPECT_EQ(e.kind(), ovrin::AlignmentFailure::notTheForm) << e.what();
        // Looks for the words about printed box frames, which shows that the refusal came from the
        // missing boxes and not from the failed alignment of the text.
        EXPECT_NE(std::string(e.what()).find("wydrukowanych ramek pól"), std::string::npos) << e.what();
    }
}

TEST(PageGatesTest, BenchmarkPagesOfEveryKindAreAccepted)
{
    std::vector<std::pair<std::string, SynthOptions>> kinds{
        {"clean", familyOptions(Family::none)},
        {"degraded", familyOptions(Family::none, DegradeMode::degraded)}};
    // Taken from the library's own list, so a new family is covered without a change here.
    for (const Family family : variationFamilies())
        kinds.emplace_back(std::string(name(family)), familyOptions(family));
    // Seed 1201612's second page holds only its code, header, one rating row and the footer: the
    // features it shares with the reference cover a few per cent of the reference's spread.
    std::vector<std::tuple<std::string, SynthOptions, std::uint64_t>> runs;
    // One seed serves all kinds, so they differ in what was done to the form and not in the survey
    // itself.
    for (const auto& [what, options] : kinds)
        runs.emplace_back(what, options, 1000003);
    runs.emplace_back("sparse second page", familyOptions(Family::none), 1201612);
    for (const auto& [what, options, seed] : runs) {
        // All pages of a form are tried, as a later page may hold far less print than the first.
        for (const auto& page : makeForm(seed, options)) {
            SCOPED_TRACE(what + " page " + std::to_string(page.pageNumber) + " " + page.degradation.describe());
            EXPECT_NO_THROW(prepare(page, cv::imdecode(page.scanBytes, cv::IMREAD_GRAYSCALE)));
        }
    }
}

TEST(PageGatesTest, AFaintCopyMatchedInOneStripIsAlignedAcrossThePage)
{
    // A faint photocopy at 600 dpi, fed turned: its confident matches all lie in the left third of
    // the page, and a fit to them alone put the right-hand boxes some 30 pixels off their outlines.
    SynthOptions options = familyOptions(Family::mixed);
    // Part of the recipe for this page, along with the seed and the family.
    options.fill = FillMode::survey;
    const SyntheticPage page = makeForm(4200019, options).front();
    SCOPED_TRACE(page.degradation.describe() + " " + page.variation.describe());
    const auto pageTemplate = ovrin::Template::fromJson(page.templateJson);
    ovrin::OmrImagePreprocessor preparation(page.referencePng, pageTemplate);
    ovrin::PreparedPage prepared = preparation.prepare(cv::imdecode(page.scanBytes, cv::IMREAD_GRAYSCALE));
    // Built from the blank reference and the plan, then asked how many of the frames appear in the
    // aligned page.
    const ovrin::PrintedFrames frames(cv::imdecode(page.referencePng, cv::IMREAD_GRAYSCALE), pageTemplate);
    const auto count = frames.count(prepared.alignedPage());
    // Keeps the next comparison from passing as 0 equal to 0.
    EXPECT_GT(count.boxes, 0);
    EXPECT_EQ(count.found, count.boxes) << "every printed box where the plan puts it";
    // Comes after the count, which still needs the aligned page.
    prepared.dispose();
    preparation.dispose();
}

TEST(QrReadingTest, QuarterTurnedGreyScansUnderAShadowHaveTheirCodeRead)
{
    // Pages of the benchmark's mixed family that a person reads and the reader once refused: sheets
    // laid in a quarter turn put the code in the top-right corner, on grey paper under the lid's
    // shadow (one also crossed by a streak), where only the whole-page tries looked.
    SynthOptions options = familyOptions(Family::mixed);
    options.fill = FillMode::survey;
    const ovrin::ScanQrReader reader;
    for (const std::uint64_t seed : {4200009u, 4200030u}) {
        const SyntheticPage page = makeForm(seed, options).front();
        SCOPED_TRACE(std::to_string(seed) + " " + page.degradation.describe() + " " + page.variation.describe());
        // Makes sure that the page is really turned; otherwise an upright page could pass without
        // testing what the test is for.
        ASSERT_EQ(page.degradation.quarterTurns, 1);
        // Compares the raw text with what makeForm put into the code, so a wrong reading fails
        // just as a missing one does.
        EXPECT_EQ(reader.detectRawData(cv::imdecode(page.scanBytes, cv::IMREAD_GRAYSCALE)), page.qrText);
    }
}

} // namespace
} // namespace markgen
