#pragma once

#include "features/exports/application/ResponseExportRepository.h"
#include "features/exports/infrastructure/ResponseExportDtos.h"

#include <chrono>
#include <functional>
#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::exports {

/// Page answers are asked for at most this many pages per call, at most three calls at once.
constexpr int kMarkBatchSize = 100;
constexpr int kMarkGroupSize = 300;
constexpr std::chrono::seconds kExportRpcLimit{30};

using MarkBatchFetch = std::function<QCoro::Task<QList<ExportMark>>(QStringList pageUids)>;

/// The uids in groups of 300, each cut into calls of at most 100 that start together; the next group
/// starts when every call of the current one has ended. The first failure (in call order) is rethrown
/// once its group has ended. Rows come in call order, whatever order the replies arrive in.
QCoro::Task<QList<ExportMark>> fetchMarksInGroups(QStringList pageUids, MarkBatchFetch fetchBatch);

class SupabaseResponseExportRepository final : public ResponseExportRepository
{
public:
    explicit SupabaseResponseExportRepository(std::shared_ptr<backend::BackendClient> client);

    QCoro::Task<Result<ResponseExportSource>> fetchManifest(QString templateUid, std::optional<QDate> start,
                                                            std::optional<QDate> endExclusive) override;
    QCoro::Task<Result<QList<ExportMark>>> fetchMarks(QString templateUid, QStringList pageUids) override;

private:
    std::shared_ptr<backend::BackendClient> m_client;
};

} // namespace veskar::exports
