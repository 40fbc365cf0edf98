#include "features/scanning/ScannerErrors.h"
#include "features/scanning/application/FileAnalysisPipeline.h"
#include "features/scanning/application/ScanningUseCases.h"
#include "features/scanning/infrastructure/OmrFileAnalyzer.h"
#include "features/scanning/infrastructure/ScanSources.h"
#include "features/scanning/infrastructure/SupabaseReferencePageRepository.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"

#include "fakes/FakeFiles.h"

#include "ChannelRegistry.h"
#include "LocalServer.h"
#include "seed/Seed.h"

#include <veskar/backend/QueryBuilder.h>

#include <ovrin/OmrService.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <csignal>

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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 92);
    return bytes;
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
