// veskar-seed demo --server <localbase.json> --draft <satisfaction-draft.json>   (A's password on stdin)
// Account A's results for local runs: the satisfaction survey (published from the draft unless A has it),
// four stored pages (two dated in 2024-Q1, one in 2024-Q2, one undated), one corrected answer and the
// labels "Pochwała" (on one open answer) and "Skarga". Fixed save request uids: reruns add nothing.

#include "seed/Commands.h"
#include "seed/Seed.h"
#include "seed/StorePage.h"

#include "core/Utils.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <nlohmann/json.hpp>

#include <iostream>

namespace veskar::seed {

namespace {

using Json = nlohmann::ordered_json;

const QString kTitle = QStringLiteral("Ankieta satysfakcji pacjenta");

template<typename T>
T await(QCoro::Task<T> task)
{
    try {
        return async::blockingWait(std::move(task));
    } catch (const std::exception& e) {
        throw SeedError(QString::fromUtf8(e.what()));
    }
}

QString text(const Json& json, const char* key)
{
    return QString::fromStdString(json.at(key).get<std::string>());
}

} // namespace

constexpr const char* kFirstRequest = "d0000000-0000-4000-8000-0000000000a1";

int runDemoCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString draftPath = options.required(QStringLiteral("draft"));
    if (!options.positional().isEmpty())
        throw SeedError(QStringLiteral("demo takes no file"));
    const auto server = readLocalServer(serverPath);
    const auto client = signIn(server, QStringLiteral("anna.nowak@szpital-a.test"), readPasswordFromStdin());

    // The demo's template is the one holding its first page once that is stored: other runs may
    // publish the same survey under the same title, so the title alone does not find it again.
    auto firstPage = client->from(QStringLiteral("ScanPage"));
    firstPage.select(QStringLiteral("template_short_uid"))
        .eq(QStringLiteral("save_request_uid"), QString::fromLatin1(kFirstRequest));
    const Json holding = await(firstPage.execute());
    QString shortUid;
    if (!holding.empty()) {
        shortUid = text(holding.front(), "template_short_uid");
    } else {
        auto lookup = client->from(QStringLiteral("Template"));
        lookup.select(QStringLiteral("short_uid"))
            .eq(QStringLiteral("title"), kTitle)
            .order(QStringLiteral("created_at"))
            .order(QStringLiteral("uid"))
            .limit(1);
        const Json found = await(lookup.execute());
        shortUid = found.empty() ? publishTemplate(client, contentOfDraft(readDraftFile(draftPath))).shortUid
                                 : text(found.front(), "short_uid");
    }

    struct Planned
    {
        const char* request;
        const char* unit;
        std::optional<QDate> date;
        int pattern;
    };
    const Planned pages[] = {
        {kFirstRequest, "A0000002", QDate(2024, 2, 12), 0},
        {"d0000000-0000-4000-8000-0000000000a2", "A0000002", QDate(2024, 3, 31), 1},
        {"d0000000-0000-4000-8000-0000000000a3", "A0000003", QDate(2024, 4, 1), 2},
        {"d0000000-0000-4000-8000-0000000000a4", "A0000001", std::nullopt, 3},
    };
    int stored = 0;
    for (const Planned& p : pages) {
        if (storeFilledPage(client, {shortUid, QString::fromLatin1(p.unit), 0, p.date, p.pattern,
                                     QString::fromLatin1(p.request)}))
            ++stored;
    }

    // The first page's scale answer 5 corrected to marked, and its open answer labelled "Pochwała".
    auto structure = client->from(QStringLiteral("Template"));
    structure.select(QStringLiteral("Question(type,Answer(uid,answer_number))"))
        .eq(QStringLiteral("short_uid"), shortUid);
    const Json questions = await(structure.maybeSingle()).value_or(Json::object()).value("Question", Json::array());
    QString scaleAnswer;
    QString openAnswer;
    for (const Json& q : questions) {
        for (const Json& a : q["Answer"]) {
            if (q["type"] == "multiNumeric" && a["answer_number"] == 5)
                scaleAnswer = text(a, "uid");
            if (q["type"] == "openAnswer")
                openAnswer = text(a, "uid");
        }
    }
    if (!scaleAnswer.isEmpty()) {
        Json correction = {{"p_save_request_uid", pages[0].request},
                           {"p_answer_uid", scaleAnswer.toStdString()},
                           {"p_is_mark", true},
                           {"p_restore_original", false}};
        await(client->rpc(QStringLiteral("correct_scan_answer"), std::move(correction)));
    }

    auto tagRead = client->from(QStringLiteral("AnswerTag"));
    tagRead.select(QStringLiteral("uid,name"));
    const Json tags = await(tagRead.execute());
    QString praise;
    for (const QString& name : {QStringLiteral("Pochwała"), QStringLiteral("Skarga")}) {
        QString uid;
        for (const Json& t : tags)
            if (text(t, "name") == name)
                uid = text(t, "uid");
        if (uid.isEmpty()) {
            uid = generateUuid();
            auto insert = client->from(QStringLiteral("AnswerTag"));
            insert.insert(Json{{"uid", uid.toStdString()},
                               {"name", name.toStdString()},
                               {"owner_uid", client->currentUser()->id.toStdString()}});
            await(insert.execute());
        }
        if (name == QStringLiteral("Pochwała"))
            praise = uid;
    }
    if (!openAnswer.isEmpty()) {
        auto pageRead = client->from(QStringLiteral("ScanPage"));
        pageRead.select(QStringLiteral("uid,AnswerOnScan(uid,answer_uid)"))
            .eq(QStringLiteral("save_request_uid"), QString::fromLatin1(pages[0].request));
        const auto page = await(pageRead.maybeSingle());
        for (const Json& entry : page.value_or(Json::object()).value("AnswerOnScan", Json::array())) {
            if (text(entry, "answer_uid") != openAnswer)
                continue;
            auto assign = client->from(QStringLiteral("AnswerOnScanTag"));
            assign.insert(Json{{"answer_on_scan_uid", entry["uid"]}, {"tag_uid", praise.toStdString()}})
                .onConflict(QStringLiteral("answer_on_scan_uid,tag_uid"), true);
            await(assign.execute());
        }
    }
    std::cout << "demo: template " << shortUid.toStdString() << ", " << stored << " new pages of 4" << std::endl;
    return 0;
}

} // namespace veskar::seed
