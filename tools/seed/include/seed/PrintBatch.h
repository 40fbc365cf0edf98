#pragma once

// A print batch of a linked-pages template, issued the way printing issues it (see PrintBatchCommand.cpp).

#include <QString>
#include <QStringList>

#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::seed {

struct IssuedBatch
{
    QString uid;
    QStringList copyUids; ///< by copy index
};

/// Issues the batch, or replays it when `batchUid` was issued before. Throws SeedError.
IssuedBatch issuePrintBatch(const std::shared_ptr<backend::BackendClient>& client, const QString& templateShortUid,
                            int copies, const QString& batchUid);

} // namespace veskar::seed
