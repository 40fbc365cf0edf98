/*
 * Drives the export dialog through its child widgets and a few direct calls, with the server and
 * the file saving replaced by fakes. A fixture wires the fakes into a notifier, opens the dialog
 * and waits until the notifier leaves its loading phase; after that the tests change layout,
 * format or dates and read labels, buttons and phases back. The fakes are shared with the
 * notifier, so a test can change a reply or let a waiting call go while the dialog is open.
 * Widgets are found by object name, and the expected Polish texts are compared word for word. One
 * test covers capturing a widget as PNG without the dialog.
 */
#include "features/exports/presentation/ExportEntryPoints.h"
#include "features/exports/presentation/ResponseExportDialog.h"
#include "features/exports/tests/ExportTestSupport.h"

#include "shared/notices/application/AppNotices.h"
#include "shared/theme/AppTheme.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <QScreen>

#include <gtest/gtest.h>

namespace veskar::exports {
namespace {

using namespace testing;

// Answers from plain fields that a test may change at any moment, even during a call. The fields
// are read when the call gets to them, so clearing the failure before a retry is enough to make
// that retry succeed.
class FakeRepository : public ResponseExportRepository
{
public:
    ResponseExportSource source;
    QList<ExportMark> marks;
    // One entry per manifest request, added before any waiting or failing, so its size shows
    // whether the dialog went back to the repository.
    QList<ResponseExportKey> asked;
    AppErrorPtr failure;
    bool hold = false; ///< keeps the manifest call waiting

    QCoro::Task<Result<ResponseExportSource>> fetchManifest(QString templateUid, std::optional<QDate> start,
                                                            std::optional<QDate> endExclusive) override
    {
        asked << ResponseExportKey{templateUid, start, endExclusive};
        // Polled, not signalled: clearing the flag lets the call continue within about 5 ms. The
        // failure is looked at afterwards, so the outcome can still be changed while the call
        // waits.
        while (hold)
            co_await async::sleep(std::chrono::milliseconds(5));
        if (failure)
            co_return Err(failure);
        // Pages are dropped from a copy, so a later request for the whole period still finds those
        // in the source.
        ResponseExportSource copy = source;
        if (start) // a period picks nothing in this fake
            copy.pages.clear();
        co_return copy;
    }
    // Both arguments are ignored: the marks come back as set, whatever pages were asked for, so a
    // test has to keep them in line with its source.
    QCoro::Task<Result<QList<ExportMark>>> fetchMarks(QString, QStringList) override
    {
        QList<ExportMark> copy = marks;
        co_return copy;
    }
};

// Keeps a save unfinished until a test sets the release flag, which makes the state during saving
// observable. Calls are counted before the wait, so the count is right while the save still hangs.
class FakeOperations : public ResponseExportOperations
{
public:
    int saves = 0;
    bool release = false;
    // Left empty it stands for a file dialog the user cancelled: the save succeeds but names no
    // file.
    std::optional<QString> path;

    QCoro::Task<Result<std::optional<QString>>> save(ResponseExportDocument, ResponseExportFormat,
                                                     ResponseExportScope) override
    {
        ++saves;
        while (!release)
            co_await async::sleep(std::chrono::milliseconds(5));
        std::optional<QString> copy = path;
        co_return copy;
    }
};

// The smallest source that triggers both dialog hints. Page p1 has a copy and p2 has none, so one
// page counts as unlinked; answer a1 has the value 1 and a2 has no value, so one variant counts as
// unassigned. Changing either changes the numbers expected in the first test.
ResponseExportSource linked()
{
    ResponseExportSource source;
    source.templateUid = QStringLiteral("tpl");
    source.shortUid = QStringLiteral("B1");
    source.title = QStringLiteral("Ankieta wypisowa");
    source.surveyType = SurveyType::linkedPages;
    source.pageCount = 1;
    source.questions = {closedQuestion(QStringLiteral("q1"), 0, 0,
                                       {answer(QStringLiteral("a1"), 1, QStringLiteral("Tak"), 1),
                                        answer(QStringLiteral("a2"), 2, QStringLiteral("Nie"))})};
    source.pages = {page(QStringLiteral("p1"), 0, QStringLiteral("c1")), page(QStringLiteral("p2"), 0)};
    return source;
}

// The picked range is what the replaced date picker returns, and the offered one is what the
// dialog passed to it as the starting range.
struct Fixture
{
    std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
    std::shared_ptr<FakeOperations> operations = std::make_shared<FakeOperations>();
    std::shared_ptr<notices::AppNotices> notices = std::make_shared<notices::AppNotices>();
    std::optional<DateRange> picked;
    std::optional<DateRange> offered;

    // The source and marks have to be set before this call, because the first preparation runs
    // inside it. The picker callback keeps a pointer to this fixture, so the fixture must outlive
    // the dialog; declaring it first in a test ensures that.
    std::unique_ptr<ResponseExportDialog> open(ExportPeriod period = ExportPeriod::whole())
    {
        auto notifier = std::make_shared<ResponseExportNotifier>(std::make_shared<PrepareResponseExport>(repository),
                                                                 operations, notices);
        ResponseExportDialogServices services;
        services.pickRange = [this](QWidget*, std::optional<DateRange> initial, QDate, QDate) {
            offered = initial;
            return picked;
        };
        auto dialog = std::make_unique<ResponseExportDialog>(notifier, QStringLiteral("tpl"), period, services);
        settle(*dialog);
        return dialog;
    }

    // Returns on data or error alike, and also after ten seconds without either, so callers check
    // the phase or its effects themselves. It is no help for a retry after an error, where the
    // phase never turns to loading.
    static void settle(ResponseExportDialog& dialog)
    {
        // The build runs on a worker: a loaded machine can take seconds.
        (void)QTest::qWaitFor([&] { return dialog.notifier().phase() != ResponseExportNotifier::Phase::loading; },
                              10000);
    }
};

// Gives null when no descendant has both this type and this name. The object names are therefore a
// contract between the dialog and these tests, since results are mostly used without a null check.
template<typename T>
T* child(QWidget& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

TEST(ResponseExportDialogTest, LinkedTemplateDefaultsToOneColumnPerQuestion)
{
    Fixture f;
    f.repository->source = linked();
    f.repository->marks = {mark(QStringLiteral("p1"), QStringLiteral("a1"), true),
                           mark(QStringLiteral("p1"), QStringLiteral("a2"), false)};
    auto dialog = f.open();
    ASSERT_EQ(dialog->notifier().phase(), ResponseExportNotifier::Phase::data);
    // 1120 x 780 where the screen has room (the test screen is 800 pixels wide): never larger than the
    // screen, so the save buttons at the bottom stay within reach.
    const QSize room = dialog->screen()->availableGeometry().size();
    EXPECT_EQ(dialog->size(), QSize(std::min(1120, room.width()), std::min(780, room.height())));
    auto* layout = child<QComboBox>(*dialog, "exportLayout");
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->currentText(), QStringLiteral("Jedna kolumna na pytanie (B)"));
    // Visibility is asked relative to the dialog because the dialog is not shown yet; isVisible()
    // would be false for each of its children.
    EXPECT_TRUE(child<QPushButton>(*dialog, "exportDictionary")->isVisibleTo(dialog.get()));
    EXPECT_EQ(child<QLabel>(*dialog, "exportHint")->text(),
              QStringLiteral("Pominięte niepowiązane strony B: 1. Są dostępne w szczegółowym eksporcie. Warianty bez "
                             "przypisanej wartości: 1. Ich wybór daje puste pole — sprawdź objaśnienia."));
    // One row because p2 is left out of the one-column layout, which needs linked pages. The full
    // data layout below counts 2 result rows, as it keeps p2.
    EXPECT_EQ(child<QLabel>(*dialog, "exportSummary")->text(), QStringLiteral("Plik .csv · Wiersze: 1 · Kolumny: 2"));
    auto* preview = child<QTableView>(*dialog, "exportPreview");
    EXPECT_EQ(preview->model()->rowCount(), 1);
    EXPECT_EQ(preview->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    dialog->show();
    QTest::qWait(20);
    // The header row is painted in the theme's container colour, the cells on the plain surface.
    const QImage header = preview->horizontalHeader()->grab().toImage();
    EXPECT_EQ(header.pixelColor(3, 3), theme::StudioAppTheme::colors().surfaceContainer);
    // Guards the check above: if both colours were the same, a header painted like the cells would
    // pass too.
    EXPECT_NE(theme::StudioAppTheme::colors().surfaceContainer, preview->palette().color(QPalette::Base));
    dialog->hide();

    dialog->chooseFormat(ResponseExportFormat::xlsx);
    // The workbook carries the dictionary as its own sheet, so the separate dictionary button goes
    // away.
    EXPECT_FALSE(child<QPushButton>(*dialog, "exportDictionary")->isVisibleTo(dialog.get()));
    EXPECT_EQ(child<QLabel>(*dialog, "exportSummaryHint")->text(),
              QStringLiteral("Arkusze: Ankiety i Zmienne (słownik). Zapis obejmie wszystkie wiersze."));
    dialog->chooseLayout(ResponseExportScope::fullData);
    EXPECT_EQ(
        child<QLabel>(*dialog, "exportDescription")->text(),
        QStringLiteral("Cztery tabele: wyniki, słownik kolumn, strony i opis formatu. Excel z czterema arkuszami."));
    EXPECT_EQ(child<QPushButton>(*dialog, "exportSave")->text(), QStringLiteral("Zapisz plik .xlsx"));
    // The layout stays on full data when the format changes, and four tables do not fit one .csv,
    // so the file becomes a .zip.
    dialog->chooseFormat(ResponseExportFormat::csv);
    EXPECT_EQ(child<QLabel>(*dialog, "exportSummary")->text(),
              QStringLiteral("Plik .zip · 4 tabele · Wiersze wyników: 2"));
}

TEST(ResponseExportDialogTest, StandardTemplateAndAnEmptyPeriod)
{
    Fixture f;
    f.repository->source = linked();
    f.repository->source.surveyType = SurveyType::standard;
    // A single page without a copy. A standard template still has to be exportable with it, as the
    // enabled save button shows, because no linking is involved.
    f.repository->source.pages = {page(QStringLiteral("p2"), 0)};
    auto dialog = f.open();
    auto* layout = child<QComboBox>(*dialog, "exportLayout");
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->currentText(), QStringLiteral("Szczegółowe odpowiedzi A/B"));
    EXPECT_FALSE(child<QPushButton>(*dialog, "exportDictionary")->isVisibleTo(dialog.get()));
    EXPECT_FALSE(child<QPushButton>(*dialog, "exportWholePeriod")->isVisibleTo(dialog.get()));
    EXPECT_TRUE(child<QPushButton>(*dialog, "exportSave")->isEnabled());

    f.picked = DateRange{QDate(2026, 1, 1), QDate(2026, 3, 31)};
    dialog->changeDates();
    EXPECT_FALSE(f.offered); // the whole period opens without a range
    // Read before the new data has settled: the label follows the chosen days, not the reply.
    EXPECT_EQ(child<QLabel>(*dialog, "exportPeriod")->text(), QStringLiteral("01.01.2026 – 31.03.2026"));
    EXPECT_TRUE(child<QPushButton>(*dialog, "exportWholePeriod")->isVisibleTo(dialog.get()));
    Fixture::settle(*dialog);
    // The picker's last day is inclusive while the request's end is exclusive, so 31 March becomes
    // 1 April.
    EXPECT_EQ(f.repository->asked.last(),
              (ResponseExportKey{QStringLiteral("tpl"), QDate(2026, 1, 1), QDate(2026, 4, 1)}));
    EXPECT_EQ(toString(f.repository->asked.last()),
              QStringLiteral("responseExportProvider(templateUid: tpl, start: 2026-01-01, endExclusive: 2026-04-01)"));
    EXPECT_EQ(toString(f.repository->asked.first()),
              QStringLiteral("responseExportProvider(templateUid: tpl, start: null, endExclusive: null)"));
    EXPECT_EQ(child<QLabel>(*dialog, "exportPreviewEmpty")->text(),
              QStringLiteral("Brak skanów w wybranym zakresie. Zmień daty lub wybierz cały okres."));
    EXPECT_FALSE(child<QPushButton>(*dialog, "exportSave")->isEnabled());

    // The same days again keep the prepared document.
    const auto asked = f.repository->asked.size();
    dialog->changeDates();
    // The second time the picker starts from the range chosen before. Picking it again gives an
    // equal period, so the number of requests must not grow.
    EXPECT_EQ(f.offered, f.picked);
    EXPECT_EQ(f.repository->asked.size(), asked);
}

TEST(ResponseExportDialogTest, OneSaveAtATimeAndNoClosingWhileSaving)
{
    Fixture f;
    f.repository->source = linked();
    auto dialog = f.open();
    QSignalSpy notices(f.notices.get(), &notices::AppNotices::changed);
    auto* save = child<QPushButton>(*dialog, "exportSave");
    dialog->show();
    // The fake holds the first save open, so the second click arrives while it is still running
    // and must be dropped.
    save->click();
    save->click();
    EXPECT_EQ(f.operations->saves, 1);
    EXPECT_EQ(save->text(), QStringLiteral("Zapisywanie…"));
    EXPECT_FALSE(child<QToolButton>(*dialog, "exportClose")->isEnabled());
    // Escape in a QDialog ends up in reject() as well, so disabling the close button would not be
    // enough to keep the dialog open.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    f.operations->release = true; // cancelled in the file dialog: no notice
    (void)QTest::qWaitFor([&] { return !dialog->notifier().state()->isSaving; }, 10000);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(notices.count(), 0);
    // The same call that was refused during the save now closes the dialog, so the block has to
    // end with the save.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

TEST(ResponseExportDialogTest, FailedPreparationShowsTheErrorAndRetries)
{
    Fixture f;
    f.repository->source = linked();
    f.repository->failure = std::make_shared<UnexpectedError>(QStringLiteral("boom"));
    auto dialog = f.open();
    ASSERT_EQ(dialog->notifier().phase(), ResponseExportNotifier::Phase::error);
    EXPECT_EQ(child<QLabel>(*dialog, "exportError")->text(), QStringLiteral("Coś poszło nie tak"));
    f.repository->failure.reset();
    // Set before the click, so the retry is certainly still in flight when the phase is read 30 ms
    // later.
    f.repository->hold = true;
    child<QPushButton>(*dialog, "exportRetry")->click();
    QTest::qWait(30);
    EXPECT_EQ(dialog->notifier().phase(), ResponseExportNotifier::Phase::error); // stays until the retry ends
    f.repository->hold = false;
    (void)QTest::qWaitFor([&] { return dialog->notifier().phase() == ResponseExportNotifier::Phase::data; }, 10000);
    EXPECT_EQ(dialog->notifier().phase(), ResponseExportNotifier::Phase::data);
}

// Paints a 10 x 10 blue corner on white, so the scale of a capture can be read from single pixels.
class Painted : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(QRect(0, 0, 10, 10), QColor(0x25, 0x63, 0xEB));
    }
};

TEST(ResponseExportDialogTest, CaptureRendersTwiceTheSizeAndNothingWhenHidden)
{
    auto view = std::make_unique<Painted>();
    view->resize(120, 80);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const auto png = async::blockingWait(captureWidgetPng(view.get())());
    ASSERT_TRUE(png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    EXPECT_EQ(image.size(), QSize(240, 160));
    // At twice the size the blue corner covers pixels 0 to 19. Pixel 15 lies inside it only when
    // the content is scaled too, not just the canvas; pixel 30 is beyond it.
    EXPECT_EQ(image.pixelColor(15, 15), QColor(0x25, 0x63, 0xEB));
    EXPECT_EQ(image.pixelColor(30, 30), QColor(Qt::white));
    view->hide();
    EXPECT_FALSE(async::blockingWait(captureWidgetPng(view.get())()));

    // A chart closed during the capture delay gives nothing.
    view->show();
    // The capture is started while the view is alive, and deleteLater() removes the view once
    // events are processed during the wait. Ownership leaves the unique_ptr first, otherwise the
    // widget would be deleted twice.
    auto pending = captureWidgetPng(view.get())();
    view.release()->deleteLater();
    EXPECT_FALSE(async::blockingWait(std::move(pending)));
}

TEST(ResponseExportDialogTest, FullHeadersAVisibleSaveIconAndSelectableExplanationsMadeOnDemand)
{
    Fixture f;
    f.repository->source = linked();
    f.repository->marks = {mark(QStringLiteral("p1"), QStringLiteral("a1"), true)};
    // The application's look, as users see it (and as the screenshot shows it).
    theme::registerInterfaceFonts();
    theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    auto dialog = f.open();
    dialog->chooseLayout(ResponseExportScope::fullData);
    dialog->show();
    QTest::qWait(20);

    // Every column as wide as its name (up to a limit), left-aligned and elided at the end only.
    auto* preview = child<QTableView>(*dialog, "exportPreview");
    QHeaderView* header = preview->horizontalHeader();
    EXPECT_EQ(header->textElideMode(), Qt::ElideRight);
    EXPECT_TRUE(header->defaultAlignment() & Qt::AlignLeft);
    const QFontMetrics metrics(header->font());
    for (int column = 0; column < preview->model()->columnCount(); ++column) {
        const QString name = preview->model()->headerData(column, Qt::Horizontal).toString();
        // A name 100 pixels wide needs a column of at least 116, the extra 16 being room around
        // the text. A name of 400 pixels is only held to the limit of 320 and may be elided.
        EXPECT_GE(header->sectionSize(column), std::min(320, metrics.horizontalAdvance(name) + 16))
            << name.toStdString();
    }

    // The save button is filled, so its white icon shows on it.
    auto* save = child<QPushButton>(*dialog, "exportSave");
    EXPECT_FALSE(save->icon().isNull());
    EXPECT_EQ(save->property("variant").toString(), QStringLiteral("filled"));
    // Saving an image does not create missing folders.
    QDir().mkpath(QStringLiteral(VESKAR_SCREENSHOT_DIR));
    dialog->grab().save(QStringLiteral(VESKAR_SCREENSHOT_DIR "/export-dialog.png")); // for people, not asserted

    // The explanations: the introduction, then per column its name and explanation, both selectable,
    // made only once the tab is shown.
    auto* explanations = child<ColumnExplanationList>(*dialog, "exportExplanations");
    ASSERT_NE(explanations, nullptr);
    EXPECT_EQ(explanations->builtCount(), 0) << "nothing is made before the tab is shown";
    auto* tabs = dialog->findChild<QTabWidget*>();
    tabs->setCurrentWidget(explanations);
    QTest::qWait(20);
    ASSERT_GT(explanations->entryCount(), 0);
    // Showing the tab makes one batch at most. With fewer entries than a batch, all of them are
    // made.
    EXPECT_EQ(explanations->builtCount(), std::min(explanations->entryCount(), ColumnExplanationList::kBatch));
    auto* intro = explanations->findChild<QLabel*>(QStringLiteral("exportExplanationIntro"));
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->text().startsWith(QStringLiteral("Odpowiedzi zamknięte: 1 = zaznaczona, 0 = niezaznaczona.")));
    const auto titles = explanations->findChildren<QLabel*>(QStringLiteral("exportExplanationTitle"));
    const auto subtitles = explanations->findChildren<QLabel*>(QStringLiteral("exportExplanationSubtitle"));
    ASSERT_FALSE(titles.isEmpty());
    ASSERT_EQ(titles.size(), subtitles.size());
    EXPECT_TRUE(titles.first()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(subtitles.first()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QStringList lines;
    for (int i = 0; i < titles.size(); ++i)
        lines << titles[i]->text() + QStringLiteral(" | ") + subtitles[i]->text();
    // Both parts must stand in the same line, so a page number from one column and an answer from
    // another cannot satisfy the check together.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("Strona 1: ")) && line.contains(QStringLiteral("Odpowiedź / tag: Tak"));
    })) << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace veskar::exports
