/*
 * Tests the way from a template draft to a printable form: draft to content, content to the
 * generator's survey, and the generator's manifest back to boxes and QR placements. Some tests
 * call one mapping alone, others run PlenkoPdfPort and block until its coroutine ends. Lengths
 * enter as millimetres and question boxes leave as pixels, so expected box values are scaled by k,
 * while QR placements stay in millimetres.
 */
#include "features/creator/application/TemplateDraftMapper.h"
#include "features/creator/infrastructure/PlenkoPdfPort.h"

#include <veskar/async/BlockingWait.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace veskar;
using namespace veskar::creator;

namespace {

// Pixels per millimetre at 300 pixels per inch, about 11.811; an offset of 18 mm becomes 18 * 300
// / 25.4 = 212.6 pixels.
constexpr double k = 300.0 / 25.4;

TemplateContent tiny(QList<Question> questions)
{
    return {QStringLiteral("Ankieta"), QString(), templates::SurveyType::standard, std::move(questions)};
}

Question takNie()
{
    return {QuestionType::multiLabelWithCode,
            AnswerLayout::horizontal,
            QStringLiteral("Czy?"),
            {{QStringLiteral("Tak"), 1}, {QStringLiteral("Nie"), 0}}};
}

// The lone answer is the marker pair that toTemplateContent puts in place of an open question's
// draft answers, so this content has the shape the mapper produces.
Question open()
{
    return {QuestionType::open,
            AnswerLayout::vertical,
            QStringLiteral("Uwagi"),
            {{QStringLiteral("OPEN-QUESTION"), -1}}};
}

// Turns a failed Result into an exception carrying the technical message, so the test stops with
// the cause instead of at a later check on absent data.
GeneratedTemplate generate(const TemplateContent& content, PlenkoPdfPort port = PlenkoPdfPort())
{
    auto result = async::blockingWait(port.preview(content, std::nullopt));
    if (!result)
        throw std::runtime_error(result.error()->technicalMessage().toStdString());
    return std::move(result).value();
}

} // namespace

TEST(TemplateMappingTest, ContentMapsToTheGeneratorsInput)
{
    const auto survey = mapTemplateContentToKvSurvey(tiny({takNie(), open()}));
    ASSERT_EQ(survey.questions.size(), 2u);
    const auto& closed = survey.questions[0];
    EXPECT_EQ(closed.type, plenko::KvQuestionType::radio);
    EXPECT_EQ(closed.optionsLayout, plenko::KvOptionsLayout::horizontal);
    ASSERT_EQ(closed.options.size(), 2u);
    EXPECT_EQ(closed.options[1].label, std::optional<std::string>("Nie"));
    // The code 0 given to "Nie" is not handed to the generator; the option travels with its label.
    EXPECT_TRUE(closed.options[1].value.is_null());
    EXPECT_TRUE(closed.keepTogether);
    EXPECT_FALSE(closed.required);
    EXPECT_EQ(survey.questions[1].type, plenko::KvQuestionType::textLong);
    EXPECT_TRUE(survey.questions[1].options.empty());
    EXPECT_NE(closed.id, survey.questions[1].id);
    // Mapping the same question twice gives two ids, so ids cannot match questions across calls.
    EXPECT_NE(mapTemplateContentToKvSurvey(tiny({takNie()})).questions[0].id, closed.id);
}

TEST(TemplateMappingTest, GeneratedFormGivesBoxesInPixelsAndOnePlacementPerPage)
{
    const auto generated = generate(tiny({takNie(), open()}));
    EXPECT_TRUE(generated.pdfBytes.startsWith("%PDF"));
    EXPECT_EQ(generated.pageCount, 1);
    ASSERT_EQ(generated.geometries.size(), 2);
    const auto& yesNo = generated.geometries[0].boxes;
    ASSERT_EQ(yesNo.size(), 2);
    EXPECT_LT(yesNo[0].x1, yesNo[1].x1); // side by side, in option order
    EXPECT_DOUBLE_EQ(yesNo[0].y1, yesNo[1].y1);
    const auto& box = generated.geometries[1].boxes.at(0);
    // 2102.4 / k is 178 mm and, below, 472.4 / k is 40 mm; the tolerance covers the rounding of
    // these figures.
    EXPECT_NEAR(box.x2 - box.x1, 2102.4, 0.1);
    EXPECT_NEAR(box.y2 - box.y1, 472.4, 0.1);
    ASSERT_EQ(generated.qrPlacements.size(), 1);
    EXPECT_EQ(generated.qrPlacements[0], (templates::TemplateQrPlacement{0, 210, 297, 18, 7, 26, 26}));

    // Only the identifiers inside the PDF differ between two previews.
    const auto again = generate(tiny({takNie(), open()}));
    EXPECT_EQ(again.geometries, generated.geometries);
    EXPECT_EQ(again.qrPlacements, generated.qrPlacements);
}

TEST(TemplateMappingTest, ManifestEdgesAndPages)
{
    plenko::TemplateManifest manifest;
    for (int page = 1; page <= 3; ++page) {
        // Manifest pages count from 1, while question and box page indexes count from 0: page 2
        // carries question 1 and its box reports pageIndex 1.
        plenko::ManifestPage p{page, plenko::qrRect(), {}};
        plenko::ManifestField field;
        field.questionIndex = page - 1;
        field.rectMm = plenko::RectMm(page == 1 ? 18.0 : 0.1, 40.0, page == 1 ? 5.0 : 0.2, 5.0);
        p.fields.push_back(field);
        manifest.pages.push_back(p);
    }
    // Options arriving out of order are put in option order.
    plenko::ManifestField second = manifest.pages[0].fields[0];
    second.optionIndex = 0;
    manifest.pages[0].fields[0].optionIndex = 1;
    second.rectMm = plenko::RectMm(30.0, 40.0, 5.0, 5.0);
    manifest.pages[0].fields.push_back(second);

    const auto generated = mapManifestToGeneratedTemplate(manifest, 3, QByteArray("%PDF"));
    ASSERT_EQ(generated.geometries.size(), 3);
    EXPECT_NEAR(generated.geometries[0].boxes[1].x1, 212.6, 0.01);
    EXPECT_NEAR(generated.geometries[0].boxes[0].x1, 30.0 * k, 1e-9);
    const auto& edge = generated.geometries[1].boxes[0];
    EXPECT_EQ(edge.pageIndex, 1);
    EXPECT_EQ(edge.x2, plenko::round2(0.1 + 0.2) * k); // the rounded right edge, not 0.1 k + 0.2 k
    ASSERT_EQ(generated.qrPlacements.size(), 3);
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(generated.qrPlacements[page], (templates::TemplateQrPlacement{page, 210, 297, 18, 7, 26, 26}));
}

TEST(TemplateMappingTest, DraftAnswersBecomeValues)
{
    TemplateDraft draft;
    draft.questions = {
        {QStringLiteral("Skala"),
         QuestionType::multiNumeric,
         AnswerLayout::vertical,
         {{QStringLiteral("3"), std::nullopt}, {QStringLiteral("2.5"), std::nullopt}}},
        {QStringLiteral("Kod"), QuestionType::multiLabelWithCode, AnswerLayout::vertical, {{QStringLiteral("Nie"), 0}}},
        {QStringLiteral("Uwagi"), QuestionType::open, AnswerLayout::vertical, {{QStringLiteral("x"), 4}}}};
    const auto content = TemplateDraftMapper::toTemplateContent(draft);
    EXPECT_EQ(content.questions[0].answers[0].value, 3.0);
    EXPECT_EQ(content.questions[0].answers[1].value, 2.5);
    EXPECT_EQ(content.questions[1].answers[0].value, 0.0);
    ASSERT_EQ(content.questions[2].answers.size(), 1);
    // Both the text "x" and the code 4 give way to the marker pair.
    EXPECT_EQ(content.questions[2].answers[0], (Answer{QStringLiteral("OPEN-QUESTION"), -1}));

    // The same draft mapped without error above, so the throw comes from this text, which is not a
    // number.
    draft.questions[0].answers[1].text = QStringLiteral("dużo");
    EXPECT_THROW((void)TemplateDraftMapper::toTemplateContent(draft), std::invalid_argument);
}

TEST(TemplateMappingTest, AMissingFontIsAnUnexpectedError)
{
    // The injected loader fails for one font and passes other paths on to the bundled assets. The
    // exception must come back inside the Result, with a general text for the user, and not escape
    // from blockingWait.
    PlenkoPdfPort port(&std::chrono::system_clock::now, [](const QString& path) -> QByteArray {
        if (path.endsWith(QStringLiteral("Bold.ttf")))
            throw std::runtime_error("Unable to load asset: " + path.toStdString());
        return loadBundledAsset(path);
    });
    const auto result = async::blockingWait(port.generate(tiny({takNie()}), std::nullopt, QStringLiteral("ABC234")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->className(), QStringLiteral("UnexpectedError"));
    EXPECT_EQ(result.error()->displayMessage(), QStringLiteral("Coś poszło nie tak"));
}
