#pragma once

// Scanning's backend: template structures and PDFs, the idempotent page save with its careful account
// of unknown outcomes, mark corrections and the account's organisational units.

#include "features/scanning/domain/ScanningPorts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::scanning {

class SupabaseTemplateRepository : public TemplateRepository
{
public:
    /// `wait` is how the save's retries pause; null waits on the event loop.
    SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30),
                               std::function<QCoro::Task<>(std::chrono::milliseconds)> wait = {});

    QCoro::Task<Result<TemplateStructure>> getByShortUid(QString shortUid) override;
    QCoro::Task<Result<QByteArray>> fetchTemplatePdf(QString shortUid) override;
    QCoro::Task<Result<void>> uploadMatchedAnswers(MatchedAnswers answers) override;
    QCoro::Task<Result<QList<Jos>>> fetchJosList() override;
    QCoro::Task<Result<Jos>> createJos(QString name) override;
    QCoro::Task<Result<AnswerMarkState>> updateAnswerMark(QString answerUid, bool isMark,
                                                          QString saveRequestUid) override;
    QCoro::Task<Result<AnswerMarkState>> restoreAnswerMark(QString answerUid, QString saveRequestUid) override;

    /// The reply row of the structure query as scanning keeps it; throws on rows that break the rules.
    static TemplateStructure parseStructure(const nlohmann::ordered_json& row);
    /// The parameters of "save_scan_page_with_answers", keys in their order.
    static nlohmann::ordered_json savePayload(const MatchedAnswers& answers, const QString& filePath);

private:
    QCoro::Task<> save(MatchedAnswers answers);
    QCoro::Task<AnswerMarkState> correct(QString answerUid, std::optional<bool> isMark, QString saveRequestUid);
    QCoro::Task<> removeQuietly(QString path);

    std::shared_ptr<backend::BackendClient> m_client;
    std::chrono::milliseconds m_timeout;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> m_wait;
};

} // namespace veskar::scanning
