// veskar-seed bench --server <localbase.json> --email <e-mail> [--pages <n>]   (password on standard input)
// The results benchmark's template and pages in the account (see seed/BenchPages.h); prints
// "<template short uid> <pages>", and "kept" instead of the timings when the account had them already.

#include "seed/BenchPages.h"
#include "seed/Commands.h"
#include "seed/Seed.h"

#include <iostream>

namespace veskar::seed {

int runBenchCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString email = options.required(QStringLiteral("email"));
    bool isNumber = false;
    const int pages = options.optional(QStringLiteral("pages"), QStringLiteral("5000")).toInt(&isNumber);
    if (!isNumber || pages < 1)
        throw SeedError(QStringLiteral("--pages must be a positive number"));
    if (!options.positional().isEmpty())
        throw SeedError(QStringLiteral("bench takes no file"));

    const auto server = readLocalServer(serverPath);
    const auto client = signIn(server, email, readPasswordFromStdin());
    const BenchPages seeded = seedBenchPages(server, client, pages);
    std::cout << seeded.templateShortUid.toStdString() << ' ' << seeded.pages << '\n';
    if (seeded.reused)
        std::cerr << "kept\n";
    else
        std::cerr << "rows " << seeded.rowsSeconds << " s, page images (" << seeded.imageBytes << " bytes each) "
                  << seeded.imagesSeconds << " s\n";
    return 0;
}

} // namespace veskar::seed
