// veskar-seed print-batch --server <localbase.json> --email <e-mail> --template <short uid> --copies <n>
//                         [--batch <uid>]
// Issues (or, with the same --batch, replays) a print batch of a linked-pages template through the
// printing feature's repository; prints the batch uid, then one copy uid per line.

#include "seed/Commands.h"
#include "seed/PrintBatch.h"
#include "seed/Seed.h"

#include "features/printing/infrastructure/SupabasePrintingRepositories.h"

#include <veskar/async/BlockingWait.h>

#include <QUuid>

#include <iostream>

namespace veskar::seed {

IssuedBatch issuePrintBatch(const std::shared_ptr<backend::BackendClient>& client, const QString& templateShortUid,
                            int copies, const QString& batchUid)
{
    printing::SupabasePrintBatchRepository repository(client);
    const auto batch = async::blockingWait(repository.fetchOrCreate(batchUid, copies, templateShortUid));
    if (!batch)
        throw SeedError(batch.error()->technicalMessage());
    IssuedBatch issued{batch->uid, {}};
    for (const auto& copy : batch->copies)
        issued.copyUids << copy.uid;
    return issued;
}

int runPrintBatchCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString email = options.required(QStringLiteral("email"));
    const QString shortUid = options.required(QStringLiteral("template"));
    bool isNumber = false;
    const int copies = options.required(QStringLiteral("copies")).toInt(&isNumber);
    if (!isNumber || copies < 1)
        throw SeedError(QStringLiteral("--copies must be a positive number"));
    const QString batchUid =
        options.optional(QStringLiteral("batch"), QUuid::createUuid().toString(QUuid::WithoutBraces));

    const auto server = readLocalServer(serverPath);
    const auto client = signIn(server, email, readPasswordFromStdin());
    const IssuedBatch batch = issuePrintBatch(client, shortUid, copies, batchUid);
    std::cout << batch.uid.toStdString() << '\n';
    for (const QString& copy : batch.copyUids)
        std::cout << copy.toStdString() << '\n';
    return 0;
}

} // namespace veskar::seed
