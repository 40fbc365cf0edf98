#pragma once

#include "features/survey_results/application/ResultsRepositories.h"

#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::results {

class SupabaseTemplateRepository final : public TemplateRepository
{
public:
    explicit SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client);

    QCoro::Task<Result<QList<Template>>> fetchTemplates() override;
    QCoro::Task<Result<QList<Jos>>> fetchJosList(QString templateShortUid) override;
    QCoro::Task<Result<QList<ScanDate>>> fetchScanDates() override;
    QCoro::Task<Result<QList<TemplateScanCount>>> fetchScanCountsByPeriod() override;

    /// Rows per page of the page-date read; the backend serves up to this many per request.
    static constexpr int kScanDatePage = 1000;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

class SupabaseAnswerMarkCountRepository final : public AnswerMarkCountRepository
{
public:
    explicit SupabaseAnswerMarkCountRepository(std::shared_ptr<backend::BackendClient> client);

    QCoro::Task<Result<QList<AnswerMarkCount>>> fetchAnswerMarkCounts(QString questionUid,
                                                                      MarkCountQuery query = {}) override;
    QCoro::Task<Result<QList<QuarterAnswerMarkCounts>>> fetchQuarterlyAnswerMarkCounts(QString questionUid) override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

/// The signed-in user's id; throws the shared UnauthorizedError when nobody is signed in.
QString requireUserId(const backend::BackendClient& client);

} // namespace veskar::results
