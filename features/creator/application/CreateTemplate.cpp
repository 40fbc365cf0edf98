/*
 * Pairs the questions of a survey with the answer boxes the PDF engine reported and produces the
 * payload to store. build compares the question counts, lets buildQuestion check and convert the
 * questions one by one, and then looks at the pages and QR placements as a whole; the first failed
 * check throws. Pairing goes by list position, so both sides must agree in length and order. call
 * runs build inside guard and returns a Result.
 */
#include "features/creator/application/CreateTemplate.h"

#include "core/Guard.h"
#include "features/creator/CreatorErrors.h"

#include <QStringList>

#include <set>

namespace veskar::creator {

namespace {

TemplateInsertQuestion buildQuestion(const Question& question, const QuestionGeometry& geometry, int i)
{
    // The engine's own index must agree with the loop index, otherwise boxes would be stored under
    // another question's text.
    if (geometry.questionIndex != i)
        throw TemplateStructureMismatchError(
            QStringLiteral("Geometry order mismatch at question %1 (engine reported index %2).")
                .arg(i)
                .arg(geometry.questionIndex));
    const auto answerCount = question.answers.size();
    // The loop below reads boxes[j] for each answer, so the sizes must be equal before it runs.
    if (geometry.boxes.size() != answerCount)
        throw TemplateStructureMismatchError(
            QStringLiteral("Answer count mismatch in question %1: engine reported %2 boxes but content has %3 answers.")
                .arg(i + 1)
                .arg(geometry.boxes.size())
                .arg(answerCount));
    // 62 answers pass and 63 are refused.
    if (answerCount > kMaxAnswersPerQuestion)
        throw TemplateLayoutError(QStringLiteral("Question %1 has %2 answers; the scanner supports at most %3.")
                                      .arg(i + 1)
                                      .arg(answerCount)
                                      .arg(kMaxAnswersPerQuestion));
    std::set<int> pages;
    for (const auto& box : geometry.boxes)
        pages.insert(box.pageIndex);
    // One entry means that all boxes share a page. Boxes on pages 0 and 1 give two entries and are
    // refused; a question without boxes gives an empty set and is refused too, so pages.begin()
    // can be dereferenced below.
    if (pages.size() != 1) {
        QStringList listed;
        for (const int page : pages)
            listed << QString::number(page);
        throw TemplateLayoutError(QStringLiteral("Question %1 is split across pages %2 — shorten the survey or reduce "
                                                 "the number of answers so the question fits on one page.")
                                      .arg(i + 1)
                                      .arg(listed.join(QStringLiteral(", "))));
    }
    TemplateInsertQuestion built{question.text, *pages.begin(), i, question.type, {}};
    for (qsizetype j = 0; j < answerCount; ++j) {
        const auto& box = geometry.boxes[j];
        built.answers.append({question.answers[j].text, question.answers[j].value, box.x1, box.y1, box.x2, box.y2});
    }
    return built;
}

} // namespace

QCoro::Task<Result<TemplateInsertPayload>> CreateTemplate::call(TemplateContent content,
                                                                GeneratedTemplate generated) const
{
    // Both arguments are moved into the lambda, so the work uses its own data and not the
    // caller's.
    return guard([content = std::move(content), generated = std::move(generated)]()
                     -> QCoro::Task<TemplateInsertPayload> { co_return build(content, generated); },
                 QStringLiteral("creator/createTemplate"));
}

TemplateInsertPayload CreateTemplate::build(const TemplateContent& content, const GeneratedTemplate& generated)
{
    if (content.questions.isEmpty())
        throw EmptyTemplateContentError(QStringLiteral("Template content has no questions"));
    // Must come before the loop, which indexes geometries with the question's index.
    if (generated.geometries.size() != content.questions.size())
        throw TemplateStructureMismatchError(
            QStringLiteral("Question count mismatch: engine reported %1 questions but template content has %2.")
                .arg(generated.geometries.size())
                .arg(content.questions.size()));
    QList<TemplateInsertQuestion> questions;
    std::set<std::int64_t> usedPages;
    for (int i = 0; i < content.questions.size(); ++i) {
        questions.append(buildQuestion(content.questions[i], generated.geometries[i], i));
        usedPages.insert(questions.last().pageIndex);
    }
    // Indexes count from zero, the message from one: with three pages and questions on pages 0 and
    // 2, p = 1 is not found and the text names page 2.
    for (int p = 0; p < generated.pageCount; ++p) {
        if (!usedPages.contains(p))
            throw TemplateLayoutError(
                QStringLiteral("Page %1 of the generated PDF carries no answer fields — such a page cannot be scanned.")
                    .arg(p + 1));
    }
    if (!templates::areTemplateQrPlacementsValid(generated.qrPlacements, generated.pageCount))
        throw TemplateStructureMismatchError(
            QStringLiteral("The generated PDF must have one valid QR placement per page."));
    return TemplateInsertPayload{content.title,      content.description,  content.surveyType,
                                 generated.pdfBytes, std::move(questions), generated.qrPlacements};
}

} // namespace veskar::creator
