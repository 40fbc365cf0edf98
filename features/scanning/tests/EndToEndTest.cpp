#include "features/scanning/ScannerErrors.h"
#include "features/scanning/application/FileAnalysisPipeline.h"
#include "features/scanning/application/ScanningUseCases.h"
#include "features/scanning/infrastructure/OmrFileAnalyzer.h"
#include "features/scanning/infrastructure/ScanSources.h"
#include "features/scanning/infrastructure/SupabaseReferencePageRepository.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"

#include "fakes/FakeFiles.h"
#include "support/ImageBytes.h"

#include "ChannelRegistry.h"
#include "LocalServer.h"
#include "seed/FilledScans.h"
#include "seed/Seed.h"

#include <veskar/backend/QueryBuilder.h>

#include <ovrin/OmrService.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTransform>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

using namespace veskar;
using namespace veskar::scanning;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;
using tempfiles::FileExtensionType;

namespace {

QString publish(const std::shared_ptr<backend::BackendClient>& client)
{
    const auto content =
        seed::contentOfDraft(seed::readDraftFile(QStringLiteral(SEED_FIXTURES_DIR "/satisfaction-draft.json")));
    return seed::publishTemplate(client, content).shortUid;
}

QByteArray encode(const QImage& image, const char* format)
{
    return imageBytes(image, format, 92);
}

} // namespace

TEST(ScanningEndToEndTest, ImportedPagesAreReadMatchedAndSaved)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const auto b = signedInClient(*server, kAccountB);
    const QString mine = publish(a);
    const QString theirs = publish(b);
    FetchStructure::clearCache();
    SupabaseReferencePageRepository::clearCaches();

    const auto registry = seed::makePluginRegistry();
    QTemporaryDir dir;
    auto files = std::make_shared<fakes::DiskFileRepository>(dir.path());
    auto repository = std::make_shared<SupabaseTemplateRepository>(a);
    auto references = std::make_shared<SupabaseReferencePageRepository>(repository, *registry);
    auto omr = std::make_shared<ovrin::OmrService>();
    auto analyzer = std::make_shared<OmrFileAnalyzer>(references, files, omr);
    auto normalize = std::make_shared<NormalizeScanToPng>(files);
    auto fetchStructure = std::make_shared<FetchStructure>(repository);
    auto match = std::make_shared<MatchAnswers>();
    PipelineSteps steps;
    steps.normalize = [normalize](FileRefPtr file) { return normalize->call(std::move(file)); };
    steps.fetchStructure = [fetchStructure](QString uid) { return fetchStructure->call(std::move(uid)); };
    steps.analyze = [analyzer](PngRef page, StructureFetcher fetch) {
        return analyzer->analyze(std::move(page), std::move(fetch));
    };
    steps.match = [match](DetectionResults d, TemplateStructure s, MatchRequest r) { return match->call(d, s, r); };
    steps.upload = [repository](MatchedAnswers m) { return repository->uploadMatchedAnswers(std::move(m)); };
    FileAnalysisManager manager(std::make_shared<FileAnalysisPipeline>(steps));
    std::map<QString, ScanPtr> finals;
    QObject::connect(&manager, &FileAnalysisManager::scanUpdated, [&](ScanPtr scan) {
        if (isFinal(scan->status()))
            finals[scan->id()] = scan;
    });

    // A clean page is the template's own page; then a JPEG copy and one turned by 90 degrees.
    SupabaseReferencePageRepository theirsAsB(std::make_shared<SupabaseTemplateRepository>(b), *registry);
    const auto clean = wait(references->fetchReferencePage(mine, 1));
    ASSERT_TRUE(clean) << clean.error()->technicalMessage().toStdString();
    const auto foreign = wait(theirsAsB.fetchReferencePage(theirs, 1));
    ASSERT_TRUE(foreign);
    const QImage page = QImage::fromData(clean->pngBytes, "PNG").convertToFormat(QImage::Format_Grayscale8);
    const QList<FileRefPtr> batch{
        files->write(clean->pngBytes, FileExtensionType::png),
        files->write(encode(page, "JPEG"), FileExtensionType::notSpecific),
        files->write(encode(page.transformed(QTransform().rotate(90)), "PNG"), FileExtensionType::png),
        files->write(foreign->pngBytes, FileExtensionType::png),
    };
    wait(manager.call(batch, "A0000002"));
    ASSERT_EQ(finals.size(), 4u);

    int saved = 0;
    for (const auto& [id, scan] : finals) {
        if (scan->fileRef() == batch[3]) {
            const auto* failure = std::get_if<ScanFailure>(&scan->status());
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->error->className(), "TemplateNotFoundError");
            continue;
        }
        const auto* success = std::get_if<ScanSuccess>(&scan->status());
        ASSERT_TRUE(success) << std::get<ScanFailure>(scan->status()).error->technicalMessage().toStdString();
        EXPECT_EQ(scan->pageNumber(), 1);
        for (const auto& answer : success->matchedAnswers.answers)
            EXPECT_NE(answer.isMark, std::optional<bool>(true)) << "an empty form has no marks";
        const ordered_json row = wait(a->from("ScanPage")
                                          .select("template_short_uid,page_index,jos_short_uid,AnswerOnScan(is_mark)")
                                          .eq("save_request_uid", id)
                                          .single()
                                          .execute());
        EXPECT_EQ(row["template_short_uid"], mine.toStdString());
        EXPECT_EQ(row["page_index"], 0);
        EXPECT_EQ(row["AnswerOnScan"].size(), size_t(success->matchedAnswers.answers.size()));
        ++saved;
    }
    EXPECT_EQ(saved, 3);

    // The worker dies in the middle of a batch: the pages it held are read again by its successor.
    finals.clear();
    QList<FileRefPtr> again;
    for (int i = 0; i < 4; ++i)
        again.append(files->write(clean->pngBytes, FileExtensionType::png));
    int started = 0;
    bool killed = false;
    const auto killer = QObject::connect(&manager, &FileAnalysisManager::scanUpdated, [&](ScanPtr scan) {
        if (std::holds_alternative<ScanLoading>(scan->status()) && ++started == 2 && omr->workerProcessId()) {
            ::kill(static_cast<pid_t>(*omr->workerProcessId()), SIGKILL);
            killed = true;
        }
    });
    wait(manager.call(again, "A0000002"));
    QObject::disconnect(killer);
    EXPECT_TRUE(killed);
    ASSERT_EQ(finals.size(), 4u);
    for (const auto& [id, scan] : finals)
        EXPECT_TRUE(std::holds_alternative<ScanSuccess>(scan->status()))
            << std::get<ScanFailure>(scan->status()).error->technicalMessage().toStdString();
    auto disposing = omr->dispose();
    wait(std::move(disposing));
}

TEST(ScanningEndToEndTest, FilledPagesOfPrintedCopiesAreSavedWithTheMarksDrawn)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const QString standard = publish(a);
    const auto linked = seed::publishTemplate(
        a, seed::contentOfDraft(seed::readDraftFile(QStringLiteral(SEED_FIXTURES_DIR "/discharge-linked-draft.json"))));
    const auto registry = seed::makePluginRegistry();

    // Clean and degraded copies of the standard form, and both pages of two printed linked copies.
    QTemporaryDir folder;
    std::vector<seed::FilledScan> drawn;
    const auto fill = [&](seed::FilledScansRequest request) {
        request.outDir = folder.path();
        const auto made = seed::makeFilledScans(a, request);
        drawn.insert(drawn.end(), made.begin(), made.end());
    };
    seed::FilledScansRequest clean;
    clean.templateShortUid = standard;
    clean.forms = 2;
    clean.seed = 100;
    fill(clean);
    seed::FilledScansRequest copies;
    copies.templateShortUid = linked.shortUid;
    copies.batchUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    copies.copies = 2;
    copies.seed = 200;
    fill(copies);
    ASSERT_EQ(drawn.size(), 6u);

    const auto imported = seed::importScanFolder(a, *registry, folder.path(), "A0000002", QDate(2024, 3, 30));
    EXPECT_EQ(imported.saved, 6) << imported.failures.join('\n').toStdString();

    // Every saved page carries exactly the marks drawn on one of the scans.
    std::multiset<QStringList> expected;
    for (const auto& scan : drawn) {
        QStringList uids = scan.markedAnswerUids;
        uids.sort();
        expected.insert(uids);
    }
    std::multiset<QStringList> saved;
    for (const QString& shortUid : {standard, linked.shortUid}) {
        const ordered_json rows =
            wait(a->from("ScanPage")
                     .select("page_index,survey_copy_uid,measurement_at,AnswerOnScan(answer_uid,is_mark)")
                     .eq("template_short_uid", shortUid)
                     .execute());
        for (const auto& row : rows) {
            EXPECT_EQ(row["measurement_at"].get<std::string>().substr(0, 10), "2024-03-30");
            EXPECT_EQ(row["survey_copy_uid"].is_null(), shortUid == standard);
            QStringList uids;
            for (const auto& answer : row["AnswerOnScan"])
                if (answer["is_mark"] == true)
                    uids.append(QString::fromStdString(answer["answer_uid"].get<std::string>()));
            uids.sort();
            saved.insert(uids);
        }
    }
    EXPECT_EQ(saved, expected);
    // A copy's page is saved once only.
    for (const auto& scan : drawn)
        if (scan.copyUid.isEmpty())
            QFile::remove(scan.file);
    const auto again = seed::importScanFolder(a, *registry, folder.path(), "A0000002", QDate(2024, 3, 30));
    EXPECT_EQ(again.saved, 0);
    ASSERT_EQ(again.failures.size(), 4);
    for (const QString& failure : again.failures)
        EXPECT_TRUE(failure.contains("DuplicateScanPageError")) << failure.toStdString();
}
