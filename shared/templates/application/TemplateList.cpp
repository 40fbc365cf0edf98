/*
 * Runs one fetch of the templates at construction and leaves the outcome in the notifier's state.
 */
#include "shared/templates/application/TemplateList.h"

namespace veskar::templates {

TemplateList::TemplateList(std::shared_ptr<TemplateBaseInfoRepository> repository,
                           std::function<void(std::exception_ptr)> reportFailure)
    : di::AsyncNotifier<QList<TemplateBaseInfo>>(std::move(reportFailure))
{
    load(fetch(std::move(repository)));
}

// Static, with the repository taken by value: the coroutine frame keeps it alive and does not
// touch the list object.
QCoro::Task<QList<TemplateBaseInfo>> TemplateList::fetch(std::shared_ptr<TemplateBaseInfoRepository> repository)
{
    auto result = co_await repository->fetchAll();
    if (!result)
        result.error()->raise();
    co_return std::move(result).value();
}

} // namespace veskar::templates
