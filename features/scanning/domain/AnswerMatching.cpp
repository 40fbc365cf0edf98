/*
 * Assigns the answer boxes detected on a page to the template's answers by their relative
 * position. matchAnswers checks identity and count, scales both sets of box centres to their own
 * extent, pairs the closest first and then tests how clear each pair is. A refusal is thrown, so
 * the caller gets either a complete set of answers or none.
 */
#include "features/scanning/domain/AnswerMatching.h"

#include "features/scanning/ScannerErrors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace veskar::scanning {

namespace {

// Serves both as the smallest span worth dividing by and as the margin that separates two
// distances.
constexpr double kEpsilon = 1e-9;
constexpr double kMaxShareOfRunnerUp = 0.5;

// Each axis is stretched to 0..1 between the outermost centres, so template and scan may differ in
// origin and scale: x centres 100, 300 and 500 become 0, 0.5 and 1. Rotation is not undone, and
// one misplaced outermost box shifts all the others.
std::vector<PointD> normalisedCentres(const QList<Box2Corners>& boxes)
{
    std::vector<PointD> centres;
    for (const auto& box : boxes)
        centres.push_back({(box.topLeft.x + box.bottomRight.x) / 2, (box.topLeft.y + box.bottomRight.y) / 2});
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const auto& c : centres) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const double spanX = maxX - minX, spanY = maxY - minY;
    for (auto& c : centres) {
        // With a single column, row or answer the span is zero; the axis then becomes 0 instead of
        // dividing by it.
        c.x = spanX >= kEpsilon ? (c.x - minX) / spanX : 0;
        c.y = spanY >= kEpsilon ? (c.y - minY) / spanY : 0;
    }
    return centres;
}

double distance(const PointD& a, const PointD& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

[[noreturn]] void refuse(const QString& message)
{
    throw ScanDoesNotMatchTemplateError(message);
}

} // namespace

MatchedAnswers matchAnswers(const DetectionResults& detection, const TemplateStructure& structure,
                            const MatchRequest& request)
{
    if (detection.templateShortUid != structure.shortUid)
        refuse(QStringLiteral("Template UID from scan does not match provided structure"));
    // A linked page needs both a copy id and a page number from 1, and has its own error type; a
    // standard template must come without a copy id.
    if (structure.surveyType == SurveyType::linkedPages && (!detection.copyUid || detection.pageNumber < 1))
        throw InvalidLinkedSurveyQrError(QStringLiteral("Missing linked scan identity"));
    if (structure.surveyType == SurveyType::standard && detection.copyUid)
        refuse(QStringLiteral("A standard template cannot accept a linked scan identity"));

    const int page = detection.pageNumber;
    QList<AnswerInStructure> templateAnswers;
    // Template pages count from 0 and detected ones from 1, so index 0 belongs to page 1.
    for (const auto& answer : structure.answers)
        if (answer.pageIndex + 1 == page)
            templateAnswers.append(answer);
    if (templateAnswers.isEmpty())
        refuse(QStringLiteral("Template structure does not contain answers for page %1").arg(page));
    const auto n = templateAnswers.size();
    // Equal counts let the pairing below give every template answer exactly one box; with fewer
    // boxes an assignment would stay at -1 and be used as an index.
    if (detection.answers.size() != n)
        refuse(QStringLiteral("Detected answers count (%1) does not match template definition (%2) on page %3")
                   .arg(detection.answers.size())
                   .arg(n)
                   .arg(page));

    QList<Box2Corners> templateBoxes, detectedBoxes;
    for (const auto& answer : templateAnswers)
        templateBoxes.append(answer.box);
    for (const auto& answer : detection.answers)
        detectedBoxes.append(answer.box);
    const auto t = normalisedCentres(templateBoxes);
    const auto d = normalisedCentres(detectedBoxes);

    // Holds every combination, so 200 answers make 40,000 pairs.
    std::vector<std::tuple<double, qsizetype, qsizetype>> pairs;
    pairs.reserve(size_t(n * n));
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype j = 0; j < n; ++j)
            pairs.emplace_back(distance(t[i], d[j]), i, j);
    // Equal distances may come in either order. That does no harm, because an answer that loses
    // its nearest box to another fails the clarity test below.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });

    std::vector<qsizetype> assigned(size_t(n), -1);
    std::vector<bool> taken(size_t(n), false);
    qsizetype done = 0;
    for (const auto& [dist, i, j] : pairs) {
        if (assigned[i] >= 0 || taken[j])
            continue;
        assigned[i] = j;
        taken[j] = true;
        if (++done == n)
            break;
    }

    // A single answer has no runner-up to compare with.
    for (qsizetype i = 0; i < n && n > 1; ++i) {
        const double own = distance(t[i], d[assigned[i]]);
        double nearestOther = std::numeric_limits<double>::infinity();
        for (qsizetype j = 0; j < n; ++j)
            if (j != assigned[i])
                nearestOther = std::min(nearestOther, distance(t[i], d[j]));
        // The assigned box must be at most half as far away as the next one: with the next at
        // 0.25, a distance of 0.02 passes and 0.15 is refused. The first condition catches two
        // boxes in the same place, where both distances are 0 and the half rule alone would hold.
        if (!(own + kEpsilon < nearestOther && own <= kMaxShareOfRunnerUp * nearestOther))
            refuse(QStringLiteral("Cannot reliably match detected answers to the template on page %1 (ambiguous "
                                  "position for answer %2). Refusing to upload to avoid mismapped answers.")
                       .arg(page)
                       .arg(i + 1));
    }

    MatchedAnswers result;
    result.saveRequestUid = request.saveRequestUid;
    result.templateShortUid = detection.templateShortUid;
    result.josShortUid = request.selectedJosUid;
    result.resultFile = detection.resultPng.fileRef();
    result.pageNumber = page;
    result.copyUid = detection.copyUid;
    result.completionDate = request.completionDate;
    // Answers follow the template's order and take its ids; box, mark and type come from the
    // detection.
    for (qsizetype i = 0; i < n; ++i) {
        const auto& found = detection.answers[assigned[i]];
        result.answers.append({templateAnswers[i].uid, found.box, found.isMark, found.type, std::nullopt});
    }
    return result;
}

} // namespace veskar::scanning
