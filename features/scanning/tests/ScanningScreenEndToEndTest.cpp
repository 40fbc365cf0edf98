/*
 * Drives the real scanning page against a running server: one account publishes a survey template,
 * imports that template's first page as a scan, corrects one box in the viewer and takes the
 * correction back. The file picker, file storage and notices are replaced through the container,
 * while scanning, saving and reading back go through the backend client. Steps depend on each
 * other, so a later check means something only if the session before it ended in success. After
 * each change the test checks both the box on screen and the row stored on the server.
 */
#include "features/scanning/infrastructure/SupabaseReferencePageRepository.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"
#include "features/scanning/presentation/ScanConfigView.h"
#include "features/scanning/presentation/ScanListView.h"
#include "features/scanning/presentation/ScanningPage.h"
#include "features/scanning/presentation/ZoomedScanViewer.h"
#include "shared/plugins/PluginsWiring.h"
#include "shared/tempfiles/TempFilesWiring.h"

#include "support/UiHarness.h"

#include "ChannelRegistry.h"
#include "LocalServer.h"
#include "seed/Seed.h"

#include <veskar/backend/BackendProviders.h>
#include <veskar/backend/QueryBuilder.h>

#include <QDir>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using namespace veskar::scanning::testing;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

namespace {

// Runs the event loop until `done` holds, so queued work and replies can arrive meanwhile.
// ASSERT_TRUE returns from this helper alone: after a timeout the failure is recorded, but the
// calling test carries on with its next line.
void settle(const std::function<bool()>& done, int ms = 5000)
{
    ASSERT_TRUE(QTest::qWaitFor(done, ms));
}

/// The stored row of one answer of the page saved under `saveRequestUid`.
ordered_json storedAnswer(const std::shared_ptr<backend::BackendClient>& client, const QString& saveRequestUid,
                          const QString& answerUid)
{
    // The answers are embedded in the page's row, so one request brings the page together with the
    // list searched below.
    const ordered_json page = wait(client->from("ScanPage")
                                       .select("AnswerOnScan(answer_uid,is_mark,omr_is_mark,manually_corrected)")
                                       .eq("save_request_uid", saveRequestUid)
                                       .single()
                                       .execute());
    for (const auto& row : page["AnswerOnScan"]) {
        if (row["answer_uid"] == answerUid.toStdString())
            return row;
    }
    // An unknown uid gives a null JSON value. Reading a field of it yields null, which equals
    // neither true nor false, so the caller's EXPECT fails instead of passing by chance.
    return {};
}

/// Keeps a frame of the page under the build's screenshots folder and checks that it is not blank.
void keepFrame(QWidget* page, const char* name)
{
    // Lets pending layout and paint events run first, so that the picture shows the state just
    // reached.
    QCoreApplication::processEvents();
    const QImage frame = page->grab().toImage();
    QSet<QRgb> colours;
    // Looks at every seventh pixel in both directions, which is enough to tell a drawn page from
    // an empty one: a 1280 by 800 frame gives 183 * 115 = 21045 samples.
    for (int y = 0; y < frame.height(); y += 7) {
        for (int x = 0; x < frame.width(); x += 7)
            colours.insert(frame.pixel(x, y));
    }
    // EXPECT rather than ASSERT, so a frame judged blank is still written to disk and can be
    // looked at.
    EXPECT_GT(colours.size(), 8) << name << " looks blank";
    QDir().mkpath(QStringLiteral(VESKAR_SCREENSHOT_DIR));
    frame.save(QStringLiteral(VESKAR_SCREENSHOT_DIR "/%1.png").arg(QString::fromLatin1(name)));
}

} // namespace

// Account A in developer mode imports a page, opens it in the viewer, marks an empty box and restores it.
TEST(ScanningScreenEndToEndTest, ImportedPageIsCorrectedAndRestoredInTheViewer)
{
    VESKAR_NEED_SERVER(server);
    setScanningAnimationsEnabled(false);
    const auto a = signedInClient(*server, kAccountA);
    const auto content =
        seed::contentOfDraft(seed::readDraftFile(QStringLiteral(SEED_FIXTURES_DIR "/satisfaction-draft.json")));
    const QString shortUid = seed::publishTemplate(a, content).shortUid;
    // Both caches are static and so outlive a single test. They are emptied after publishing, so
    // the reads below cannot be answered from what an earlier test left behind.
    FetchStructure::clearCache();
    SupabaseReferencePageRepository::clearCaches();
    const auto registry = seed::makePluginRegistry();

    // The page to import: the template's own first page, as a filled-in form with nothing marked.
    QTemporaryDir dir;
    auto files = std::make_shared<fakes::DiskFileRepository>(dir.path());
    SupabaseReferencePageRepository references(std::make_shared<SupabaseTemplateRepository>(a), *registry);
    const auto reference = wait(references.fetchReferencePage(shortUid, 1));
    ASSERT_TRUE(reference) << reference.error()->technicalMessage().toStdString();
    auto picker = std::make_shared<FakePicker>();
    picker->files = QList<FileRefPtr>{files->write(reference->pngBytes, tempfiles::FileExtensionType::png)};
    auto notices = std::make_shared<notices::AppNotices>();

    auto container = std::make_unique<di::Container>();
    backend::installBackendClient(*container, a);
    // The container gets a plain pointer, so `registry` has to outlive it. That holds because the
    // container is reset at the end of the test, before the locals go.
    plugins::installPluginRegistry(*container, registry.get());
    container->overrideWith(tempfiles::fileRefRepositoryProvider,
                            [files](di::Ref&) -> std::shared_ptr<tempfiles::FileRefRepository> { return files; });
    container->overrideWith(scanFilePickerProvider, [picker](di::Ref&) { return picker; });
    container->overrideWith(notices::appNoticesProvider, [notices](di::Ref&) { return notices; });
    // The import controls are shown in developer mode only.
    container->read(devModeProvider)->unlock();

    auto page = std::make_unique<ScanningPage>(*container, QStringLiteral("Veskar"));
    page->resize(1280, 800);
    page->show();
    ScanningUiNotifier& holder = page->notifier();
    ScanConfigView* config = page->configView();
    // An import needs a unit and a date but no scanner, so these two choices are enough to enable
    // the button.
    holder.selectJos(JosItem::all());
    QTest::mouseClick(config->todayButton(), Qt::LeftButton);
    ASSERT_TRUE(config->importFilesButton()->isEnabled());
    keepFrame(page.get(), "scanning-configuration");
    QTest::mouseClick(config->importFilesButton(), Qt::LeftButton);
    // `isScanning` alone could be false before the session has begun, so the end time is required
    // as well. The limit is three minutes.
    settle([&] { return !holder.state().isScanning && holder.state().sessionEndedAt.has_value(); }, 180000);
    ASSERT_EQ(holder.state().scans.size(), 1);
    const ScanPtr scan = holder.state().scans[0];
    // The streamed message is evaluated only when the assertion fails, so std::get<ScanFailure> is
    // not reached for a successful scan.
    ASSERT_TRUE(std::holds_alternative<ScanSuccess>(scan->status()))
        << std::get<ScanFailure>(scan->status()).error->technicalMessage().toStdString()
        << holder.state().prominentErrors.join(QLatin1Char('\n')).toStdString();

    keepFrame(page.get(), "scanning-session-finished");
    holder.showScanList(ScanCategory::successes);
    ScanListView* list = page->listView();
    ASSERT_NE(list, nullptr);
    // Cards exist only around the visible part of the list, so the row is scrolled into view
    // before its card is asked for.
    list->ensureVisible(0);
    keepFrame(page.get(), "scanning-list");
    QTest::mouseClick(list->card(scan->id())->reviewButton(), Qt::LeftButton);
    ZoomedScanViewer* viewer = page->viewer();
    ASSERT_NE(viewer, nullptr);
    settle([&] { return !viewer->image()->boxes().isEmpty(); }, 20000);

    AnswerBoxItem* empty = nullptr;
    for (AnswerBoxItem* box : viewer->image()->boxes()) {
        // Compares with an optional holding false: a box whose reading is undecided holds no
        // value, is unequal to it and is skipped.
        if (box->answer().type == AnswerOnScanType::option && box->answer().isMark == std::optional<bool>(false)) {
            empty = box;
            break;
        }
    }
    ASSERT_NE(empty, nullptr) << "an unfilled page has empty option boxes";
    keepFrame(page.get(), "scanning-viewer");
    // Keeps the uid and not the item, because the boxes may be rebuilt when the scan changes.
    // Later checks look the box up again.
    const QString answerUid = empty->answer().answerUid;
    EXPECT_EQ(empty->colour(), colors::red);
    QTest::mouseClick(viewer->image()->viewport(), Qt::LeftButton, {},
                      viewer->image()->mapFromScene(empty->rect().center()));
    settle(
        [&] {
            const AnswerBoxItem* box = viewer->image()->box(answerUid);
            // Waits for the save to end and for the new colour, since either one alone could be
            // true while the other is still pending.
            return holder.state().savingAnswerScans.isEmpty() && box && box->colour() == colors::green;
        },
        20000);
    EXPECT_TRUE(notices->state().isEmpty());
    EXPECT_EQ(viewer->image()->box(answerUid)->borderWidth(), 2);
    // Read back from the server, which shows that the correction was stored and not merely drawn.
    // The scan's id serves as the page's save request uid.
    ordered_json row = storedAnswer(a, scan->id(), answerUid);
    EXPECT_EQ(row["is_mark"], true);
    EXPECT_EQ(row["manually_corrected"], true);

    // The restore menu puts the engine's reading back.
    emit viewer->image()->restoreMenuRequested(answerUid, viewer->mapToGlobal(QPoint(20, 20)), false);
    ASSERT_NE(viewer->restoreMenu(), nullptr);
    viewer->restoreMenu()->actions().first()->trigger();
    settle(
        [&] {
            const AnswerBoxItem* box = viewer->image()->box(answerUid);
            return holder.state().savingAnswerScans.isEmpty() && box && box->colour() == colors::red;
        },
        20000);
    row = storedAnswer(a, scan->id(), answerUid);
    EXPECT_EQ(row["is_mark"], false);
    EXPECT_EQ(row["manually_corrected"], false);

    // The page was built on a reference to the container and so goes first. Objects handed to
    // deleteLater are then destroyed here and not during a later test.
    page.reset();
    container.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
