#pragma once

#include "features/creator/domain/CreationPanelState.h"
#include "features/creator/domain/TemplateContent.h"

namespace veskar::creator {

class TemplateDraftMapper
{
public:
    /// Throws std::invalid_argument when a numeric answer text is no number or a coded answer has no code.
    static TemplateContent toTemplateContent(const TemplateDraft& draft);
};

} // namespace veskar::creator
