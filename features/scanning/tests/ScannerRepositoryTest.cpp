/*
 * Runs the template repository, and the database function it saves through, against a local server
 * as accounts A, B and C, then reads the rows and stored images back to see what was kept. The
 * tests publish a template from a fixture draft, fetch its structure, let Page turn that into a
 * save request and upload it. The save request uid ties the steps together: replays, conflicts,
 * corrections and row lookups all use it. Two tests go round the repository, one by posting
 * changed payloads to the function and one by editing a row as the database owner. The wiring test
 * checks instead which objects the container shares.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/application/ScanningUseCases.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"

#include "fakes/FakeFiles.h"
#include "support/ImageBytes.h"

#include "LocalServer.h"
#include "seed/Seed.h"

#include <veskar/backend/QueryBuilder.h>
#include <veskar/backend/BackendFailures.h>
#include <veskar/backend/StorageBucket.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

namespace {

// Publishes the draft as the signed-in user of `client`, who thereby owns the template. The
// returned short uid is what the tests pass to getByShortUid. SEED_FIXTURES_DIR has to be a string
// literal, since it is joined to "/" at compile time.
QString publish(const std::shared_ptr<backend::BackendClient>& client, const char* draft)
{
    const auto content = seed::contentOfDraft(seed::readDraftFile(QStringLiteral(SEED_FIXTURES_DIR "/") + draft));
    return seed::publishTemplate(client, content).shortUid;
}

// Gives the same picture on each call, so a test can compare a downloaded image with a new call
// instead of keeping the uploaded bytes.
QByteArray smallPng()
{
    QImage image(40, 30, QImage::Format_Grayscale8);
    // A new QImage has uninitialised pixels; without the fill the bytes could differ between calls
    // and the download comparisons would fail.
    image.fill(Qt::white);
    return imageBytes(image);
}

// Builds save requests whose image files live in its own temporary folder. The folder is deleted
// with the object, so a Page has to outlive the uploads of the requests it made.
struct Page
{
    QTemporaryDir dir;
    // Initialised from `dir`, so it must stay declared after it.
    fakes::DiskFileRepository files{dir.path()};

    // Fills a request with one answer for each answer box of the page. `pageNumber` counts from 1,
    // while the structure's pageIndex counts from 0, so page 1 takes the answers with pageIndex 0.
    MatchedAnswers of(const TemplateStructure& structure, int pageNumber, QString unit)
    {
        MatchedAnswers answers;
        // A new uid on each call makes each result a separate save. To replay a save, a test
        // passes the same object again or a copy of it.
        answers.saveRequestUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        answers.templateShortUid = structure.shortUid;
        answers.josShortUid = std::move(unit);
        answers.resultFile = files.write(smallPng(), tempfiles::FileExtensionType::png);
        answers.pageNumber = pageNumber;
        // The 120 milliseconds are there to show that fractions of a second reach the database.
        answers.completionDate = QDateTime(QDate(2026, 3, 14), QTime(9, 30, 5, 120));
        bool mark = true;
        for (const auto& a : structure.answers) {
            if (a.pageIndex + 1 != pageNumber)
                continue;
            // Text questions get no mark and the type `open`; the others get a true or false mark.
            // Tests that change a mark must therefore pick an answer that has one.
            const bool open = a.questionType == QuestionType::text;
            answers.answers.append({a.uid, a.box, open ? std::nullopt : std::optional(mark),
                                    open ? AnswerOnScanType::open : AnswerOnScanType::option, std::nullopt});
            // Flips after text answers too: option, text, option gives true, none, true, while
            // three options give true, false, true.
            mark = !mark;
        }
        return answers;
    }
};

// Reduces a result to a string, so that success and each kind of error can be compared in one
// EXPECT_EQ and a mismatch prints the class that came instead.
QString errorClass(const Result<void>& result)
{
    return result ? QStringLiteral("Ok") : result.error()->className();
}

} // namespace

// The page saved as `first` carries the whole test: it is read back, replayed, changed and finally
// corrected. The refused saves in between use requests of their own and leave it untouched.
TEST(ScannerRepositoryTest, StructurePdfSaveReplayAndRefusals)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const auto b = signedInClient(*server, kAccountB);
    const QString standardUid = publish(a, "satisfaction-draft.json");
    const QString linkedUid = publish(a, "discharge-linked-draft.json");
    auto repository = std::make_shared<SupabaseTemplateRepository>(a);

    const auto structure = wait(repository->getByShortUid(standardUid));
    ASSERT_TRUE(structure) << structure.error()->technicalMessage().toStdString();
    EXPECT_EQ(structure->shortUid, standardUid);
    EXPECT_EQ(structure->surveyType, SurveyType::standard);
    // Without this an empty list would let the loop below pass without checking a single box.
    ASSERT_FALSE(structure->answers.isEmpty());
    for (const auto& answer : structure->answers)
        EXPECT_LT(answer.box.topLeft.x, answer.box.bottomRight.x);
    EXPECT_EQ(wait(repository->getByShortUid("NOPE0000")).error()->className(), "TemplateNotFoundError");
    // A's template is not B's, and a short uid from paper cannot widen the filter.
    SupabaseTemplateRepository asB(b);
    EXPECT_EQ(wait(asB.getByShortUid(standardUid)).error()->className(), "TemplateNotFoundError");
    // The added text has the form of a second PostgREST filter, "short_uid is not x". It has to be
    // sent as part of the value, where it is just a uid that no template has.
    EXPECT_EQ(wait(asB.getByShortUid(standardUid + "&short_uid=neq.x")).error()->className(), "TemplateNotFoundError");
    const auto pdf = wait(repository->fetchTemplatePdf(standardUid));
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->startsWith("%PDF"));

    Page page;
    auto first = page.of(*structure, 1, "A0000002");
    // Stops the test on failure, because the checks that follow read or change this saved page.
    ASSERT_EQ(errorClass(wait(repository->uploadMatchedAnswers(first))), "Ok");
    // Fetches the page and its answers in one query, with the AnswerOnScan rows nested in the page
    // row, and finds it by the save request uid the client chose.
    const ordered_json row = wait(a->from("ScanPage")
                                      .select("template_short_uid,page_index,survey_copy_uid,jos_short_uid,file_path,"
                                              "measurement_at,AnswerOnScan(answer_uid,is_mark)")
                                      .eq("save_request_uid", first.saveRequestUid)
                                      .single()
                                      .execute());
    EXPECT_EQ(row["template_short_uid"], standardUid.toStdString());
    // Page number 1 is stored as index 0.
    EXPECT_EQ(row["page_index"], 0);
    // No copyUid was set for this standard survey, so the column stays null; pages of linked
    // surveys name their printed copy here.
    EXPECT_TRUE(row["survey_copy_uid"].is_null());
    EXPECT_EQ(row["jos_short_uid"], "A0000002");
    // The first 22 characters end after the hundredths of a second: 19 for date and time, 3 for
    // ".12". What follows, such as a time zone, is left out of the comparison.
    EXPECT_EQ(row["measurement_at"].get<std::string>().substr(0, 22), "2026-03-14T09:30:05.12");
    EXPECT_EQ(row["AnswerOnScan"].size(), size_t(first.answers.size()));
    const QString keptPath = QString::fromStdString(row["file_path"].get<std::string>());
    // Images are kept in a folder named after the id of the user who saved them.
    EXPECT_TRUE(keptPath.startsWith(QStringLiteral("templates_copies/") + kAccountA.id + "/"));
    EXPECT_EQ(wait(a->storage("TemplateFile").download(keptPath)), smallPng());

    // The same request again is recognised; the same request with other marks is a conflict.
    EXPECT_EQ(errorClass(wait(repository->uploadMatchedAnswers(first))), "Ok");
    auto changed = first;
    // Only the mark differs, as the copy keeps the save request uid. The dereference relies on the
    // first answer of page 1 not being a text question, which would have no mark.
    changed.answers[0].isMark = !*changed.answers[0].isMark;
    EXPECT_EQ(errorClass(wait(repository->uploadMatchedAnswers(changed))), "ScanSaveConflictError");

    // B's unit under A's template; a copy that was never printed; a file that is no PNG.
    EXPECT_EQ(errorClass(wait(repository->uploadMatchedAnswers(page.of(*structure, 1, "B0000001")))),
              "ScanSavePermissionDeniedError");
    const auto linked = wait(repository->getByShortUid(linkedUid));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->surveyType, SurveyType::linkedPages);
    auto unknownCopy = page.of(*linked, 1, "A0000002");
    // A well-formed random uid gets past parsing, so the refusal has to come from looking the copy
    // up.
    unknownCopy.copyUid = SurveyCopyUid::tryParse(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_EQ(errorClass(wait(repository->uploadMatchedAnswers(unknownCopy))), "InvalidSurveyCopyError");
    auto notPng = page.of(*structure, 1, "A0000002");
    // Replaces the PNG that `of` wrote. The expected message names the extension, not the content.
    notPng.resultFile = page.files.write("x", tempfiles::FileExtensionType::pdf);
    const auto refused = wait(repository->uploadMatchedAnswers(notPng));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error()->details(), "File extension must be png");

    // Corrections: set, then restore the engine's value.
    const auto option = std::find_if(first.answers.begin(), first.answers.end(),
                                     [](const MatchedAnswer& m) { return m.isMark.has_value(); });
    ASSERT_NE(option, first.answers.end());
    // An answer is addressed by its own uid plus the save request uid of the page, because the
    // same answer uid occurs on each scan of that template page.
    const auto set = wait(repository->updateAnswerMark(option->answerUid, !*option->isMark, first.saveRequestUid));
    ASSERT_TRUE(set) << set.error()->technicalMessage().toStdString();
    EXPECT_EQ(set->isMark, !*option->isMark);
    EXPECT_TRUE(set->manuallyCorrected);
    EXPECT_TRUE(set->omrOriginalKnown);
    const auto restored = wait(repository->restoreAnswerMark(option->answerUid, first.saveRequestUid));
    ASSERT_TRUE(restored) << restored.error()->technicalMessage().toStdString();
    // The marks sent with the upload count as the engine's values, so restoring brings back the
    // one in `first` and clears the manual flag.
    EXPECT_EQ(restored->isMark, option->isMark);
    EXPECT_FALSE(restored->manuallyCorrected);
    // B cannot correct A's page.
    EXPECT_FALSE(wait(asB.updateAnswerMark(option->answerUid, true, first.saveRequestUid)));
}

// Covers the three states an account can be in: with units, without units, and not signed in.
TEST(ScannerRepositoryTest, UnitsAndTheFallbackUnit)
{
    VESKAR_NEED_SERVER(server);
    auto a = std::make_shared<SupabaseTemplateRepository>(signedInClient(*server, kAccountA));
    const auto units = wait(a->fetchJosList());
    ASSERT_TRUE(units);
    EXPECT_TRUE(units->contains(Jos{"A0000002", QStringLiteral("Oddział Chirurgii Ogólnej")}));
    // Account A already has units, so the call returns an existing one and creates nothing.
    const auto existing = wait(EnsureAllJos(a).call());
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->shortUid, "A0000001");

    // An account without units gets one, once.
    auto c = std::make_shared<SupabaseTemplateRepository>(signedInClient(*server, kAccountC));
    const auto created = wait(EnsureAllJos(c).call());
    ASSERT_TRUE(created) << created.error()->technicalMessage().toStdString();
    EXPECT_EQ(created->name, QStringLiteral("Bez jednostki"));
    // The second call has to find the unit the first one made; a different short uid here would
    // mean that each call adds another unit.
    const auto again = wait(EnsureAllJos(c).call());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->shortUid, created->shortUid);

    // This client never signs in. The result must be an error, as an empty list would look like an
    // account without units.
    SupabaseTemplateRepository nobody(makeClient(*server));
    EXPECT_EQ(wait(nobody.fetchJosList()).error()->className(), "UnauthorizedError");
}

#include "fakes/FaultProxy.h"

// Puts a proxy between the client and the server that spoils replies to the save call. Publishing
// and the final checks use `direct`, which does not pass through the proxy, so they see the true
// state of the database.
TEST(ScannerRepositoryTest, SavesWhoseOutcomeIsUnknownAreRepeatedThenReportedUnconfirmed)
{
    VESKAR_NEED_SERVER(server);
    const auto direct = signedInClient(*server, kAccountA);
    const QString standardUid = publish(direct, "satisfaction-draft.json");
    const auto structure = wait(SupabaseTemplateRepository(direct).getByShortUid(standardUid));
    ASSERT_TRUE(structure);

    using fakes::Fault;
    // `faults` lists what happens to successive save calls, and `stored` tells whether the page
    // must be in the database afterwards, whatever outcome the client reports.
    const struct
    {
        const char* name;
        std::deque<Fault> faults;
        const char* outcome;
        int calls; // below zero: at least that many
        bool stored;
    } cases[] = {
        {"503 once", {Fault::status503}, "Ok", 2, true},
        {"reply dropped after the commit", {Fault::dropAfterCommit}, "Ok", -2, true},
        // Qt resends a request once by itself when a kept-alive connection drops, so each attempt may
        // cost two calls here.
        {"dropped every time", std::deque<Fault>(6, Fault::dropAfterCommit), "ScanSaveUnconfirmedError", -3, true},
        {"broken bodies", {Fault::badBody, Fault::badBody, Fault::badBody}, "ScanSaveUnconfirmedError", 3, true},
        {"no reply within the limit",
         {Fault::neverAnswer, Fault::neverAnswer, Fault::neverAnswer},
         "ScanSaveUnconfirmedError",
         3,
         true},
    };
    for (const auto& c : cases) {
        // The expected counts are for this path alone: signing in goes through the same proxy, yet
        // one 503 and one repeat must give exactly 2. A new proxy for each case starts the count
        // afresh.
        fakes::FaultProxy proxy(server->url, "/rest/v1/rpc/save_scan_page_with_answers");
        // Six drops are enough for three attempts that Qt each sends twice.
        proxy.faults = c.faults;
        const auto client = signedInClient(ServerAddress{proxy.url(), server->anonKey}, kAccountA);
        // The limit of 1500 milliseconds keeps the unanswered case to about 4.5 seconds for three
        // attempts. The function passed last takes a duration and finishes at once, so no real
        // time is spent waiting between attempts.
        SupabaseTemplateRepository repository(client, std::chrono::milliseconds(1500),
                                              [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        Page page;
        // Built once for each case, so all attempts carry the same save request uid and a repeat
        // after a commit is recognised instead of stored twice.
        const auto answers = page.of(*structure, 1, "A0000002");
        EXPECT_EQ(errorClass(wait(repository.uploadMatchedAnswers(answers))), c.outcome) << c.name;
        // The sign of `calls` picks the check: 3 means exactly three calls, -3 means three or
        // more.
        if (c.calls > 0) {
            EXPECT_EQ(proxy.calls, c.calls) << c.name;
        } else {
            EXPECT_GE(proxy.calls, -c.calls) << c.name; // at least
        }
        // Whatever the client heard, a committed page keeps its image.
        const auto row = wait(
            direct->from("ScanPage").select("file_path").eq("save_request_uid", answers.saveRequestUid).maybeSingle());
        ASSERT_EQ(row.has_value(), c.stored) << c.name;
        if (row) {
            const auto path = QString::fromStdString((*row)["file_path"].get<std::string>());
            // An unconfirmed save must not lead the client to delete the image it uploaded, since
            // the committed row still points to it.
            EXPECT_EQ(wait(direct->storage("TemplateFile").download(path)), smallPng()) << c.name;
        }
    }
}

#include "features/scanning/ScanningWiring.h"

#include "shared/plugins/PluginsWiring.h"
#include "shared/tempfiles/TempFilesWiring.h"

#include "ChannelRegistry.h"

#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>

// Reads the real providers from a container in which only the client, the plugin registry and the
// file store are supplied by the test.
TEST(ScanningWiringTest, OneManagerForSessionsAndImportsAndNoStructureOutlivesItsUser)
{
    VESKAR_NEED_SERVER(server);
    const auto client = signedInClient(*server, kAccountA);
    const QString shortUid = publish(client, "satisfaction-draft.json");
    // The container gets a bare pointer to the registry and, further down, a reference to `dir`.
    // Both are declared before it so that they are destroyed after it.
    const auto registry = seed::makePluginRegistry();
    QTemporaryDir dir;
    di::Container container;
    backend::installBackendClient(container, client);
    plugins::installPluginRegistry(container, registry.get());
    container.overrideWith(tempfiles::fileRefRepositoryProvider,
                           [&dir](di::Ref&) { return std::make_shared<fakes::DiskFileRepository>(dir.path()); });

    const auto sessions = container.read(scansProcessingProvider);
    const auto imports = container.read(localFileImportProvider);
    // Comparing the notifiers shows that scanner sessions and file imports report through one
    // shared object.
    EXPECT_EQ(sessions->scansNotifier(), imports->scansNotifier());
    EXPECT_EQ(container.read(templateRepositoryProvider), container.read(templateRepositoryProvider));
    EXPECT_EQ(container.read(omrServiceProvider), container.read(omrServiceProvider));

    // Kept across the change of user on purpose: a second read from the container could hand out a
    // new object and hide a stale cache.
    const auto fetch = container.read(fetchStructureProvider);
    ASSERT_TRUE(wait(fetch->call(shortUid)));
    // The next user of this client must not be served A's structure from the cache.
    wait(client->signOut());
    // B signs in on the same client object, so the cache has to notice the change of user and not
    // a change of client.
    wait(client->signInWithPassword(QString::fromUtf8(kAccountB.email), QString::fromUtf8(kAccountB.password)));
    const auto asB = wait(fetch->call(shortUid));
    ASSERT_FALSE(asB);
    EXPECT_EQ(asB.error()->className(), "TemplateNotFoundError");
}

// Sends payloads straight to the database function, so that the refusals are shown to come from
// the backend and not from checks in the client.
TEST(ScannerRepositoryTest, TheBackendRefusesForeignTemplatesPathsUnitsAndSaveRequests)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const auto b = signedInClient(*server, kAccountB);
    const QString mine = publish(a, "satisfaction-draft.json");
    const auto structure = wait(SupabaseTemplateRepository(a).getByShortUid(mine));
    ASSERT_TRUE(structure);
    Page page;
    // Saved under A only so that its save request uid exists and can be reused by B in the last
    // case.
    const auto saved = page.of(*structure, 1, "A0000002");
    ASSERT_EQ(errorClass(wait(SupabaseTemplateRepository(a).uploadMatchedAnswers(saved))), "Ok");

    const QString theirs = publish(b, "satisfaction-draft.json");
    const auto theirStructure = wait(SupabaseTemplateRepository(b).getByShortUid(theirs));
    ASSERT_TRUE(theirStructure);
    const QString ownPath = QStringLiteral("templates_copies/%1/%2.png")
                                .arg(kAccountB.id, QUuid::createUuid().toString(QUuid::WithoutBraces));
    backend::FileOptions options;
    options.contentType = QStringLiteral("image/png");
    // The image is really in B's own folder, so the unchanged payload is valid and each case
    // differs from it in one field.
    wait(b->storage("TemplateFile").upload(ownPath, smallPng(), options));

    const struct
    {
        const char* name;
        std::function<void(ordered_json&)> change;
    } cases[] = {
        {"A's template", [&](ordered_json& p) { p["p_template_short_uid"] = mine.toStdString(); }},
        {"A's folder",
         [&](ordered_json& p) {
             p["p_file_path"] = QStringLiteral("templates_copies/%1/%2.png")
                                    .arg(kAccountA.id, QUuid::createUuid().toString(QUuid::WithoutBraces))
                                    .toStdString();
         }},
        {"A's unit", [](ordered_json& p) { p["p_jos"] = "A0000002"; }},
        {"A's save request", [&](ordered_json& p) { p["p_save_request_uid"] = saved.saveRequestUid.toStdString(); }},
    };
    for (const auto& c : cases) {
        // A new request for each case keeps an earlier case from affecting a later one through the
        // save request uid.
        auto answers = page.of(*theirStructure, 1, "B0000001");
        ordered_json payload = SupabaseTemplateRepository::savePayload(answers, ownPath);
        c.change(payload);
        // Stays empty when the call succeeds, so a payload that is wrongly accepted fails the
        // comparison below.
        QString code;
        try {
            wait(b->rpc("save_scan_page_with_answers", payload, true));
        } catch (const backend::PostgrestException& error) {
            code = error.code();
        }
        // PostgreSQL's code for insufficient privilege.
        EXPECT_EQ(code, "42501") << c.name;
    }
    // The same payload without a foreign reference is saved: each case above was refused for its own reason.
    auto own = page.of(*theirStructure, 1, "B0000001");
    const auto accepted =
        wait(b->rpc("save_scan_page_with_answers", SupabaseTemplateRepository::savePayload(own, ownPath), true));
    EXPECT_EQ(accepted["file_path"], ownPath.toStdString());
}

#include <libpq-fe.h>

#include <QFile>

namespace {

/// Runs one statement as the database owner (localbase.json's "database"), for rows no user can make.
void asOwner(const char* sql, const QString& parameter)
{
    // The ASSERT macros leave only this function. The calling test carries on, with the failure
    // recorded.
    QFile file(QStringLiteral(VESKAR_LOCALBASE_JSON));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto info = ordered_json::parse(file.readAll().toStdString());
    // PQfinish has to run even when connecting failed, as libpq hands out a connection object in
    // that case too.
    std::unique_ptr<PGconn, void (*)(PGconn*)> connection(PQconnectdb(info.at("database").get<std::string>().c_str()),
                                                          PQfinish);
    ASSERT_EQ(PQstatus(connection.get()), CONNECTION_OK) << PQerrorMessage(connection.get());
    const QByteArray value = parameter.toUtf8();
    // Points into `value`, which must stay alive until the statement has run.
    const char* values[] = {value.constData()};
    // One parameter, passed as text with its type left to the server, which is why the statement
    // casts $1 to uuid.
    PGresult* result = PQexecParams(connection.get(), sql, 1, nullptr, values, nullptr, nullptr, 0);
    // The status of a statement that returns no rows; an UPDATE that matches nothing reports it as
    // well. EXPECT is used so that the result is still cleared on failure.
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection.get());
    PQclear(result);
}

} // namespace

TEST(ScannerRepositoryTest, CopyPagesAreSavedOnceAndInOneUnitAndLegacyMarksCannotBeRestored)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const QString linkedUid = publish(a, "discharge-linked-draft.json");
    auto repository = std::make_shared<SupabaseTemplateRepository>(a);
    const auto linked = wait(repository->getByShortUid(linkedUid));
    ASSERT_TRUE(linked);
    // Prints a batch of one copy, because only a copy known to the database can have pages saved
    // under it.
    const ordered_json batch =
        wait(a->rpc("create_linked_print_batch",
                    ordered_json{{"p_batch_uid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                 {"p_template_short_uid", linkedUid.toStdString()},
                                 {"p_copies_count", 1}}));
    const auto copy = SurveyCopyUid::tryParse(QString::fromStdString(batch["copies"][0]["uid"].get<std::string>()));
    ASSERT_TRUE(copy);

    Page page;
    auto first = page.of(*linked, 1, "A0000002");
    first.copyUid = copy;
    ASSERT_EQ(errorClass(wait(repository->uploadMatchedAnswers(first))), "Ok");

    // The same page of the copy under a new save request; the copy's next page in another unit.
    auto again = page.of(*linked, 1, "A0000002");
    again.copyUid = copy;
    // The new save request uid rules out a replay, so the refusal rests on copy and page number
    // alone.
    const auto duplicate = wait(repository->uploadMatchedAnswers(again));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error()->className(), "DuplicateScanPageError");
    EXPECT_EQ(duplicate.error()->displayMessage(),
              QStringLiteral("Strona 1 tego egzemplarza ankiety została już zapisana"));
    // Page 2 is not yet saved for this copy, so the unit is the only thing wrong: page 1 went to
    // A0000002 and this one names A0000003.
    auto otherUnit = page.of(*linked, 2, "A0000003");
    otherUnit.copyUid = copy;
    const auto conflict = wait(repository->uploadMatchedAnswers(otherUnit));
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error()->className(), "SurveyCopyJosConflictError");
    EXPECT_EQ(conflict.error()->details(), QStringLiteral("copyUid: ") + copy->value());
    // Neither refused page was stored.
    const auto stored = wait(a->from("ScanPage").select("file_path").eq("survey_copy_uid", copy->value()).execute());
    // Only `first` may be there.
    ASSERT_EQ(stored.size(), 1u);

    // A page saved before the engine's values were kept: its marks can be set but not restored.
    asOwner("UPDATE \"AnswerOnScan\" SET omr_original_known = false, omr_is_mark = NULL "
            "WHERE scan_page_uid = (SELECT uid FROM \"ScanPage\" WHERE save_request_uid = $1::uuid)",
            first.saveRequestUid);
    const auto option = std::find_if(first.answers.begin(), first.answers.end(),
                                     [](const MatchedAnswer& m) { return m.isMark.has_value(); });
    ASSERT_NE(option, first.answers.end());
    // With the engine's value gone there is nothing to go back to, so this has to be an error and
    // not a silent success.
    const auto restored = wait(repository->restoreAnswerMark(option->answerUid, first.saveRequestUid));
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error()->className(), "OriginalOmrUnknownError");
    EXPECT_EQ(restored.error()->displayMessage(),
              QStringLiteral("Pierwotny wynik OMR nie jest dostępny dla tego skanu."));
    const auto set = wait(repository->updateAnswerMark(option->answerUid, true, first.saveRequestUid));
    ASSERT_TRUE(set) << set.error()->technicalMessage().toStdString();
    // A manual correction must not turn the mark it replaces into a known engine value.
    EXPECT_FALSE(set->omrOriginalKnown);
    EXPECT_TRUE(set->manuallyCorrected);
}
