#pragma once

#include "core/Result.h"
#include "shared/templates/domain/TemplateBaseInfo.h"
#include "shared/templates/domain/TemplateQrPlacement.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace veskar::templates {

class TemplateBaseInfoRepository
{
public:
    virtual ~TemplateBaseInfoRepository() = default;
    /// Every template the backend shows the signed-in user, newest first; UnauthorizedError when no one is.
    virtual QCoro::Task<Result<QList<TemplateBaseInfo>>> fetchAll() = 0;
};

class TemplateQrPlacementRepository
{
public:
    virtual ~TemplateQrPlacementRepository() = default;
    /// None when the template has no placements; a list that fails the validity rule is an error.
    virtual QCoro::Task<Result<std::optional<QList<TemplateQrPlacement>>>> fetchForTemplate(
        QString templateShortUid) = 0;
};

} // namespace veskar::templates
