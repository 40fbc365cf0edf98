/*
 * Declares the backend implementation of OpenAnswerRepository, which holds nothing but two shared
 * pointers; a task copies the ones it needs, so it does not depend on the repository still being
 * alive.
 */
#pragma once

#include "features/survey_results/application/ResultsRepositories.h"
#include "features/survey_results/infrastructure/OpenAnswerCache.h"

#include <memory>

namespace veskar::backend {
// A forward declaration is enough for a shared_ptr member and spares includers the client's
// header.
class BackendClient;
}

namespace veskar::results {

class SupabaseOpenAnswerRepository final : public OpenAnswerRepository
{
public:
    SupabaseOpenAnswerRepository(std::shared_ptr<backend::BackendClient> client,
                                 std::shared_ptr<const OpenAnswerCache> cache);

    QCoro::Task<Result<QList<OpenAnswerOnScanRef>>> fetchOpenAnswerRefs(QString questionUid) override;
    QCoro::Task<Result<OpenAnswerCrop>> fetchOpenAnswerCrop(OpenAnswerOnScanRef ref) override;
    QCoro::Task<Result<QList<AnswerTag>>> fetchTags() override;
    QCoro::Task<Result<AnswerTag>> createTag(QString name) override;
    QCoro::Task<Result<>> deleteTag(QString tagUid) override;
    QCoro::Task<Result<>> addTag(QString answerOnScanUid, QString tagUid) override;
    QCoro::Task<Result<>> removeTag(QString answerOnScanUid, QString tagUid) override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
    // Pointing to const is enough, as the cache's read, write and remove are const.
    std::shared_ptr<const OpenAnswerCache> m_cache;
};

} // namespace veskar::results
