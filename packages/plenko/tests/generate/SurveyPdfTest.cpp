/*
 * Runs generateSurveyPdf on complete surveys and compares what the manifest claims with what the
 * PDF shows. The fixture loads the fonts once, and its generate method saves each result in a
 * folder of the test so that poppler's tools can open it. The expect helpers turn manifest and
 * layout millimetres into pixels and sample grey levels there, while pdftotext, pdffonts and
 * similar commands supply text and document facts. Time is passed in as a constant, which keeps
 * the field uids repeatable.
 */
#include "plenko/SurveyPdf.h"

#include "PdfInspection.h"

#include "plenko/Errors.h"
#include "plenko/KaviraLayout.h"
#include "plenko/QrPayload.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <future>
#include <map>
#include <set>
#include <sstream>

namespace plenko {
namespace {

using namespace plenko::testing;

// At this resolution the 0.4 mm frame is 0.4 * 300 / 25.4 = 4.7 pixels wide, enough to have fully
// dark pixels along its middle.
constexpr int kDpi = 300;
// Fixed to the millisecond, because one millisecond more already changes the field uids.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));

// Returns a fraction of a pixel, such as 59.06 for 5 mm; rounding is left to the point where a
// pixel is read.
double px(double mm)
{
    return mm * kDpi / 25.4;
}

// Builds a question with options; the labels are taken by value so that they can be moved into it.
KvQuestion choice(std::string id, KvQuestionType type, std::string title, std::vector<std::string> labels,
                  KvOptionsLayout layout = KvOptionsLayout::vertical)
{
    KvQuestion question;
    question.id = std::move(id);
    question.type = type;
    question.title = std::move(title);
    question.optionsLayout = layout;
    for (auto& label : labels)
        question.options.push_back({std::move(label), nullptr});
    return question;
}

// Builds a question without options, as the text and rating types need.
KvQuestion other(std::string id, KvQuestionType type, std::string title)
{
    KvQuestion question;
    question.id = std::move(id);
    question.type = type;
    question.title = std::move(title);
    return question;
}

std::vector<std::string> numberedLabels(int count)
{
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i)
        labels.push_back("Odpowiedź numer " + std::to_string(i));
    return labels;
}

// The file at pdf holds the same bytes as result.pdf and lives only as long as the fixture's
// folder.
struct Generated
{
    GenerateResult result;
    std::filesystem::path pdf;
};

// The test framework creates a new fixture object for each test, so the folder and the file
// counter start afresh, while the fonts are static and shared by the suite.
class SurveyPdfTest : public ::testing::Test
{
protected:

    static void SetUpTestSuite()
    {
        // The last member is the logo, left unset here and filled in per call by generate.
        s_resources = new KaviraResources{readFile(PLENKO_FONTS_DIR "/Ubuntu-Regular.ttf"),
                                          readFile(PLENKO_FONTS_DIR "/Ubuntu-Bold.ttf"), std::nullopt};
    }
    static void TearDownTestSuite()
    {
        delete s_resources;
        s_resources = nullptr;
    }
    void SetUp() override
    {
        // A missing font file arrives as an empty vector. A fatal failure in SetUp keeps the test
        // body from running, so the reason is shown instead of a chain of later errors.
        ASSERT_FALSE(s_resources->regularFont.empty()) << "fonts missing: run scripts/setup";
        ASSERT_FALSE(s_resources->boldFont.empty());
    }

    Generated generate(const KvSurvey& survey, std::optional<Bytes> logo = std::nullopt, const std::string& uid = "T42")
    {
        // Works on a copy, so a logo given by one test does not stay in the shared resources.
        KaviraResources resources = *s_resources;
        resources.logo = std::move(logo);
        // The counter gives form1.pdf, form2.pdf and so on, so a test may generate several forms
        // without overwriting one.
        Generated generated{generateSurveyPdf(kNow, resources, survey, uid),
                            m_folder.path() / ("form" + std::to_string(++m_count) + ".pdf")};
        writeFile(generated.pdf, generated.result.pdf);
        return generated;
    }

    // Owned by the suite set-up and tear-down; tests that need other fonts or a logo change a
    // copy.
    static KaviraResources* s_resources;
    TempFolder m_folder;
    int m_count = 0;
};

KaviraResources* SurveyPdfTest::s_resources = nullptr;

// Counts pixels darker than `threshold` / lighter than `threshold` at the given points.
struct Samples
{
    int total = 0, failed = 0;
    // Describes only the first wrong sample, enough to find the spot without thousands of
    // messages.
    std::string first;
    void check(const GrayPage& page, double x, double y, bool dark, const char* what)
    {
        // Pixel n covers the range from n up to n + 1, so 100.9 falls in pixel 100. GrayPage::at
        // does not check bounds, so callers must pass points on the page.
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const int value = page.at(ix, iy);
        ++total;
        // The two limits leave a gap: a grey of 150 counts as neither dark nor blank and fails
        // both ways, so a blurred or shifted edge is noticed.
        if (dark ? value >= 100 : value <= 200) {
            // The post-increment is zero only for the first failure, so the text is stored once.
            if (!failed++)
                first = std::string(what) + " at " + std::to_string(ix) + "," + std::to_string(iy) + " = "
                        + std::to_string(value);
        }
    }
};

// A recorded box is the outside of its 0.4 mm frame: the frame lies on its edges, the inside
// and a thin ring outside are blank.
void expectSquareFrame(const GrayPage& page, const RectMm& rect, const std::string& uid)
{
    const double l = px(rect.left()), t = px(rect.top()), r = px(rect.left() + rect.width()),
                 b = px(rect.top() + rect.height());
    // Samples go to the centre line of the frame, half its width in from the outer edge, away from
    // the smoothed pixels at its borders.
    const double frame = px(layout::frameWidth), mid = frame / 2;
    Samples samples;
    // Takes 21 points per side, corners included: i = 0 gives l + mid and i = 20 gives r - mid.
    // The blank samples lie 2 pixels out, past any smoothing of the edge.
    for (int i = 0; i <= 20; ++i) {
        const double x = l + mid + (r - l - frame) * i / 20.0, y = t + mid + (b - t - frame) * i / 20.0;
        samples.check(page, l + mid, y, true, "left frame");
        samples.check(page, r - mid, y, true, "right frame");
        samples.check(page, x, t + mid, true, "top frame");
        samples.check(page, x, b - mid, true, "bottom frame");
        samples.check(page, l - 2, y, false, "outside left");
        samples.check(page, r + 2, y, false, "outside right");
        samples.check(page, x, t - 2, false, "outside top");
        samples.check(page, x, b + 2, false, "outside bottom");
    }
    // Steps by single pixels, so a label or line that strays into the box is found; the extra 2
    // pixels skip the soft inner edge of the frame.
    for (double y = t + frame + 2; y < b - frame - 2; y += 1)
        for (double x = l + frame + 2; x < r - frame - 2; x += 1)
            samples.check(page, x, y, false, "inside");
    // One expectation for the whole box keeps the log readable when many samples fail.
    EXPECT_EQ(samples.failed, 0) << uid << " " << rect << ": " << samples.failed << " of " << samples.total
                                 << " samples wrong, first " << samples.first;
}

void expectCircleFrame(const GrayPage& page, const RectMm& rect, const std::string& uid)
{
    const double cx = px(rect.left() + rect.width() / 2), cy = px(rect.top() + rect.height() / 2);
    // The radius reaches the outer edge of the ring. For a 5 mm box it is 29.5 pixels, and the
    // ring is sampled at 29.5 - 2.4 = 27.1.
    const double radius = px(rect.width() / 2), frame = px(layout::frameWidth);
    Samples samples;
    for (int i = 0; i < 24; ++i) {
        const double angle = 2 * M_PI * i / 24;
        samples.check(page, cx + std::cos(angle) * (radius - frame / 2), cy + std::sin(angle) * (radius - frame / 2),
                      true, "ring");
        samples.check(page, cx + std::cos(angle) * (radius + 2), cy + std::sin(angle) * (radius + 2), false, "outside");
    }
    // The loops walk the square around the inner circle, and the test on x and y keeps only the
    // points inside it.
    const double inner = radius - frame - 2;
    for (double y = -inner; y <= inner; y += 1)
        for (double x = -inner; x <= inner; x += 1)
            if (x * x + y * y < inner * inner)
                samples.check(page, cx + x, cy + y, false, "inside");
    const double l = px(rect.left()), t = px(rect.top()), r = px(rect.left() + rect.width()),
                 b = px(rect.top() + rect.height());
    // Tells a circle from a square frame. In a 5 mm box the point 2 pixels in from both edges is
    // about 39 pixels from the centre, well outside the 29.5 pixel radius. The right and bottom
    // use 3 because flooring moves the sample towards the top left.
    for (const auto& [x, y] : {std::pair{l + 2, t + 2}, {r - 3, t + 2}, {l + 2, b - 3}, {r - 3, b - 3}})
        samples.check(page, x, y, false, "corner"); // a circle leaves the corners of its box blank
    EXPECT_EQ(samples.failed, 0) << uid << " " << rect << ": " << samples.failed << " of " << samples.total
                                 << " samples wrong, first " << samples.first;
}

void expectAnswerBoxesPrinted(const Generated& generated, const std::vector<GrayPage>& pages)
{
    // Must be fatal, since the page numbers of the manifest index into the rendered pages below.
    ASSERT_EQ(static_cast<int>(pages.size()), generated.result.pageCount);
    for (const ManifestPage& manifestPage : generated.result.manifest.pages) {
        // Page numbers count from 1, vector positions from 0.
        const GrayPage& page = pages[static_cast<std::size_t>(manifestPage.pageNumber - 1)];
        for (const ManifestField& field : manifestPage.fields) {
            SCOPED_TRACE("page " + std::to_string(manifestPage.pageNumber) + " question "
                         + std::to_string(field.questionIndex));
            // Radio options are drawn as circles; the other question types, text and rating
            // included, as square-cornered frames.
            if (field.questionType == KvQuestionType::radio)
                expectCircleFrame(page, field.rectMm, field.uid);
            else
                expectSquareFrame(page, field.rectMm, field.uid);
        }
    }
}

void expectPageQrCodes(const Generated& generated, const std::vector<GrayPage>& pages, const std::string& uid)
{
    const double l = px(layout::qrLeft), t = px(layout::qrTop), size = px(layout::qrSize);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const GrayPage& page = pages[i];
        // Only tU is set: encode takes the page as an argument and writes its fixed jU.
        QrPayload payload;
        payload.tU = uid;
        // The crop runs from 12 to 46 mm across and 3 to 39 mm down. It holds the 26 mm square at
        // 18, 7 with a blank margin around it, which a decoder needs to find the symbol.
        EXPECT_EQ(decodeQr(page, int(px(12)), int(px(3)), int(px(34)), int(px(36))), payload.encode(int(i + 1)));
        // The symbol fills the square: finder patterns in three corners, blank just outside.
        Samples samples;
        samples.check(page, l + 2, t + 2, true, "top-left finder");
        samples.check(page, l + size - 3, t + 2, true, "top-right finder");
        samples.check(page, l + 2, t + size - 3, true, "bottom-left finder");
        // With a 26 mm square the 27 points lie 1 mm apart on all four sides.
        for (int k = 0; k <= 26; ++k) {
            const double along = size * k / 26.0;
            samples.check(page, l - 3, t + along, false, "outside left");
            samples.check(page, l + size + 3, t + along, false, "outside right");
            samples.check(page, l + along, t - 3, false, "outside top");
            samples.check(page, l + along, t + size + 3, false, "outside bottom");
        }
        EXPECT_EQ(samples.failed, 0) << samples.first;
    }
    EXPECT_EQ(generated.result.manifest.pages.size(), pages.size());
}

// The logo is fitted into its 40 x 26 mm box at the top-right corner: `width` x `height` mm dark,
// the rest of the box blank.
void expectLogo(const GrayPage& page, double width, double height)
{
    // The logo hangs from the top-right corner of its box, so its free edges are the left and the
    // bottom one.
    const double boxRight = layout::pageWidthMm - layout::logoRightInset, top = layout::logoTop;
    Samples samples;
    for (double y = px(top) + 2; y < px(top + layout::logoHeight) - 2; y += 3) {
        for (double x = px(boxRight - layout::logoWidth) + 2; x < px(boxRight) - 2; x += 3) {
            // With a size of 0 x 0 no sample counts as inside, so the same loop then checks that
            // the whole box is blank.
            const bool inside = x > px(boxRight - width) && y < px(top + height);
            // Samples within 2 pixels of the lines through the logo's left and bottom edges are
            // skipped, because smoothing makes their grey level uncertain.
            if (std::abs(x - px(boxRight - width)) > 2 && std::abs(y - px(top + height)) > 2)
                samples.check(page, x, y, inside, inside ? "logo" : "beside logo");
        }
    }
    EXPECT_EQ(samples.failed, 0) << samples.failed << " of " << samples.total << ", first " << samples.first;
}

// Has one question of each type used in these tests, with markers, Polish letters and text that
// looks like HTML, and fits on one page.
KvSurvey mixedSurvey()
{
    KvSurvey survey;
    survey.title = "**Zażółć** gęślą jaźń";
    survey.description = "Ankieta dotyczy pobytu na oddziale; __prosimy__ o szczere odpowiedzi.";
    survey.questions = {
        choice("q-radio", KvQuestionType::radio, "Jak ocenia Pan/Pani **opiekę** pielęgniarską?",
               {"Bardzo dobrze", "Średnio", "Źle <b>&amp;</b>"}),
        choice("q-check", KvQuestionType::checkbox, "Które posiłki były ++smaczne++?",
               {"Śniadanie", "Obiad", "Kolacja", "Żaden"}, KvOptionsLayout::horizontal),
        other("q-short", KvQuestionType::textShort, "Imię lekarza prowadzącego"),
        other("q-rating", KvQuestionType::rating, "Oceń czystość sal w skali 1–5"),
        other("q-long", KvQuestionType::textLong, "Uwagi i sugestie"),
    };
    return survey;
}

TEST_F(SurveyPdfTest, OnePageFormPrintsEveryRecordedBoxAndItsQrCode)
{
    // 400 x 100 pixels scale to a 40 x 10 mm logo: the width limits it, as 40 / 400 = 0.1 is less
    // than 26 / 100 = 0.26.
    const Generated generated = generate(mixedSurvey(), blackPng(400, 100));
    ASSERT_EQ(generated.result.pageCount, 1);
    const auto pages = renderPages(generated.pdf, kDpi);
    ASSERT_EQ(pages.size(), 1u);
    // In question order: three radio options, four checkboxes, one short text box, five ratings
    // and one long text box.
    EXPECT_EQ(generated.result.manifest.pages[0].fields.size(), 3u + 4u + 1u + 5u + 1u);
    expectAnswerBoxesPrinted(generated, pages);
    expectPageQrCodes(generated, pages, "T42");
    expectLogo(pages[0], 40, 10);
}

TEST_F(SurveyPdfTest, DocumentCarriesA4SizeMetadataOnlyItsOwnFontsAndPolishText)
{
    const Generated generated = generate(mixedSurvey());
    const std::string pdf = "'" + generated.pdf.string() + "'";

    const std::string info = commandOutput("pdfinfo " + pdf);
    // This is 210 x 297 mm in points: 210 * 72 / 25.4 = 595.276.
    EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    // The survey title contains ** markers, so this also shows that they are stripped from the
    // metadata.
    EXPECT_NE(info.find("Title:           Zażółć gęślą jaźń\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         plenko\n"), std::string::npos) << info;

    // Every font in the document is one of the two given faces, embedded.
    std::istringstream fonts(commandOutput("pdffonts " + pdf));
    std::string line;
    std::set<std::string> faces;
    for (int row = 0; std::getline(fonts, line); ++row) {
        // The first two rows of pdffonts are the column names and a rule.
        if (row < 2)
            continue;
        SCOPED_TRACE(line);
        const std::string name = line.substr(0, line.find(' '));
        // Drops the subset tag in front of the plus sign. A name without one is kept whole,
        // because npos + 1 wraps to 0.
        faces.insert(name.substr(name.find('+') + 1));
        // The three columns say that the font is embedded, is a subset and has a Unicode map; text
        // extraction with the right letters depends on the last.
        EXPECT_NE(line.find(" yes yes yes "), std::string::npos);
    }
    EXPECT_EQ(faces, (std::set<std::string>{"Ubuntu-Bold", "Ubuntu-Regular"}));

    // The expected phrases cross style changes, as in "opiekę pielęgniarską", so the styled spans
    // must join with normal spacing. The tag-like label must be printed literally.
    const std::string text = commandOutput("pdftotext -layout " + pdf + " -");
    for (const char* expected :
         {"Zażółć gęślą jaźń", "Kavira", "prosimy o szczere odpowiedzi", "opiekę pielęgniarską", "Źle <b>&amp;</b>",
          "Śniadanie", "Żaden", "smaczne", "Oceń czystość sal", "Strona 1 / 1"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("**"), std::string::npos);
    EXPECT_EQ(text.find("++"), std::string::npos);
    EXPECT_EQ(text.find("__"), std::string::npos);
}

// Collects the pages on which a question has fields; a question without fields gets no entry, so
// the map size counts the questions that were recorded.
std::map<int, std::set<int>> pagesByQuestion(const TemplateManifest& manifest)
{
    std::map<int, std::set<int>> pages;
    for (const ManifestPage& page : manifest.pages)
        for (const ManifestField& field : page.fields)
            pages[field.questionIndex].insert(page.pageNumber);
    return pages;
}

// The remainder of i by 5 picks the type, giving eight questions of each kind. Printed numbers
// start at 1, while ids and question indexes start at 0.
KvSurvey fortyQuestions()
{
    KvSurvey survey;
    survey.title = "Ankieta **satysfakcji** pacjenta";
    survey.description = "Prosimy o zaznaczenie jednej odpowiedzi w każdym pytaniu.";
    for (int i = 0; i < 40; ++i) {
        const std::string id = "q" + std::to_string(i), title = std::to_string(i + 1) + ". Pytanie o __jakość__ opieki";
        switch (i % 5) {
        case 0:
            survey.questions.push_back(choice(id, KvQuestionType::radio, title, {"Tak", "Nie", "Nie wiem"}));
            break;
        case 1:
            survey.questions.push_back(choice(id, KvQuestionType::checkbox, title,
                                              {"Rano", "Południe", "Wieczór", "Noc"}, KvOptionsLayout::horizontal));
            break;
        case 2:
            survey.questions.push_back(other(id, KvQuestionType::rating, title));
            break;
        case 3:
            survey.questions.push_back(other(id, KvQuestionType::textShort, title));
            break;
        default:
            survey.questions.push_back(other(id, KvQuestionType::textLong, title));
            break;
        }
    }
    return survey;
}

TEST_F(SurveyPdfTest, LongFormFlowsOverPagesEachWithItsOwnQrCode)
{
    const Generated generated = generate(fortyQuestions(), std::nullopt, "K7Q");
    const int pageCount = generated.result.pageCount;
    // Fatal, because with fewer pages the test would not show the flow it is about.
    ASSERT_GE(pageCount, 3);
    const auto pages = renderPages(generated.pdf, kDpi);
    expectAnswerBoxesPrinted(generated, pages);
    expectPageQrCodes(generated, pages, "K7Q");
    expectLogo(pages[0], 0, 0); // no logo: its box stays blank

    const auto questionPages = pagesByQuestion(generated.result.manifest);
    // All five kinds of question record at least one field, so none of the 40 may be absent.
    EXPECT_EQ(questionPages.size(), 40u);
    for (const auto& [question, pagesOfQuestion] : questionPages)
        EXPECT_EQ(pagesOfQuestion.size(), 1u) << "question " << question << " split over pages";
    for (int page = 1; page <= pageCount; ++page) {
        SCOPED_TRACE(page);
        // A page without fields would mean that the flow broke too early or added an empty page.
        EXPECT_FALSE(generated.result.manifest.pages[static_cast<std::size_t>(page - 1)].fields.empty());
        // Limiting pdftotext to one page proves that the footer and the title are repeated there,
        // not merely present somewhere in the document.
        const std::string text = commandOutput("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page)
                                               + " '" + generated.pdf.string() + "' -");
        EXPECT_NE(text.find("Strona " + std::to_string(page) + " / " + std::to_string(pageCount)), std::string::npos);
        EXPECT_NE(text.find("Ankieta satysfakcji pacjenta"), std::string::npos);
    }
}

TEST_F(SurveyPdfTest, QuestionThatDoesNotFitMovesWholeToTheNextPage)
{
    KvSurvey survey;
    survey.title = "Przeniesienie pytania";
    // The long text box takes up enough of page 1 that the 24 options no longer fit below it,
    // though they do fit on a page of their own.
    survey.questions = {other("long", KvQuestionType::textLong, "Opis pobytu"),
                        choice("many", KvQuestionType::radio, "Wybierz jedną z wielu odpowiedzi", numberedLabels(24))};
    const Generated generated = generate(survey);
    ASSERT_EQ(generated.result.pageCount, 2);
    const auto& manifest = generated.result.manifest;
    ASSERT_EQ(manifest.pages[0].fields.size(), 1u);
    // All 24 options are on page 2 and only the text box is on page 1, so the block was not split.
    ASSERT_EQ(manifest.pages[1].fields.size(), 24u);
    // The block starts at the top of the content area of page 2, not where page 1 ended.
    EXPECT_LT(manifest.pages[1].fields.front().rectMm.top(), layout::marginTop + 12);
    expectAnswerBoxesPrinted(generated, renderPages(generated.pdf, kDpi));
}

TEST_F(SurveyPdfTest, QuestionTallerThanAPageContinuesOnTheNextPage)
{
    KvSurvey survey;
    survey.title = "Bardzo długie pytanie";
    // 45 options cannot fit on one page, so here the question has to be split, unlike the one in
    // the previous test.
    survey.questions = {choice("huge", KvQuestionType::checkbox, "Zaznacz wszystkie pasujące", numberedLabels(45)),
                        other("after", KvQuestionType::textShort, "Pytanie po długim")};
    const Generated generated = generate(survey);
    ASSERT_EQ(generated.result.pageCount, 2);
    const auto& manifest = generated.result.manifest;
    EXPECT_EQ(pagesByQuestion(manifest)[0], (std::set<int>{1, 2}));
    // It starts right under the rule on page 1 and its options keep their order across the break.
    EXPECT_LT(manifest.pages[0].fields.front().rectMm.top(), 70);
    // 45 options plus the one box of the short text question: nothing is lost or recorded twice at
    // the break.
    EXPECT_EQ(manifest.pages[0].fields.size() + manifest.pages[1].fields.size(), 46u);
    // Runs on across both pages, so the first option on page 2 must follow the last one on page 1.
    int expectedOption = 0;
    for (const ManifestPage& page : manifest.pages) {
        for (const ManifestField& field : page.fields) {
            if (field.questionIndex == 0) {
                EXPECT_EQ(field.optionIndex, expectedOption++);
            }
        }
    }
    const double bottom =
        manifest.pages[0].fields.back().rectMm.top() + manifest.pages[0].fields.back().rectMm.height();
    // Together with the next check this brackets the break: page 1 is filled past 250 mm, but its
    // last box stays above the footer gap.
    EXPECT_GT(bottom, 250);
    EXPECT_LE(bottom, layout::pageHeightMm - layout::marginBottom - layout::footerGap);
    expectAnswerBoxesPrinted(generated, renderPages(generated.pdf, kDpi));
}

TEST_F(SurveyPdfTest, LinkedPagesFormShowsThePlaceholderOnEveryPage)
{
    KvSurvey survey = fortyQuestions();
    survey.surveyType = KvSurveyType::linkedPages;
    // Twelve questions are enough for a second page and keep the number of rendered pages low.
    survey.questions.resize(12);
    const Generated generated = generate(survey);
    ASSERT_GE(generated.result.pageCount, 2);
    const auto pages = renderPages(generated.pdf, kDpi);
    expectAnswerBoxesPrinted(generated, pages);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // The same crop as for real codes must decode to nothing.
        EXPECT_EQ(decodeQr(pages[i], int(px(12)), int(px(3)), int(px(34)), int(px(36))), "");
        const double inset = layout::qrLeft + layout::placeholderInset;
        // 4 pixels inside the placeholder's corner the grey is 224, with 3 levels of tolerance for
        // rendering.
        EXPECT_NEAR(pages[i].at(int(px(inset) + 4), int(px(layout::qrTop + layout::placeholderInset) + 4)), 0xE0, 3);
        // 4 pixels outside that corner the paper must be pure white, which fixes the position of
        // the placeholder.
        EXPECT_EQ(pages[i].at(int(px(inset) - 4), int(px(layout::qrTop + layout::placeholderInset) - 4)), 255);
        // The manifest still reports the full QR square, although no code is printed in it.
        EXPECT_EQ(generated.result.manifest.pages[i].qrRectMm, RectMm(18, 7, 26, 26));
        const std::string text = commandOutput("pdftotext -f " + std::to_string(i + 1) + " -l " + std::to_string(i + 1)
                                               + " '" + generated.pdf.string() + "' -");
        EXPECT_NE(text.find("Kod przy wydruku"), std::string::npos);
    }
}

TEST_F(SurveyPdfTest, TitleKeepsItsGapBelowWhenTheQuestionHasNoOptions)
{
    // One empty-label option adds exactly its 5 mm row below the title's 2.5 mm gap.
    auto boxTop = [&](std::vector<std::string> labels) {
        KvSurvey survey;
        survey.title = "Odstępy";
        survey.questions = {choice("c", KvQuestionType::radio, "Pytanie bez odpowiedzi", std::move(labels)),
                            other("t", KvQuestionType::textShort, "Dalej")};
        const GenerateResult result = generateSurveyPdf(kNow, *s_resources, survey, "A");
        return result.manifest.pages[0].fields.back().rectMm.top();
    };
    // Both tops are rounded to 0.01 mm, so each can be off by 0.005 and their difference by 0.01;
    // the last 0.001 allows for floating-point error.
    EXPECT_NEAR(boxTop({""}) - boxTop({}), layout::glyphSize, 0.011);
}

TEST_F(SurveyPdfTest, SurveyWithoutQuestionsGivesOnePageWithoutFields)
{
    KvSurvey survey;
    survey.title = "Pusta";
    const Generated generated = generate(survey);
    ASSERT_EQ(generated.result.pageCount, 1);
    ASSERT_EQ(generated.result.manifest.pages.size(), 1u);
    EXPECT_TRUE(generated.result.manifest.pages[0].fields.empty());
    expectPageQrCodes(generated, renderPages(generated.pdf, kDpi), "T42");
}

// Header title words (left of the logo box, above the content) as pdftotext places them.
std::vector<std::pair<double, double>> headerTitleWords(const std::filesystem::path& pdf)
{
    const std::string html = commandOutput("pdftotext -f 1 -l 1 -bbox '" + pdf.string() + "' -");
    // With -bbox pdftotext writes one element per word, with its corners in points measured from
    // the top left.
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    std::vector<std::pair<double, double>> words; // xMax, yMin in mm
    // Groups 1 to 4 are xMin, yMin, xMax and the word itself.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        const double xMin = std::stod((*it)[1]) / layout::pointsPerMm, yMin = std::stod((*it)[2]) / layout::pointsPerMm;
        // Keeps words that start right of the QR code and above its lower edge, with half a
        // millimetre of slack on the left. The test on group 4 drops a header word that does not
        // come from the survey title.
        if (xMin >= layout::headerLeft - 0.5 && yMin < layout::qrTop + layout::qrSize && (*it)[4] != "Kavira")
            words.emplace_back(std::stod((*it)[3]) / layout::pointsPerMm, yMin);
    }
    return words;
}

TEST_F(SurveyPdfTest, HeaderTitleWrapsBesideTheLogoInTwoLinesAtMost)
{
    KvSurvey survey;
    // Long enough to need more than two lines in both widths, so the limit is really reached.
    survey.title = "Ankieta dotycząca zadowolenia pacjentów z pobytu na oddziale chorób wewnętrznych, z opieki, "
                   "wyżywienia, czystości, informacji o leczeniu i wielu innych spraw, które opisujemy tu długo";
    for (const bool withLogo : {false, true}) {
        SCOPED_TRACE(withLogo ? "with logo" : "without logo");
        const Generated generated = generate(survey, withLogo ? std::optional(blackPng(200, 200)) : std::nullopt);
        const auto words = headerTitleWords(generated.pdf);
        ASSERT_FALSE(words.empty());
        double right = 0;
        std::set<long> lines;
        for (const auto& [xMax, yMin] : words) {
            right = std::max(right, xMax);
            // Rounding the top to whole millimetres merges tiny differences between words of one
            // line, so the size of the set is the number of lines.
            lines.insert(std::lround(yMin));
        }
        // The logo takes room from the title, so the allowed width depends on it.
        const double limit = layout::headerLeft + (withLogo ? layout::headerWidthWithLogo : layout::headerWidth);
        EXPECT_LE(right, limit + 0.01);
        // A line must also come within 20 mm of the limit; otherwise a title wrapped far too early
        // would pass.
        EXPECT_GT(right, limit - 20);
        EXPECT_EQ(lines.size(), 2u);
    }
}

TEST_F(SurveyPdfTest, SameTimeAndSurveyGiveTheSameFieldUids)
{
    const KvSurvey survey = mixedSurvey();
    const auto first = generateSurveyPdf(kNow, *s_resources, survey, "A");
    // One millisecond later, everything else equal, to show that the time enters the uids.
    const auto later = generateSurveyPdf(kNow + std::chrono::milliseconds(1), *s_resources, survey, "A");
    // Calls share nothing, so overlapping ones give the same result as one alone.
    std::vector<std::future<GenerateResult>> overlapping;
    // The async policy forces real threads. The lambdas hold references to locals, which is sound
    // because get waits for all four calls before the test ends.
    for (int i = 0; i < 4; ++i)
        overlapping.push_back(std::async(std::launch::async,
                                         [&] { return generateSurveyPdf(kNow, *s_resources, survey, "A"); }));
    for (auto& result : overlapping)
        EXPECT_EQ(result.get().manifest, first.manifest);
    EXPECT_NE(first.manifest.pages[0].fields[0].uid, later.manifest.pages[0].fields[0].uid);
    std::set<std::string> uids;
    for (const ManifestField& field : first.manifest.pages[0].fields) {
        // Ten lower-case letters or digits; the set then proves that no two fields of the form
        // share a uid.
        EXPECT_TRUE(std::regex_match(field.uid, std::regex("[a-z0-9]{10}"))) << field.uid;
        uids.insert(field.uid);
    }
    EXPECT_EQ(uids.size(), first.manifest.pages[0].fields.size());
}

TEST_F(SurveyPdfTest, JpegLogoIsEmbeddedAndFitted)
{
    // A 2:1 black JPEG made by poppler from a PDF page cairo paints black.
    const auto source = m_folder.path() / "black.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(source.c_str(), 200, 100);
    cairo_t* cr = cairo_create(surface);
    // No colour is set, as a new cairo context paints opaque black.
    cairo_paint(cr);
    cairo_destroy(cr);
    // Dropping the last reference finishes the surface and writes the file, so this must come
    // before pdftoppm opens it.
    cairo_surface_destroy(surface);
    (void)commandOutput("pdftoppm -jpeg -r 72 -singlefile '" + source.string() + "' '"
                        + (m_folder.path() / "black").string() + "'");
    // -singlefile leaves out the page number, hence the plain name black.jpg.
    const Generated generated = generate(mixedSurvey(), readFile(m_folder.path() / "black.jpg"));
    // At 72 dpi the image is 200 x 100 pixels, so the width limits it again and the logo is 40 x
    // 20 mm.
    expectLogo(renderPages(generated.pdf, kDpi)[0], 40, 20);
    // Embedded as the JPEG it is, not as the blank stand-in surface it hangs on.
    const std::string images = commandOutput("pdfimages -list '" + generated.pdf.string() + "'");
    EXPECT_NE(images.find(" jpeg "), std::string::npos) << images;
}

TEST_F(SurveyPdfTest, ContentTallerThanAPageFailsGeneration)
{
    KvSurvey survey;
    survey.title = "Za długi opis";
    // Options of a tall question may continue on the next page, but a description too tall for one
    // page must raise BuildError.
    for (int i = 0; i < 400; ++i)
        survey.description += "Bardzo długi opis ankiety, który nie mieści się na jednej stronie formularza. ";
    EXPECT_THROW((void)generate(survey), BuildError);
}

TEST_F(SurveyPdfTest, UnreadableLogoOrFontFailsGeneration)
{
    const Bytes png = blackPng(40, 20);
    const Bytes notAnImage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    for (const auto& [name, logo] : {std::pair{"not an image", notAnImage},
                                     {"truncated PNG", Bytes(png.begin(), png.begin() + 40)},
                                     {"JPEG header only", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00}}}) {
        SCOPED_TRACE(name);
        KaviraResources resources = *s_resources;
        resources.logo = logo;
        EXPECT_THROW((void)generateSurveyPdf(kNow, resources, mixedSurvey(), "A"), BuildError);
    }
    // Starts again without a logo, so the font alone can cause the errors below: first bytes that
    // are no font, then none at all.
    KaviraResources resources = *s_resources;
    resources.boldFont = notAnImage;
    EXPECT_THROW((void)generateSurveyPdf(kNow, resources, mixedSurvey(), "A"), BuildError);
    resources.boldFont.clear();
    EXPECT_THROW((void)generateSurveyPdf(kNow, resources, mixedSurvey(), "A"), BuildError);
}

} // namespace
} // namespace plenko
