#pragma once

// Pairs the template answers of a page with the detected ones by the position of their boxes and refuses
// any pairing that is not clearly the nearest, so that no mark is saved against the wrong answer.

#include "features/scanning/domain/ScanValues.h"

namespace veskar::scanning {

struct MatchRequest
{
    QString saveRequestUid;
    QString selectedJosUid;
    std::optional<QDateTime> completionDate;
};

/// Throws ScanDoesNotMatchTemplateError or InvalidLinkedSurveyQrError on refusal.
MatchedAnswers matchAnswers(const DetectionResults& detection, const TemplateStructure& structure,
                            const MatchRequest& request);

} // namespace veskar::scanning
