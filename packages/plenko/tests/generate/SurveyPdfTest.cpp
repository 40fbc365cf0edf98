#include "plenko/SurveyPdf.h"

#include "PdfInspection.h"

#include "plenko/Errors.h"
#include "plenko/KaviraLayout.h"
#include "plenko/QrPayload.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

namespace plenko {
namespace {

using namespace plenko::testing;

constexpr int kDpi = 300;
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));

double px(double mm) { return mm * kDpi / 25.4; }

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

struct Generated
{
    GenerateResult result;
    std::filesystem::path pdf;
};

class SurveyPdfTest : public ::testing::Test
{
protected:

    static void SetUpTestSuite()
    {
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
        ASSERT_FALSE(s_resources->regularFont.empty()) << "fonts missing: run scripts/setup";
        ASSERT_FALSE(s_resources->boldFont.empty());
    }

    Generated generate(const KvSurvey& survey, std::optional<Bytes> logo = std::nullopt, const std::string& uid = "T42")
    {
        KaviraResources resources = *s_resources;
        resources.logo = std::move(logo);
        Generated generated{generateSurveyPdf(kNow, resources, survey, uid), m_folder.path() / ("form" + std::to_string(++m_count) + ".pdf")};
        writeFile(generated.pdf, generated.result.pdf);
        return generated;
    }

    static KaviraResources* s_resources;
    TempFolder m_folder;
    int m_count = 0;
};

KaviraResources* SurveyPdfTest::s_resources = nullptr;

// Counts pixels darker than `threshold` / lighter than `threshold` at the given points.
struct Samples
{
    int total = 0, failed = 0;
    std::string first;
    void check(const GrayPage& page, double x, double y, bool dark, const char* what)
    {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const int value = page.at(ix, iy);
        ++total;
        if (dark ? value >= 100 : value <= 200) {
            if (!failed++)
                first = std::string(what) + " at " + std::to_string(ix) + "," + std::to_string(iy) + " = " + std::to_string(value);
        }
    }
};

// A recorded box is the outside of its 0.4 mm frame: the frame lies on its edges, the inside
// and a thin ring outside are blank.
void expectSquareFrame(const GrayPage& page, const RectMm& rect, const std::string& uid)
{
    const double l = px(rect.left()), t = px(rect.top()), r = px(rect.left() + rect.width()), b = px(rect.top() + rect.height());
    const double frame = px(layout::frameWidth), mid = frame / 2;
    Samples samples;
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
    for (double y = t + frame + 2; y < b - frame - 2; y += 1)
        for (double x = l + frame + 2; x < r - frame - 2; x += 1)
            samples.check(page, x, y, false, "inside");
    EXPECT_EQ(samples.failed, 0) << uid << " " << rect << ": " << samples.failed << " of " << samples.total
                                 << " samples wrong, first " << samples.first;
}

void expectCircleFrame(const GrayPage& page, const RectMm& rect, const std::string& uid)
{
    const double cx = px(rect.left() + rect.width() / 2), cy = px(rect.top() + rect.height() / 2);
    const double radius = px(rect.width() / 2), frame = px(layout::frameWidth);
    Samples samples;
    for (int i = 0; i < 24; ++i) {
        const double angle = 2 * M_PI * i / 24;
        samples.check(page, cx + std::cos(angle) * (radius - frame / 2), cy + std::sin(angle) * (radius - frame / 2), true, "ring");
        samples.check(page, cx + std::cos(angle) * (radius + 2), cy + std::sin(angle) * (radius + 2), false, "outside");
    }
    const double inner = radius - frame - 2;
    for (double y = -inner; y <= inner; y += 1)
        for (double x = -inner; x <= inner; x += 1)
            if (x * x + y * y < inner * inner)
                samples.check(page, cx + x, cy + y, false, "inside");
    const double l = px(rect.left()), t = px(rect.top()), r = px(rect.left() + rect.width()), b = px(rect.top() + rect.height());
    for (const auto& [x, y] : {std::pair{l + 2, t + 2}, {r - 3, t + 2}, {l + 2, b - 3}, {r - 3, b - 3}})
        samples.check(page, x, y, false, "corner"); // a circle leaves the corners of its box blank
    EXPECT_EQ(samples.failed, 0) << uid << " " << rect << ": " << samples.failed << " of " << samples.total
                                 << " samples wrong, first " << samples.first;
}

void expectAnswerBoxesPrinted(const Generated& generated, const std::vector<GrayPage>& pages)
{
    ASSERT_EQ(static_cast<int>(pages.size()), generated.result.pageCount);
    for (const ManifestPage& manifestPage : generated.result.manifest.pages) {
        const GrayPage& page = pages[static_cast<std::size_t>(manifestPage.pageNumber - 1)];
        for (const ManifestField& field : manifestPage.fields) {
            SCOPED_TRACE("page " + std::to_string(manifestPage.pageNumber) + " question " + std::to_string(field.questionIndex));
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
        QrPayload payload;
        payload.tU = uid;
        EXPECT_EQ(decodeQr(page, int(px(12)), int(px(3)), int(px(34)), int(px(36))), payload.encode(int(i + 1)));
        // The symbol fills the square: finder patterns in three corners, blank just outside.
        Samples samples;
        samples.check(page, l + 2, t + 2, true, "top-left finder");
        samples.check(page, l + size - 3, t + 2, true, "top-right finder");
        samples.check(page, l + 2, t + size - 3, true, "bottom-left finder");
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
    const Generated generated = generate(mixedSurvey(), blackPng(400, 100));
    ASSERT_EQ(generated.result.pageCount, 1);
    const auto pages = renderPages(generated.pdf, kDpi);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(generated.result.manifest.pages[0].fields.size(), 3u + 4u + 1u + 5u + 1u);
    expectAnswerBoxesPrinted(generated, pages);
    expectPageQrCodes(generated, pages, "T42");
    std::filesystem::copy_file(generated.pdf, "/tmp/plenko-sample.pdf", std::filesystem::copy_options::overwrite_existing);
}

} // namespace
} // namespace plenko
