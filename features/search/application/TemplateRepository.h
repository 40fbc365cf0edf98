#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace veskar::search {

/// The catalogue's access to a published template's PDF.
class TemplateRepository
{
public:
    virtual ~TemplateRepository() = default;
    /// The PDF bytes of the signed-in user's template.
    virtual QCoro::Task<Result<QByteArray>> getFile(QString templateUid) = 0;
};

} // namespace veskar::search
