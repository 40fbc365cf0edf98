// veskar-seed scans --server <localbase.json> --email <e-mail> --template <short uid> --out <dir>
//                   [--batch <uid> --copies <n>] [--forms <n>] [--pages <i,j>] [--seed <n>] [--mode clean|degraded]
//                   [--import <unit short uid> [--date yyyy-MM-dd]]   (password on standard input)
// Filled-in scans of a template made the way real ones arise (see seed/FilledScans.h), written to --out
// with omr-bench's expected.json; with --import they are read and saved through scanning's own import.
// Prints one line per scan, then "imported: <saved> saved, <failed> failed" when importing.

#include "seed/Commands.h"
#include "seed/FilledScans.h"
#include "seed/Seed.h"

#include "ChannelRegistry.h"

#include <iostream>

namespace veskar::seed {

int runScansCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString email = options.required(QStringLiteral("email"));
    FilledScansRequest request;
    request.templateShortUid = options.required(QStringLiteral("template"));
    request.outDir = options.required(QStringLiteral("out"));
    request.batchUid = options.optional(QStringLiteral("batch"));
    request.copies = options.optional(QStringLiteral("copies"), QStringLiteral("1")).toInt();
    request.forms = options.optional(QStringLiteral("forms"), QStringLiteral("1")).toInt();
    for (const QString& page : options.optional(QStringLiteral("pages")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        request.pageIndexes.append(page.toInt());
    request.seed = options.optional(QStringLiteral("seed"), QStringLiteral("1")).toULongLong();
    const QString mode = options.optional(QStringLiteral("mode"), QStringLiteral("clean"));
    if (mode != QStringLiteral("clean") && mode != QStringLiteral("degraded"))
        throw SeedError(QStringLiteral("--mode is clean or degraded"));
    request.degraded = mode == QStringLiteral("degraded");
    const QString unit = options.optional(QStringLiteral("import"));
    const QString dateText = options.optional(QStringLiteral("date"));
    if (!options.positional().isEmpty())
        throw SeedError(QStringLiteral("scans takes no file"));
    if (request.copies < 1 || request.forms < 1)
        throw SeedError(QStringLiteral("--copies and --forms must be positive numbers"));
    std::optional<QDate> date;
    if (!dateText.isEmpty()) {
        date = QDate::fromString(dateText, Qt::ISODate);
        if (!date->isValid())
            throw SeedError(QStringLiteral("--date wants yyyy-MM-dd"));
    }

    const auto server = readLocalServer(serverPath);
    const auto client = signIn(server, email, readPasswordFromStdin());
    for (const auto& scan : makeFilledScans(client, request))
        std::cout << scan.file.toStdString() << '\n';
    if (!unit.isEmpty()) {
        const auto registry = makePluginRegistry();
        const auto imported = importScanFolder(client, *registry, request.outDir, unit, date);
        for (const QString& failure : imported.failures)
            std::cerr << failure.toStdString() << '\n';
        std::cout << "imported: " << imported.saved << " saved, " << imported.failures.size() << " failed" << std::endl;
        return imported.failures.isEmpty() ? 0 : 1;
    }
    return 0;
}

} // namespace veskar::seed
