#pragma once

// The page QR text as scanning reads it, and the engine page plan built from a template's stored boxes.

#include "features/scanning/domain/ScanValues.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace veskar::scanning {

/// The parsed page QR text. Kept as ordered JSON so "p": 1 and "p": 1.0 stay apart.
struct ScanQrData
{
    QString rawText;
    std::optional<QString> templateShortUid;
    std::optional<int> page;
    std::optional<SurveyCopyUid> copyUid;
    bool hasPage = false;
    bool hasCopyId = false;

    /// Never fails: malformed text gives every field none.
    static ScanQrData parse(const QString& text);

    struct Resolved
    {
        std::optional<SurveyCopyUid> copyUid;
        int pageNumber = 1;
    };
    /// Checks the copy identity and page the survey type needs.
    Result<Resolved> resolveFor(SurveyType type) const;
};

struct OmrAnswerBinding
{
    int answerIndex = 0;
    std::optional<QString> fieldLabel;
    std::optional<int> bubbleIndex;
};

struct OmrTemplatePlan
{
    nlohmann::ordered_json json;
    QList<OmrAnswerBinding> bindings;
};

/// The bubble values of one field: its options are named by these characters, so 62 at most.
inline constexpr const char* kBubbleValueAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr int kMaxOptionsPerQuestion = 62;

/// The structure's answers on page `pageNumber` (from 1), in structure order.
QList<AnswerInStructure> answersForPage(const TemplateStructure& structure, int pageNumber);

/// Throws UnexpectedError for a page without answers or a question with more than 62 options.
OmrTemplatePlan buildOmrTemplatePlan(const TemplateStructure& structure, int pageHeightPx, int pageNumber,
                                     int pageWidthPx);

/// One AnswerOnScan per binding; throws UnexpectedError when plan, answers and engine output disagree.
QList<AnswerOnScan> buildDetectionAnswers(const OmrTemplatePlan& plan, const QList<AnswerInStructure>& pageAnswers,
                                          const std::map<std::string, std::vector<int>>& engineAnswers);

/// Rounds halves away from zero, as the plan's rectangles need.
long long roundHalfAwayFromZero(double value);

} // namespace veskar::scanning
