/*
 * Runs the scan import from files to stored rows against a local backend server, with templates
 * published for test accounts and pages made from those templates. The first test wires the
 * pipeline steps by hand and kills the OMR worker during a batch, the second compares stored marks
 * with drawn ones, and the third imports a folder of good and broken files through the dependency
 * container. In the first and third, scanUpdated signals collect the final scans by id; the same
 * id is the save_request_uid of a stored row, which ties a card to the database.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/ScanningWiring.h"
#include "features/scanning/application/LocalFileImport.h"
#include "shared/plugins/PluginsWiring.h"
#include "shared/tempfiles/TempFilesWiring.h"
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

#include <veskar/backend/BackendProviders.h>
#include <veskar/backend/QueryBuilder.h>
#include <veskar/di/Container.h>

#include <ovrin/OmrService.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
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

// Publishes the satisfaction draft under the client's account and returns the short uid of the new
// template. Two clients thus get templates of equal content that belong to different accounts.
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
    // Both caches are static and outlive a test, so they are emptied to make this one fetch its
    // structure and reference pages from the server.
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
    // The lambdas hold their shared pointers by value, so each step keeps its service alive for as
    // long as the pipeline holds the steps.
    PipelineSteps steps;
    steps.normalize = [normalize](FileRefPtr file) { return normalize->call(std::move(file)); };
    steps.fetchStructure = [fetchStructure](QString uid) { return fetchStructure->call(std::move(uid)); };
    // The analyser is handed a fetcher along with the page, because which template a page belongs
    // to is not known when the batch starts.
    steps.analyze = [analyzer](PngRef page, StructureFetcher fetch) {
        return analyzer->analyze(std::move(page), std::move(fetch));
    };
    steps.match = [match](DetectionResults d, TemplateStructure s, MatchRequest r) { return match->call(d, s, r); };
    steps.upload = [repository](MatchedAnswers m) { return repository->uploadMatchedAnswers(std::move(m)); };
    FileAnalysisManager manager(std::make_shared<FileAnalysisPipeline>(steps));
    // Holds a scan once its status is final; updates before that are ignored. The connection stays
    // for the whole test, so the second batch reports here too.
    std::map<QString, ScanPtr> finals;
    QObject::connect(&manager, &FileAnalysisManager::scanUpdated, [&](ScanPtr scan) {
        if (isFinal(scan->status()))
            finals[scan->id()] = scan;
    });

    // A clean page is the template's own page; then a JPEG copy and one turned by 90 degrees.
    SupabaseReferencePageRepository theirsAsB(std::make_shared<SupabaseTemplateRepository>(b), *registry);
    const auto clean = wait(references->fetchReferencePage(mine, 1));
    ASSERT_TRUE(clean) << clean.error()->technicalMessage().toStdString();
    // Fetched through the client of b, who owns the template. The batch runs as a, for whom the
    // lookup of that same template has to fail.
    const auto foreign = wait(theirsAsB.fetchReferencePage(theirs, 1));
    ASSERT_TRUE(foreign);
    const QImage page = QImage::fromData(clean->pngBytes, "PNG").convertToFormat(QImage::Format_Grayscale8);
    // The order matters for index 3, the foreign page, which is picked out below. The JPEG is
    // stored as notSpecific, so its file type does not announce the format.
    const QList<FileRefPtr> batch{
        files->write(clean->pngBytes, FileExtensionType::png),
        files->write(encode(page, "JPEG"), FileExtensionType::notSpecific),
        files->write(encode(page.transformed(QTransform().rotate(90)), "PNG"), FileExtensionType::png),
        files->write(foreign->pngBytes, FileExtensionType::png),
    };
    wait(manager.call(batch, "A0000002"));
    ASSERT_EQ(finals.size(), 4u);

    int saved = 0;
    // The map is ordered by scan id and not by batch position, so the foreign page is recognised
    // by its file reference.
    for (const auto& [id, scan] : finals) {
        if (scan->fileRef() == batch[3]) {
            const auto* failure = std::get_if<ScanFailure>(&scan->status());
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->error->className(), "TemplateNotFoundError");
            continue;
        }
        const auto* success = std::get_if<ScanSuccess>(&scan->status());
        // The streamed std::get runs only when the assertion fails; on a success it would throw,
        // as the status then holds no ScanFailure.
        ASSERT_TRUE(success) << std::get<ScanFailure>(scan->status()).error->technicalMessage().toStdString();
        EXPECT_EQ(scan->pageNumber(), 1);
        for (const auto& answer : success->matchedAnswers.answers)
            EXPECT_NE(answer.isMark, std::optional<bool>(true)) << "an empty form has no marks";
        // single() asks for exactly one row, so a page that was stored twice or not at all fails
        // here.
        const ordered_json row = wait(a->from("ScanPage")
                                          .select("template_short_uid,page_index,jos_short_uid,AnswerOnScan(is_mark)")
                                          .eq("save_request_uid", id)
                                          .single()
                                          .execute());
        EXPECT_EQ(row["template_short_uid"], mine.toStdString());
        // Page number 1 on the scan is page index 0 in the table.
        EXPECT_EQ(row["page_index"], 0);
        // Unmarked answers are stored as well: the form is empty, and still there must be one row
        // per matched answer.
        EXPECT_EQ(row["AnswerOnScan"].size(), size_t(success->matchedAnswers.answers.size()));
        ++saved;
    }
    // Four files less the foreign one.
    EXPECT_EQ(saved, 3);

    // The worker dies in the middle of a batch: the pages it held are read again by its successor.
    finals.clear();
    QList<FileRefPtr> again;
    for (int i = 0; i < 4; ++i)
        again.append(files->write(clean->pngBytes, FileExtensionType::png));
    int started = 0;
    bool killed = false;
    const auto killer = QObject::connect(&manager, &FileAnalysisManager::scanUpdated, [&](ScanPtr scan) {
        // The counter passes 2 once, so there is one kill at most. If the worker has no process id
        // at that moment, the chance is gone and `killed` stays false.
        if (std::holds_alternative<ScanLoading>(scan->status()) && ++started == 2 && omr->workerProcessId()) {
            ::kill(static_cast<pid_t>(*omr->workerProcessId()), SIGKILL);
            killed = true;
        }
    });
    wait(manager.call(again, "A0000002"));
    QObject::disconnect(killer);
    // Without a kill the batch would succeed as any other and prove nothing about the recovery.
    EXPECT_TRUE(killed);
    ASSERT_EQ(finals.size(), 4u);
    for (const auto& [id, scan] : finals)
        EXPECT_TRUE(std::holds_alternative<ScanSuccess>(scan->status()))
            << std::get<ScanFailure>(scan->status()).error->technicalMessage().toStdString();
    auto disposing = omr->dispose();
    // Waits until the service has finished disposing, while the objects it was wired to are still
    // alive.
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
    // Takes the request by value and sets the output folder itself, so both sets of scans land in
    // the one folder that is imported below.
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
    // A new batch uid on each run, so the printed copies are not those of an earlier run against
    // the same server.
    copies.batchUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    copies.copies = 2;
    copies.seed = 200;
    fill(copies);
    // Two single-page standard forms, and two linked copies of two pages: 2 + 2 × 2 = 6.
    ASSERT_EQ(drawn.size(), 6u);

    const auto imported = seed::importScanFolder(a, *registry, folder.path(), "A0000002", QDate(2024, 3, 30));
    EXPECT_EQ(imported.saved, 6) << imported.failures.join('\n').toStdString();

    // Every saved page carries exactly the marks drawn on one of the scans.
    std::multiset<QStringList> expected;
    for (const auto& scan : drawn) {
        QStringList uids = scan.markedAnswerUids;
        // Rows come back from the server in no promised order, so both sides are sorted before
        // they are compared.
        uids.sort();
        expected.insert(uids);
    }
    // A multiset, because two forms may carry the same marks, or none: equal lists must then occur
    // equally often on both sides. No row has to be traced to its scan for this.
    std::multiset<QStringList> saved;
    for (const QString& shortUid : {standard, linked.shortUid}) {
        const ordered_json rows =
            wait(a->from("ScanPage")
                     .select("page_index,survey_copy_uid,measurement_at,AnswerOnScan(answer_uid,is_mark)")
                     .eq("template_short_uid", shortUid)
                     .execute());
        for (const auto& row : rows) {
            // The first ten characters are the date, so the check leaves the time of day open.
            EXPECT_EQ(row["measurement_at"].get<std::string>().substr(0, 10), "2024-03-30");
            // A standard page must have no copy uid, and a linked page must have one; the
            // comparison covers both.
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
    // The standard scans carry no copy identity by which a repeat could be told, so their files
    // were removed first. Four linked pages remain, and each must be refused as a duplicate.
    const auto again = seed::importScanFolder(a, *registry, folder.path(), "A0000002", QDate(2024, 3, 30));
    EXPECT_EQ(again.saved, 0);
    ASSERT_EQ(again.failures.size(), 4);
    for (const QString& failure : again.failures)
        EXPECT_TRUE(failure.contains("DuplicateScanPageError")) << failure.toStdString();
}

namespace {

// Keeps the leading share of the bytes, rounded down: 0.55 of 1001 bytes leaves 550. The header at
// the start survives, so the file still looks like its format.
QByteArray cut(QByteArray bytes, double share)
{
    bytes.truncate(qsizetype(bytes.size() * share));
    return bytes;
}

/// The frame header's height and width of a JPEG set to `side` (the data stays that of the real page).
QByteArray claimingSide(QByteArray jpeg, int side)
{
    // Starts behind the two-byte start marker and looks for FF C0 (baseline) or FF C2
    // (progressive). The bound keeps the last byte written, at + 8, inside the array; a file
    // without such a marker is returned unchanged.
    for (qsizetype at = 2; at + 9 < jpeg.size(); ++at) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // After the marker come two bytes of length and one of precision, so height is at 5
            // and width at 7. Both are 16 bits, high byte first: 60000 is written as EA 60, and
            // `side` may not exceed 65535.
            for (const qsizetype field : {at + 5, at + 7}) {
                jpeg[field] = char(side >> 8);
                jpeg[field + 1] = char(side & 0xFF);
            }
            break;
        }
    }
    return jpeg;
}

/// A TIFF whose first directory names a next one: a file of several pages as far as its header goes.
QByteArray withSecondPage(QByteArray tiff)
{
    // Reads the low byte first, so the TIFF must be little-endian.
    const auto u32 = [&](qsizetype at) {
        return quint32(quint8(tiff[at])) | quint32(quint8(tiff[at + 1])) << 8 | quint32(quint8(tiff[at + 2])) << 16
               | quint32(quint8(tiff[at + 3])) << 24;
    };
    // Bytes 4 to 7 of a TIFF hold the offset of its first directory.
    const quint32 directory = u32(4);
    const quint32 entries = quint8(tiff[directory]) | quint8(tiff[directory + 1]) << 8;
    // A directory is a two-byte count, entries of 12 bytes each, then the offset of the next
    // directory. With the directory at 8 and 10 entries, that offset is at 8 + 2 + 120 = 130.
    const qsizetype next = directory + 2 + entries * 12;
    // The link points back to the first directory, so no second image has to be appended; a reader
    // that followed the chain would go round in it.
    for (int i = 0; i < 4; ++i)
        tiff[next + i] = char((directory >> (8 * i)) & 0xFF);
    return tiff;
}

// A one-page PDF whose square page has sides of `side` points and no margins.
QByteArray pdfOfPointSize(double side)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(side, side), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("x"));
    // Ending the painter completes the document in the buffer; the bytes returned before this
    // would be an unfinished PDF.
    painter.end();
    return pdf;
}

} // namespace

// The refused files share one batch with three good ones, so the test also shows that a broken
// file does not stop its neighbours.
TEST(ScanningEndToEndTest, EveryBadFileFailsOnItsOwnCardWithItsReasonAndNothingOfItIsStored)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const QString shortUid = publish(a);
    FetchStructure::clearCache();
    SupabaseReferencePageRepository::clearCaches();
    const auto registry = seed::makePluginRegistry();

    // One filled page made as markgen makes them; every bad file is made from it here.
    QTemporaryDir made;
    seed::FilledScansRequest request;
    request.templateShortUid = shortUid;
    request.seed = 300;
    request.outDir = made.path();
    const auto filled = seed::makeFilledScans(a, request);
    ASSERT_EQ(filled.size(), 1u);
    const QImage page = QImage(filled[0].file).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    // Twice the width and height, so four times the pixels, for the two oversized but readable
    // files.
    const QImage at600 = page.scaled(page.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray png = encode(page, "PNG"), jpeg = encode(page, "JPEG"), tiff = encode(page, "TIFF"),
                     bmp = encode(page, "BMP"), webp = encode(page, "WEBP");
    QByteArray damaged = png;
    // Inverts 64 bytes in the middle. Length and header stay as they were, so the card must report
    // damage and not a file that was cut short.
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(~damaged[i]);
    QByteArray huge = encode(QImage(240, 240, QImage::Format_Grayscale8), "PNG");
    // In a PNG the width and height follow the 8-byte signature and the length and type of the
    // first chunk, at bytes 16 to 23. 30000 is 0x7530, and the claimed 900 megapixels are far over
    // the limit of 120.
    huge.replace(16, 8, QByteArray::fromHex("0000753000007530")); // its header: 30000 x 30000 pixels
    QImage torn = page.copy();
    // The form's first page has its boxes between about a fifth and a half of its height: the tear takes
    // the second question's two boxes and the open answer, the first question's five stay.
    QPainter(&torn).fillRect(0, page.height() * 25 / 100, page.width(), page.height(), Qt::white);

    const QString cutShort =
        QStringLiteral("Plik skanu jest niekompletny (ucięty albo uszkodzony) — zeskanuj lub zapisz stronę ponownie");
    const QString incomplete = QStringLiteral("Strona jest niekompletna");
    // The row number ties a file to its scan further down, so the two-digit prefixes must keep
    // name order and array order the same. The file 08-cut-webp.png holds WebP bytes under a PNG
    // name.
    const struct
    {
        const char* name; // sorted as the folder dialog lists them
        QByteArray bytes;
        QString card; // the start of the card's text; empty for a page that is saved
    } cases[] = {
        {"01-whole.png", png, {}},
        {"02-600dpi-colour.jpg", encode(at600.convertToFormat(QImage::Format_RGB32), "JPEG"), {}},
        {"03-600dpi.tif", encode(at600, "TIFF"), {}},
        {"04-cut.jpg", cut(jpeg, 0.55), cutShort},
        {"05-cut.png", cut(png, 0.55), cutShort},
        {"06-cut.tif", cut(tiff, 0.6), cutShort},
        {"07-cut.bmp", cut(bmp, 0.5), cutShort},
        {"08-cut-webp.png", cut(webp, 0.55), cutShort},
        {"09-empty.png", {}, QStringLiteral("Plik skanu jest pusty")},
        {"10-not-a.pdf", "%PDF? no", QStringLiteral("Pliku PDF nie da się otworzyć")},
        {"11-9999pt.pdf", pdfOfPointSize(9999), QStringLiteral("Strona 1 pliku PDF jest za duża do odczytu")},
        {"12-60000.jpg", claimingSide(jpeg, 60000),
         QStringLiteral("Obraz skanu jest za duży (60000 × 60000 pikseli; najwięcej 120 megapikseli)")},
        {"13-one-pixel.png", encode(QImage(1, 1, QImage::Format_Grayscale8), "PNG"),
         QStringLiteral("Obraz skanu jest za mały (1 × 1 pikseli)")},
        {"14-damaged.png", damaged, QStringLiteral("Plik skanu jest uszkodzony")},
        {"15-two-pages.tif", withSecondPage(tiff), QStringLiteral("Plik TIFF ma kilka stron")},
        {"16-30000.png", huge, QStringLiteral("Obraz skanu jest za duży (30000 × 30000 pikseli")},
        // Cut off below its boxes, the sheet is stretched to the page before it is aligned, which the
        // alignment refuses as no print of this form.
        {"17-top-three-quarters.png", encode(page.copy(0, 0, page.width(), page.height() * 3 / 4), "PNG"),
         QStringLiteral("Skan nie pasuje do szablonu ankiety")},
        {"18-torn-through-the-questions.png", encode(torn, "PNG"), incomplete},
    };
    // A folder apart from `made`, as the picker offers what the folder contains and the source
    // page must not join the batch.
    QTemporaryDir folder;
    for (const auto& c : cases) {
        QFile file(folder.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of each round, which flushes the bytes before the import
        // reads them.
        file.write(c.bytes);
    }
    // An empty array means that WebP could not be encoded; case 08 would then be an empty file and
    // fail with the wrong card.
    ASSERT_FALSE(webp.isEmpty()) << "Qt's WebP plugin";

    QTemporaryDir store;
    auto files = std::make_shared<fakes::DiskFileRepository>(store.path());
    di::Container container;
    backend::installBackendClient(container, a);
    // The container gets a bare pointer, so `registry` must outlive it; it is declared earlier and
    // thus destroyed later.
    plugins::installPluginRegistry(container, registry.get());
    // The picker below writes to this same repository, so the references it returns can be opened
    // by the import. Both overrides come before the first read of localFileImportProvider, which
    // builds on them.
    container.overrideWith(tempfiles::fileRefRepositoryProvider, [files](di::Ref&) { return files; });
    container.overrideWith(scanFilePickerProvider, [files, &folder](di::Ref&) -> std::shared_ptr<ScanFilePicker> {
        return seed::folderScanPicker(files, folder.path());
    });
    const auto import = container.read(localFileImportProvider);
    QStringList order;
    std::map<QString, ScanPtr> finals;
    // Connected before the files are selected, so that no initial status is missed.
    QObject::connect(import->scansNotifier(), &FileAnalysisManager::scanUpdated, [&](ScanPtr scan) {
        // The order in which scans first appear is taken as the file order, which makes order[i]
        // the scan of cases[i].
        if (std::holds_alternative<ScanInitial>(scan->status()))
            order.append(scan->id());
        if (isFinal(scan->status()))
            finals[scan->id()] = scan;
    });
    ASSERT_TRUE(wait(import->selectFiles(true)));
    // Fifteen of the eighteen files are refused, yet the run as a whole must report success: a bad
    // file is a matter of its own card.
    const auto executed = wait(import->execute(QStringLiteral("A0000002"), QDateTime(QDate(2024, 3, 30), QTime())));
    ASSERT_TRUE(executed) << executed.error()->technicalMessage().toStdString();
    // One scan for each file; otherwise the indices of the two lists would not line up.
    ASSERT_EQ(order.size(), qsizetype(std::size(cases)));

    int saved = 0;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Checked first because operator[] would insert an empty entry for a missing id, and the
        // lines below would dereference it.
        ASSERT_TRUE(finals.count(order[i]));
        const ScanPtr scan = finals[order[i]];
        const QString& expected = c.card;
        if (expected.isEmpty()) {
            EXPECT_TRUE(std::holds_alternative<ScanSuccess>(scan->status()))
                << std::get<ScanFailure>(scan->status()).error->technicalMessage().toStdString();
            ++saved;

            continue;
        }
        const auto* failure = std::get_if<ScanFailure>(&scan->status());
        ASSERT_TRUE(failure);
        // Only the start is compared, so a card may go on with further details. The technical
        // message is printed on a mismatch to show which error came instead.
        EXPECT_TRUE(failure->error->displayMessage().startsWith(expected))
            << failure->error->displayMessage().toStdString() << " / "
            << failure->error->technicalMessage().toStdString();
    }
    EXPECT_EQ(saved, 3);
    // Nothing of the refused files reached the backend; the saved pages did.
    int stored = 0;
    // Asks for the refused ids too, so a row left behind by one of them would push the sum above
    // the number saved.
    for (const QString& id : order)
        stored += int(wait(a->from("ScanPage").select("uid").eq("save_request_uid", id).execute()).size());
    EXPECT_EQ(stored, saved);
    // Read from the container, which hands out the service that the import used, so its disposal
    // is awaited before the container goes.
    auto disposing = container.read(omrServiceProvider)->dispose();
    wait(std::move(disposing));
}
