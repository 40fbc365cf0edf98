// veskar-seed print-batch --server <localbase.json> --email <e-mail> --template <short uid> --copies <n>
//                         [--batch <uid>]
// Issues (or, with the same --batch, replays) a print batch of a linked-pages template through the
// printing feature's repository; prints the batch uid, then one copy uid per line.

#include "seed/Commands.h"
#include "seed/Seed.h"

#include "features/printing/infrastructure/SupabasePrintingRepositories.h"

#include <veskar/async/BlockingWait.h>

#include <QUuid>

#include <iostream>

namespace veskar::seed {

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
    printing::SupabasePrintBatchRepository repository(client);
    const auto batch = async::blockingWait(repository.fetchOrCreate(batchUid, copies, shortUid));
    if (!batch)
        throw SeedError(batch.error()->technicalMessage());
    std::cout << batch->uid.toStdString() << '\n';
    for (const auto& copy : batch->copies)
        std::cout << copy.uid.toStdString() << '\n';
    return 0;
}

} // namespace veskar::seed
