// veskar-seed template --server <localbase.json> --email <e-mail> <draft.json>
// Publishes a draft file as the signed-in user through the creator's flow; prints "<uid> <short uid>".

#include "seed/Commands.h"
#include "seed/Seed.h"

#include <iostream>

namespace veskar::seed {

int runTemplateCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString email = options.required(QStringLiteral("email"));
    const QStringList files = options.positional();
    if (files.size() != 1)
        throw SeedError(QStringLiteral("template takes one draft file"));

    const auto server = readLocalServer(serverPath);
    const auto content = contentOfDraft(readDraftFile(files.first()));
    const auto client = signIn(server, email, readPasswordFromStdin());
    const auto published = publishTemplate(client, content);
    std::cout << published.templateUid.toStdString() << ' ' << published.shortUid.toStdString() << std::endl;
    return 0;
}

} // namespace veskar::seed
