/*
 * Runs CreateTemplate::build over a table of cases that start from the same matching pair: two
 * questions with two and three answers, and a one-page engine result with as many boxes. A row's
 * change function edits that pair in place, so the row states only how it deviates. The loop then
 * compares the payload with its inputs, or expects an AppError with an exact class name and
 * details text. Where a row breaks two rules at once, the expected text fixes which check comes
 * first.
 */
#include "features/creator/application/CreateTemplate.h"

#include "features/creator/CreatorErrors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace veskar;
using namespace veskar::creator;

namespace {

Question closed(int answers)
{
    Question q{QuestionType::multiNumeric, AnswerLayout::vertical, QStringLiteral("Pytanie"), {}};
    for (int j = 0; j < answers; ++j)
        q.answers.append({QString::number(j + 1), double(j + 1)});
    return q;
}

// Box j gets the numbers j, 2, j + 1 and 3, so neighbouring boxes differ and a mixed-up box would
// show in the payload comparison.
QuestionGeometry geometry(int index, int boxes, int page = 0)
{
    QuestionGeometry g{index, {}};
    for (int j = 0; j < boxes; ++j)
        g.boxes.append({page, 1.0 * j, 2.0, 1.0 * j + 1, 3.0});
    return g;
}

templates::TemplateQrPlacement qr(int page)
{
    return {page, 210, 297, 18, 7, 26, 26};
}

struct Case
{
    const char* name;
    std::function<void(TemplateContent&, GeneratedTemplate&)> change;
    const char* errorClass; // "" for success
    const char* details;
};

} // namespace

TEST(CreateTemplateTest, ChecksInOrderWithTheirDetails)
{
    const Case cases[] = {
        {"valid", [](auto&, auto&) {}, "", ""},
        {"62 answers pass",
         [](auto& c, auto& g) {
             // Answers and boxes grow together; with only one of them changed, the two counts
             // would no longer match.
             c.questions[0] = closed(62);
             g.geometries[0] = geometry(0, 62);
         },
         "", ""},
        {"63 answers",
         [](auto& c, auto& g) {
             c.questions[0] = closed(63);
             g.geometries[0] = geometry(0, 63);
         },
         "TemplateLayoutError", "Question 1 has 63 answers; the scanner supports at most 62."},
        {"no questions", [](auto& c, auto&) { c.questions.clear(); }, "EmptyTemplateContentError",
         "Template content has no questions"},
        {"question count", [](auto&, auto& g) { g.geometries.removeLast(); }, "TemplateStructureMismatchError",
         "Question count mismatch: engine reported 1 questions but template content has 2."},
        {"order before counts",
         [](auto&, auto& g) {
             // After the swap, position 0 reports index 1, and the removed box leaves that
             // question with two boxes for three answers. The order message has to win.
             std::swap(g.geometries[0], g.geometries[1]);
             g.geometries[0].boxes.removeLast();
         },
         "TemplateStructureMismatchError", "Geometry order mismatch at question 0 (engine reported index 1)."},
        {"answer count", [](auto&, auto& g) { g.geometries[1].boxes.removeLast(); }, "TemplateStructureMismatchError",
         "Answer count mismatch in question 2: engine reported 2 boxes but content has 3 answers."},
        {"split across pages",
         [](auto&, auto& g) {
             // Page count and QR placements grow too, so the split question is the only fault. The
             // message counts questions from 1 but these pages from 0.
             g.geometries[1].boxes[2].pageIndex = 1;
             g.pageCount = 2;
             g.qrPlacements.append(qr(1));
         },
         "TemplateLayoutError",
         "Question 2 is split across pages 0, 1 — shorten the survey or reduce the number of answers so the question "
         "fits on one page."},
        {"empty page 3",
         [](auto&, auto& g) {
             // Question 2 moves whole to page index 1, which leaves index 2 without fields; here
             // the message counts pages from 1.
             g.geometries[1] = geometry(1, 3, 1);
             g.pageCount = 3;
             g.qrPlacements = {qr(0), qr(1), qr(2)};
         },
         "TemplateLayoutError",
         "Page 3 of the generated PDF carries no answer fields — such a page cannot be scanned."},
        {"two placements for three pages",
         [](auto& c, auto& g) {
             // The third question fills page index 2, so no page is empty and the missing third
             // placement is what fails.
             c.questions.append(closed(2));
             g.geometries[1] = geometry(1, 3, 1);
             g.geometries.append(geometry(2, 2, 2));
             g.pageCount = 3;
             g.qrPlacements = {qr(0), qr(1)};
         },
         "TemplateStructureMismatchError", "The generated PDF must have one valid QR placement per page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateContent content{QStringLiteral("T"),
                                QStringLiteral("D"),
                                templates::SurveyType::linkedPages,
                                {closed(2), closed(3)}};
        GeneratedTemplate generated{QByteArray("%PDF"), 1, {geometry(0, 2), geometry(1, 3)}, {qr(0)}};
        c.change(content, generated);
        if (*c.errorClass == '\0') {
            const auto payload = CreateTemplate::build(content, generated);
            EXPECT_EQ(payload.questions.size(), content.questions.size());
            EXPECT_EQ(payload.surveyType, templates::SurveyType::linkedPages);
            // The payload numbers questions from 0, unlike the error messages.
            EXPECT_EQ(payload.questions[1].questionNumber, 1);
            EXPECT_EQ(payload.questions[1].answers[2].x1, generated.geometries[1].boxes[2].x1);
            EXPECT_EQ(payload.questions[1].answers[2].value, 3.0);
            continue;
        }
        try {
            (void)CreateTemplate::build(content, generated);
            // Without this line a build that throws nothing would pass an error row.
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.className(), QString::fromLatin1(c.errorClass));
            EXPECT_EQ(e.details().value_or(QString()), QString::fromUtf8(c.details));
        }
    }
}
