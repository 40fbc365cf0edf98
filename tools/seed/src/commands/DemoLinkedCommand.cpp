// veskar-seed demo-linked --server <localbase.json> --draft <discharge-linked-draft.json>   (A's password on stdin)
// Account A's linked-pages template for local runs, so the printing screen has a form whose copies
// carry their own codes: published from the draft unless A already has an active linked-pages
// template of that title. Reruns add nothing. Prints "demo-linked: template <short uid>".

#include "seed/Commands.h"
#include "seed/Seed.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <nlohmann/json.hpp>

#include <iostream>

namespace veskar::seed {

int runDemoLinkedCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString draftPath = options.required(QStringLiteral("draft"));
    if (!options.positional().isEmpty())
        throw SeedError(QStringLiteral("demo-linked takes no file"));
    const creator::SavedDraft draft = readDraftFile(draftPath);
    if (draft.surveyType != templates::SurveyType::linkedPages)
        throw SeedError(QStringLiteral("the draft is not a linked-pages survey"));
    const auto server = readLocalServer(serverPath);
    const auto client = signIn(server, QStringLiteral("anna.nowak@szpital-a.test"), readPasswordFromStdin());

    auto lookup = client->from(QStringLiteral("Template"));
    lookup.select(QStringLiteral("short_uid"))
        .eq(QStringLiteral("title"), draft.title)
        .eq(QStringLiteral("survey_type"), QStringLiteral("linkedPages"))
        .eq(QStringLiteral("is_activate"), QStringLiteral("true"))
        .order(QStringLiteral("created_at"))
        .limit(1);
    nlohmann::ordered_json found;
    try {
        found = async::blockingWait(lookup.execute());
    } catch (const std::exception& e) {
        throw SeedError(QString::fromUtf8(e.what()));
    }
    const QString shortUid = found.empty() ? publishTemplate(client, contentOfDraft(draft)).shortUid
                                           : QString::fromStdString(found.front().at("short_uid").get<std::string>());
    std::cout << "demo-linked: template " << shortUid.toStdString() << std::endl;
    return 0;
}

} // namespace veskar::seed
