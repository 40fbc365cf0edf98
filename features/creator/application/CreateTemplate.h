#pragma once

// The gate before publishing: refuses a layout that scanning could not read, and builds the payload.

#include "core/Result.h"
#include "features/creator/domain/TemplateContent.h"
#include "features/creator/domain/TemplateInsertPayload.h"

#include <QCoroTask>

namespace veskar::creator {

inline constexpr int kMaxAnswersPerQuestion = 62;

class CreateTemplate
{
public:
    QCoro::Task<Result<TemplateInsertPayload>> call(TemplateContent content, GeneratedTemplate generated) const;

    /// The checks and the payload, throwing the creator error of the first failed check.
    static TemplateInsertPayload build(const TemplateContent& content, const GeneratedTemplate& generated);
};

} // namespace veskar::creator
