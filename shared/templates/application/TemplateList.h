#pragma once

// The organisation's template list, shared by the catalogue, printing and the creator. Loads when first
// watched; a reload is asked for by invalidating templateListProvider. Never retried on its own.

#include "shared/templates/application/TemplateRepositories.h"

#include <veskar/di/AsyncNotifier.h>

#include <memory>

namespace veskar::templates {

class TemplateList : public di::AsyncNotifier<QList<TemplateBaseInfo>>
{
    Q_OBJECT
public:
    /// Starts loading at once. The error state holds the repository's AppError (rethrow it to read it).
    explicit TemplateList(std::shared_ptr<TemplateBaseInfoRepository> repository,
                          std::function<void(std::exception_ptr)> reportFailure = {});

private:
    static QCoro::Task<QList<TemplateBaseInfo>> fetch(std::shared_ptr<TemplateBaseInfoRepository> repository);
};

} // namespace veskar::templates
