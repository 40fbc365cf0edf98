/*
 * Turns the text of a page's QR code into a copy identity and page number, and a template's stored
 * answer boxes into the plan the mark-reading engine works from. Text is parsed leniently first
 * and judged by resolveFor once the survey type is known. buildOmrTemplatePlan gives each question
 * a label and each option a bubble index, and records both in bindings that run parallel to the
 * page's answers. buildDetectionAnswers follows those bindings back from the engine's marks, so it
 * needs the same answersForPage list in the same order.
 */
#include "features/scanning/domain/OmrPlanning.h"

#include "features/scanning/ScannerErrors.h"

#include <algorithm>
#include <cmath>

namespace veskar::scanning {

long long roundHalfAwayFromZero(double value)
{
    return static_cast<long long>(std::round(value)); // std::round already rounds halves away from zero
}

ScanQrData ScanQrData::parse(const QString& text)
{
    ScanQrData data;
    data.rawText = text;
    // With exceptions turned off, malformed JSON comes back as a discarded value, so plain text or
    // a web link ends as a result holding only rawText.
    const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return data;
    if (const auto tu = json.find("tU"); tu != json.end() && tu->is_string())
        data.templateShortUid = QString::fromStdString(tu->get<std::string>());
    // hasPage and page are kept apart so that resolveFor can tell a missing number from an
    // unusable one: 1.0 or "2" sets hasPage but leaves page empty, while null counts as absent.
    if (const auto p = json.find("p"); p != json.end()) {
        data.hasPage = !p->is_null();
        if (p->is_number_integer()) {
            const auto value = p->get<long long>();
            // A page beyond int is no page of ours; keep it out of range rather than wrapping.
            data.page = static_cast<int>(std::clamp<long long>(value, -1, 1 << 20));
        }
    }
    // The key's mere presence counts, whatever its value, because a standard template refuses even
    // a null or malformed cId.
    if (const auto cid = json.find("cId"); cid != json.end()) {
        data.hasCopyId = true;
        if (cid->is_string())
            data.copyUid = SurveyCopyUid::tryParse(QString::fromStdString(cid->get<std::string>()));
    }
    return data;
}

Result<ScanQrData::Resolved> ScanQrData::resolveFor(SurveyType type) const
{
    if (type == SurveyType::linkedPages) {
        if (!copyUid)
            return Err(std::make_shared<InvalidLinkedSurveyQrError>(QStringLiteral("Missing or invalid QR cId")));
        if (!page || *page < 1)
            return Err(std::make_shared<InvalidLinkedSurveyQrError>(QStringLiteral("Missing or invalid QR p")));
        return Resolved{copyUid, *page};
    }
    if (hasCopyId)
        return Err(std::make_shared<ScanDoesNotMatchTemplateError>(
            QStringLiteral("A standard template cannot accept a QR copy identity")));
    // An absent p means page 1, but one that is present and unusable is refused: 0 or 1.5 fails
    // here instead of being read as page 1.
    if ((hasPage && !page) || (page && *page <= 0))
        return Err(std::make_shared<QrCodeUnreadableError>(QStringLiteral("Invalid QR page number")));
    return Resolved{std::nullopt, page.value_or(1)};
}

QList<AnswerInStructure> answersForPage(const TemplateStructure& structure, int pageNumber)
{
    QList<AnswerInStructure> page;
    for (const auto& answer : structure.answers)
        if (answer.pageIndex + 1 == pageNumber)
            page.append(answer);
    return page;
}

OmrTemplatePlan buildOmrTemplatePlan(const TemplateStructure& structure, int pageHeightPx, int pageNumber,
                                     int pageWidthPx)
{
    const auto answers = answersForPage(structure, pageNumber);
    if (answers.isEmpty())
        throw UnexpectedError(
            QStringLiteral("No structure answers for page %1 of template %2").arg(pageNumber).arg(structure.shortUid));

    std::map<int, std::vector<int>> byQuestion; // ascending question number
    for (int i = 0; i < answers.size(); ++i)
        if (answers[i].questionType != QuestionType::text)
            byQuestion[answers[i].questionNumber].push_back(i);

    // One slot per page answer, filled question by question but indexed in structure order. Slots
    // still empty at the end belong to text answers.
    std::vector<std::optional<OmrAnswerBinding>> bindings(answers.size());
    auto blocks = nlohmann::ordered_json::object(); // keyed by block name, in question order
    auto columns = nlohmann::ordered_json::array();
    long long sumW = 0, sumH = 0, rects = 0;
    const std::string alphabet = kBubbleValueAlphabet;

    for (auto& [number, indices] : byQuestion) {
        const auto label = QStringLiteral("q%1").arg(number);
        const int count = int(indices.size());
        // Checked before any value is assigned, since position indexes the alphabet and 62 would
        // lie past its last character.
        if (count > kMaxOptionsPerQuestion)
            throw UnexpectedError(QStringLiteral("Question %1 has %2 options; ovrin bubble values support at most %3")
                                      .arg(number)
                                      .arg(count)
                                      .arg(kMaxOptionsPerQuestion));
        // Bubble indexes follow reading order, top to bottom and then left to right. Comparing
        // rounded pixels lets boxes at y 99.6 and 100.4 share row 100, and the uid settles equal
        // positions so that the indexes do not depend on the order of the structure.
        std::sort(indices.begin(), indices.end(), [&](int a, int b) {
            const auto& ba = answers[a].box.topLeft;
            const auto& bb = answers[b].box.topLeft;
            const auto ya = roundHalfAwayFromZero(ba.y), yb = roundHalfAwayFromZero(bb.y);
            if (ya != yb)
                return ya < yb;
            const auto xa = roundHalfAwayFromZero(ba.x), xb = roundHalfAwayFromZero(bb.x);
            if (xa != xb)
                return xa < xb;
            return answers[a].uid < answers[b].uid; // QString compares UTF-16 code units
        });
        auto values = nlohmann::ordered_json::array();
        auto rectangles = nlohmann::ordered_json::array();
        for (int position = 0; position < count; ++position) {
            const auto& box = answers[indices[position]].box;
            // The size is rounded from the difference, not from rounded corners: 10.4 to 20.6
            // gives 10, not 11. A degenerate box still gets one pixel.
            const long long w = std::max(1LL, roundHalfAwayFromZero(box.bottomRight.x - box.topLeft.x));
            const long long h = std::max(1LL, roundHalfAwayFromZero(box.bottomRight.y - box.topLeft.y));
            // Moves a box that would cross the right or bottom edge back: at page width 1000 and w
            // 30, an x of 990 becomes 969. The outer max comes last so that the origin is never
            // negative.
            const long long x = std::max(0LL, std::min(roundHalfAwayFromZero(box.topLeft.x), pageWidthPx - w - 1));
            const long long y = std::max(0LL, std::min(roundHalfAwayFromZero(box.topLeft.y), pageHeightPx - h - 1));
            rectangles.push_back({x, y, w, h});
            values.push_back(std::string(1, alphabet[position]));
            sumW += w;
            sumH += h;
            ++rects;
            bindings[indices[position]] = OmrAnswerBinding{indices[position], label, position};
        }
        nlohmann::ordered_json block;
        block["fieldLabels"] = {label.toStdString()};
        block["bubbleValues"] = values;
        block["innerBubbleRects"] = rectangles;
        blocks[label.toStdString()] = block;
        columns.push_back(label.toStdString());
    }

    OmrTemplatePlan plan;
    for (int i = 0; i < answers.size(); ++i)
        plan.bindings.append(bindings[i] ? *bindings[i] : OmrAnswerBinding{i, std::nullopt, std::nullopt});

    // Mean bubble size over the page, so widths 30 and 31 give 31. A page with only text answers
    // has no rectangles and falls back to 1, which avoids dividing by zero.
    const long long bw = rects ? roundHalfAwayFromZero(double(sumW) / double(rects)) : 1;
    const long long bh = rects ? roundHalfAwayFromZero(double(sumH) / double(rects)) : 1;
    auto& json = plan.json;
    json["pageDimensions"] = {pageWidthPx, pageHeightPx};
    json["bubbleDimensions"] = {bw, bh};
    json["preProcessors"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"name", "FeatureBasedAlignment"}, {"options", {{"goodMatchPercent", 0.15}}}},
         nlohmann::ordered_json{{"name", "NormalizeBackground"}, {"options", nlohmann::ordered_json::object()}}});
    json["fieldBlocks"] = blocks;
    json["outputColumns"] = columns;
    return plan;
}

QList<AnswerOnScan> buildDetectionAnswers(const OmrTemplatePlan& plan, const QList<AnswerInStructure>& pageAnswers,
                                          const std::map<std::string, std::vector<int>>& engineAnswers)
{
    if (pageAnswers.size() != plan.bindings.size())
        throw UnexpectedError(QStringLiteral("Answer list (%1) does not match the plan bindings (%2)")
                                  .arg(pageAnswers.size())
                                  .arg(plan.bindings.size()));
    QList<AnswerOnScan> result;
    for (const auto& binding : plan.bindings) {
        const auto& answer = pageAnswers.at(binding.answerIndex);
        // An open answer gets no mark rather than false, as the plan never asked the engine about
        // it.
        if (!binding.fieldLabel || !binding.bubbleIndex) {
            result.append({answer.box, std::nullopt, AnswerOnScanType::open});
            continue;
        }
        // A field missing from the engine's output is an error, not an unmarked question; an empty
        // strip is what means nothing marked. With a strip of 0 and 2, options 0 and 2 are marked
        // and option 1 is not.
        const auto strip = engineAnswers.find(binding.fieldLabel->toStdString());
        if (strip == engineAnswers.end())
            throw UnexpectedError(QStringLiteral("ovrin returned no strip for field %1").arg(*binding.fieldLabel));
        const bool marked =
            std::find(strip->second.begin(), strip->second.end(), *binding.bubbleIndex) != strip->second.end();
        result.append({answer.box, marked, AnswerOnScanType::option});
    }
    return result;
}

} // namespace veskar::scanning
