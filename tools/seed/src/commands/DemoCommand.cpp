// veskar-seed demo --server <localbase.json> --draft <satisfaction-draft.json> [--scans <dir>]
//                  (A's password on standard input, then, optionally, B's)
// The local demo data: A's templates (the satisfaction survey, the linked-pages discharge survey and the
// inactive archival one), the print batch of the discharge survey, filled pages scanned and read through
// scanning's own import (the real worker and model), one corrected answer and the labels "Pochwała" and
// "Skarga"; with B's password also B's template, one page and B's "Pochwała". The drafts are the fixtures
// beside --draft. Pages are saved with the random save request uids scanning gives them, so a rerun finds
// what exists by template, unit, date, copy and page and adds nothing. A folder of filled pages is left for
// a manual import (--scans, default demo-scans beside localbase.json).

#include "seed/Commands.h"
#include "seed/FilledScans.h"
#include "seed/PrintBatch.h"
#include "seed/Seed.h"
#include "seed/StorePage.h"

#include "tools/seed/src/SeedSupport.h"

#include "shared/templates/domain/TemplateBaseInfo.h"

#include "ChannelRegistry.h"
#include "core/Utils.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <iostream>

namespace veskar::seed {

namespace {

using Json = nlohmann::ordered_json;

/// The discharge survey's print batch: one per template, named after it, so a rerun replays the same
/// copies, and a run that finds another template of that title (tests publish the same design) issues that
/// template's own batch instead of reusing one bound to another template.
QString demoBatchUid(const QString& templateShortUid)
{
    static const QUuid demoBatches(QStringLiteral("d0000000-0000-4000-8000-000000000000"));
    return QUuid::createUuidV5(demoBatches, templateShortUid).toString(QUuid::WithoutBraces);
}

/// The account's oldest template of that title and kind, published from the draft when there is none.
/// The kind counts: other runs may publish the same design under the same title as the other kind.
QString ensureTemplate(const std::shared_ptr<backend::BackendClient>& client, const QString& draftPath)
{
    const auto draft = readDraftFile(draftPath);
    const auto content = contentOfDraft(draft);
    auto lookup = client->from(QStringLiteral("Template"));
    lookup.select(QStringLiteral("short_uid"))
        .eq(QStringLiteral("title"), draft.title)
        .eq(QStringLiteral("survey_type"), templates::surveyTypeName(content.surveyType))
        .order(QStringLiteral("created_at"))
        .order(QStringLiteral("uid"))
        .limit(1);
    const Json found = await(lookup.execute());
    return found.empty() ? publishTemplate(client, content).shortUid : textMember(found.front(), "short_uid");
}

/// Users cannot switch a template off (the creator publishes active ones only): the owner's connection
/// of localbase.json does it, as the seed writes its storage objects.
void deactivateAsOwner(const LocalServer& server, const QString& shortUid)
{
    runAsOwner(ownerConnection(server).get(), "UPDATE public.\"Template\" SET is_activate = false WHERE short_uid = $1",
               {shortUid});
}

/// One group of pages read in one import: the same unit and completion date.
struct Planned
{
    QString templateShortUid;
    QString unit;
    std::optional<QDate> date;
    QList<int> pageIndexes;
    QList<int> copyIndexes; // linked-pages template: the copies; else empty
    int forms = 1;          // standard template: how many filled copies
    std::uint64_t seed = 1;
};

/// Pages of the template already saved in that unit on that date (and of those copies).
int alreadySaved(const std::shared_ptr<backend::BackendClient>& client, const Planned& p, const QStringList& copyUids)
{
    auto rows = client->from(QStringLiteral("ScanPage"));
    rows.select(QStringLiteral("page_index,survey_copy_uid,measurement_at"))
        .eq(QStringLiteral("template_short_uid"), p.templateShortUid)
        .eq(QStringLiteral("jos_short_uid"), p.unit);
    int count = 0;
    for (const Json& row : await(rows.execute())) {
        const QString day = textMember(row, "measurement_at").left(10);
        const bool sameDate = p.date ? day == p.date->toString(Qt::ISODate) : row["measurement_at"].is_null();
        const bool samePage = p.pageIndexes.contains(row["page_index"].get<int>());
        const bool sameCopy = copyUids.isEmpty() ? row["survey_copy_uid"].is_null()
                                                 : copyUids.contains(textMember(row, "survey_copy_uid"));
        count += sameDate && samePage && sameCopy;
    }
    return count;
}

QStringList copyUidsOf(const std::shared_ptr<backend::BackendClient>& client, const QString& shortUid,
                       const QList<int>& indexes)
{
    QStringList uids;
    if (indexes.isEmpty())
        return uids;
    // The batch is issued once; asking again replays it with the same copies.
    const IssuedBatch batch = issuePrintBatch(client, shortUid, 2, demoBatchUid(shortUid));
    for (int index = 0; index < batch.copyUids.size(); ++index)
        if (indexes.contains(index))
            uids.append(batch.copyUids[index]);
    return uids;
}

/// Scans the planned pages and reads them through scanning's import, unless they are stored already.
int scanAndImport(const std::shared_ptr<backend::BackendClient>& client, host::PluginRegistry& registry,
                  const Planned& p)
{
    const int wanted = int(p.pageIndexes.size()) * (p.copyIndexes.isEmpty() ? p.forms : int(p.copyIndexes.size()));
    if (alreadySaved(client, p, copyUidsOf(client, p.templateShortUid, p.copyIndexes)) >= wanted)
        return 0;
    QTemporaryDir folder;
    FilledScansRequest request;
    request.templateShortUid = p.templateShortUid;
    request.pageIndexes = p.pageIndexes;
    request.forms = p.forms;
    request.seed = p.seed;
    request.outDir = folder.path();
    if (!p.copyIndexes.isEmpty()) {
        request.batchUid = demoBatchUid(p.templateShortUid);
        request.copies = 2;
        request.copyIndexes = p.copyIndexes;
    }
    makeFilledScans(client, request);
    const auto imported = importScanFolder(client, registry, folder.path(), p.unit, p.date);
    if (!imported.failures.isEmpty())
        throw SeedError(QStringLiteral("pages were not saved: ") + imported.failures.join(QStringLiteral("; ")));
    return imported.saved;
}

/// The first saved page of the template (oldest first) with its answers.
std::optional<Json> firstPage(const std::shared_ptr<backend::BackendClient>& client, const QString& shortUid)
{
    auto read = client->from(QStringLiteral("ScanPage"));
    read.select(QStringLiteral("save_request_uid,AnswerOnScan(uid,answer_uid,is_mark,manually_corrected)"))
        .eq(QStringLiteral("template_short_uid"), shortUid)
        .order(QStringLiteral("created_at"))
        .order(QStringLiteral("uid"))
        .limit(1);
    const Json rows = await(read.execute());
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

/// Answer uids of the template by question kind and answer number.
QString answerOf(const std::shared_ptr<backend::BackendClient>& client, const QString& shortUid, const char* kind,
                 int answerNumber)
{
    auto structure = client->from(QStringLiteral("Template"));
    structure.select(QStringLiteral("Question(type,Answer(uid,answer_number))"))
        .eq(QStringLiteral("short_uid"), shortUid);
    const Json questions = await(structure.maybeSingle()).value_or(Json::object()).value("Question", Json::array());
    for (const Json& q : questions)
        for (const Json& a : q.value("Answer", Json::array()))
            if (q["type"] == kind && (answerNumber < 0 || a["answer_number"] == answerNumber))
                return textMember(a, "uid");
    return {};
}

/// One mark of the template's first page corrected, and its open answer labelled; both once.
void correctAndLabel(const std::shared_ptr<backend::BackendClient>& client, const QString& shortUid,
                     const QString& praise)
{
    const auto page = firstPage(client, shortUid);
    if (!page)
        return;
    const QString scale = answerOf(client, shortUid, "multiNumeric", 5);
    const QString open = answerOf(client, shortUid, "openAnswer", -1);
    bool corrected = false;
    for (const Json& a : (*page)["AnswerOnScan"])
        corrected = corrected || a.value("manually_corrected", false);
    for (const Json& a : (*page)["AnswerOnScan"]) {
        if (!corrected && textMember(a, "answer_uid") == scale) {
            Json correction = {{"p_save_request_uid", (*page)["save_request_uid"]},
                               {"p_answer_uid", scale.toStdString()},
                               {"p_is_mark", !a.value("is_mark", false)},
                               {"p_restore_original", false}};
            await(client->rpc(QStringLiteral("correct_scan_answer"), std::move(correction)));
        }
        if (!praise.isEmpty() && textMember(a, "answer_uid") == open) {
            auto assign = client->from(QStringLiteral("AnswerOnScanTag"));
            assign.insert(Json{{"answer_on_scan_uid", a["uid"]}, {"tag_uid", praise.toStdString()}})
                .onConflict(QStringLiteral("answer_on_scan_uid,tag_uid"), true);
            await(assign.execute());
        }
    }
}

} // namespace

int runDemoCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString draftPath = options.required(QStringLiteral("draft"));
    const auto server = readLocalServer(serverPath);
    const QString scansDir = options.optional(QStringLiteral("scans"), server.dataDir + QStringLiteral("/demo-scans"));
    if (!options.positional().isEmpty())
        throw SeedError(QStringLiteral("demo takes no file"));
    const QString fixtures = QFileInfo(draftPath).absolutePath();
    const auto a = signIn(server, QStringLiteral("anna.nowak@szpital-a.test"), readPasswordFromStdin());
    const QString passwordB = readPasswordFromStdin();
    const auto registry = makePluginRegistry();

    const QString satisfaction = ensureTemplate(a, draftPath);
    const QString discharge = ensureTemplate(a, fixtures + QStringLiteral("/discharge-linked-draft.json"));
    const QString archival = ensureTemplate(a, fixtures + QStringLiteral("/archival-draft.json"));
    deactivateAsOwner(server, archival);

    const Planned pages[] = {
        {satisfaction, QStringLiteral("A0000002"), QDate(2024, 2, 12), {0}, {}, 2, 11},
        {satisfaction, QStringLiteral("A0000003"), QDate(2024, 4, 1), {0}, {}, 1, 12},
        {satisfaction, QStringLiteral("A0000001"), std::nullopt, {0}, {}, 1, 13},
        {discharge, QStringLiteral("A0000002"), QDate(2024, 3, 30), {0}, {0}, 1, 21},
        {discharge, QStringLiteral("A0000002"), QDate(2024, 4, 2), {1}, {0}, 1, 22},
        {discharge, QStringLiteral("A0000002"), QDate(2024, 4, 3), {0}, {1}, 1, 23},
    };
    int stored = 0;
    int planned = 0;
    for (const Planned& p : pages) {
        stored += scanAndImport(a, *registry, p);
        planned += int(p.pageIndexes.size()) * std::max(p.forms, int(p.copyIndexes.size()));
    }
    correctAndLabel(a, satisfaction, ensureTag(a, QStringLiteral("Pochwała")));
    ensureTag(a, QStringLiteral("Skarga"));

    QString children;
    if (!passwordB.isEmpty()) {
        const auto b = signIn(server, QStringLiteral("piotr.lis@szpital-b.test"), passwordB);
        children = ensureTemplate(b, fixtures + QStringLiteral("/children-ward-draft.json"));
        stored +=
            scanAndImport(b, *registry, {children, QStringLiteral("B0000002"), QDate(2024, 5, 6), {0}, {}, 1, 31});
        ++planned;
        ensureTag(b, QStringLiteral("Pochwała"));
    }

    // Filled pages of the satisfaction survey for trying the import by hand.
    QDir(scansDir).removeRecursively();
    FilledScansRequest manual;
    manual.templateShortUid = satisfaction;
    manual.forms = 3;
    manual.seed = 41;
    manual.outDir = scansDir;
    makeFilledScans(a, manual);

    std::cout << "demo: templates " << satisfaction.toStdString() << ' ' << discharge.toStdString() << ' '
              << archival.toStdString() << (children.isEmpty() ? "" : " ") << children.toStdString() << ", " << stored
              << " new pages of " << planned << "; scans for a manual import in "
              << QDir(scansDir).absolutePath().toStdString() << std::endl;
    return 0;
}

} // namespace veskar::seed
