/*
 * Checks matchAnswers, which pairs detected answer boxes with a template's answers by their
 * position, on pages it accepts and on pages it refuses. Both tests start from Fixture, whose
 * detection() copies page 1 of the template structure into a detection result. The result is built
 * from the structure as it stands at that moment: a structure replaced before the call yields
 * detections that fit it, while a change to either side afterwards sets the two at odds.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/domain/AnswerMatching.h"

#include "fakes/FakeFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace veskar;
using namespace veskar::scanning;

namespace {

Box2Corners box(double x, double y, double size = 40)
{
    return {{x, y}, {x + size, y + size}};
}

struct Fixture
{
    // Declared before `files`, which is built from its path; members are destroyed in reverse, so
    // the folder outlives the repository.
    QTemporaryDir dir;
    fakes::DiskFileRepository files{dir.path()};
    // Page index 0 holds a and b side by side and c below a. p2 has the same box as a but lies on
    // page index 1, so position alone does not tell the two apart.
    TemplateStructure structure{"AB12",
                                SurveyType::standard,
                                {{"a", 0, 0, box(100, 100), QuestionType::multiNumeric},
                                 {"b", 0, 0, box(200, 100), QuestionType::multiNumeric},
                                 {"c", 0, 1, box(100, 300), QuestionType::multiNumeric},
                                 {"p2", 1, 2, box(100, 100), QuestionType::multiNumeric}}};

    // Marks alternate in structure order: a true, b false, c true. Without `move` the boxes equal
    // the template's. The file holds the letters "png", not an image; the tests only compare its
    // reference.
    DetectionResults detection(std::function<Box2Corners(const Box2Corners&)> move = {})
    {
        DetectionResults d{"AB12",
                           PngRef::fromFileRef(files.write("png", tempfiles::FileExtensionType::png)),
                           1,
                           std::nullopt,
                           {}};
        bool mark = true;
        for (const auto& a : answersOnPage(1)) {
            d.answers.append({move ? move(a.box) : a.box, mark, AnswerOnScanType::option});
            mark = !mark;
        }
        return d;
    }
    // `page` counts from 1, as in DetectionResults, while pageIndex counts from 0.
    QList<AnswerInStructure> answersOnPage(int page)
    {
        QList<AnswerInStructure> out;
        for (const auto& a : structure.answers)
            if (a.pageIndex + 1 == page)
                out.append(a);
        return out;
    }
};

const MatchRequest kRequest{"save-1", "jos-1", std::nullopt};

} // namespace

TEST(AnswerMatchingTest, MatchesShiftedAndReorderedDetections)
{
    Fixture f;
    // The centre of a moves from (120, 120) to (160, 145): about 47 from its own template centre
    // and 65 from that of b, so the nearest answer is still the right one.
    auto shifted = f.detection([](const Box2Corners& b) {
        return Box2Corners{{b.topLeft.x + 40, b.topLeft.y + 25}, {b.bottomRight.x + 40, b.bottomRight.y + 25}};
    });
    std::swap(shifted.answers[0], shifted.answers[2]);
    const auto matched = matchAnswers(shifted, f.structure, kRequest);
    ASSERT_EQ(matched.answers.size(), 3);
    EXPECT_EQ(matched.answers[0].answerUid, "a");
    EXPECT_EQ(matched.answers[0].isMark, true); // the detection of "a" moved to position 2 and kept its mark
    EXPECT_EQ(matched.answers[2].answerUid, "c");
    EXPECT_EQ(matched.answers[2].isMark, true);
    EXPECT_EQ(matched.answers[1].isMark, false);
    EXPECT_EQ(matched.saveRequestUid, "save-1");
    EXPECT_EQ(matched.josShortUid, "jos-1");
    EXPECT_EQ(matched.resultFile, shifted.resultPng.fileRef());

    // One column: matched by y alone.
    Fixture column;
    column.structure.answers = {{"x", 0, 0, box(100, 100)}, {"y", 0, 0, box(100, 200)}, {"z", 0, 0, box(100, 300)}};
    auto d = column.detection();
    // Position 0 now holds the box at y = 300, yet the result must come back in structure order.
    std::reverse(d.answers.begin(), d.answers.end());
    const auto byY = matchAnswers(d, column.structure, kRequest);
    EXPECT_EQ(byY.answers[0].box, box(100, 100));
    EXPECT_EQ(byY.answers[2].box, box(100, 300));

    // One answer is accepted whatever its box.
    Fixture single;
    single.structure.answers = {{"only", 0, 0, box(100, 100)}};
    // The detection lies 1900 right of and 2900 below its answer; with one of each there is no
    // other pairing to confuse it with.
    auto far = single.detection([](const Box2Corners&) { return box(2000, 3000); });
    EXPECT_EQ(matchAnswers(far, single.structure, kRequest).answers.size(), 1);
}

TEST(AnswerMatchingTest, Refusals)
{
    const QString copy = QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b");
    const struct
    {
        const char* name;
        std::function<void(Fixture&, DetectionResults&)> change;
        const char* errorClass;
        const char* details;
    } cases[] = {
        {"other template", [](auto&, auto& d) { d.templateShortUid = "ZZ99"; }, "ScanDoesNotMatchTemplateError",
         "Template UID from scan does not match provided structure"},
        {"linked without copy", [](auto& f, auto&) { f.structure.surveyType = SurveyType::linkedPages; },
         "InvalidLinkedSurveyQrError", "Missing linked scan identity"},
        {"standard with copy", [&](auto&, auto& d) { d.copyUid = SurveyCopyUid::tryParse(copy); },
         "ScanDoesNotMatchTemplateError", "A standard template cannot accept a linked scan identity"},
        {"unknown page", [](auto&, auto& d) { d.pageNumber = 5; }, "ScanDoesNotMatchTemplateError",
         "Template structure does not contain answers for page 5"},
        {"count", [](auto&, auto& d) { d.answers.removeLast(); }, "ScanDoesNotMatchTemplateError",
         "Detected answers count (2) does not match template definition (3) on page 1"},
        {"coinciding centres",
         [](auto& f, auto& d) {
             f.structure.answers[1].box = f.structure.answers[0].box;
             d.answers[1].box = d.answers[0].box;
         },
         "ScanDoesNotMatchTemplateError",
         "Cannot reliably match detected answers to the template on page 1 (ambiguous position for answer 1). "
         "Refusing to upload to avoid mismapped answers."},
    };
    for (const auto& c : cases) {
        Fixture f;
        // A new fixture for each case, since `change` may alter the structure as well as the
        // detection.
        auto d = f.detection();
        c.change(f, d);
        try {
            matchAnswers(d, f.structure, kRequest);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const AppError& error) {
            // The details are compared in full, so a refusal for another reason fails the case
            // even when the error class is the same.
            EXPECT_EQ(error.className(), QString::fromUtf8(c.errorClass)) << c.name;
            EXPECT_EQ(error.details(), QString::fromUtf8(c.details)) << c.name;
        }
    }
}
