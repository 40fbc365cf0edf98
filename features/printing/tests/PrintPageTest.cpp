/*
 * Drives the print page through its real widgets while fakes hold back the answers of the backend,
 * the printer and the page renderer. PageHarness puts its rasteriser into the container before the
 * page is built; a test then clicks or types, settles a waiting call and drains the event queue
 * before it reads widgets or state. Without that draining the widgets could still show what was
 * there before the answer. The zoom arithmetic is also checked without a page, and the last test
 * saves pictures on request.
 */
#include "support/NotifierHarness.h"

#include "features/printing/presentation/PrintPage.h"
#include "features/printing/presentation/PrintPreview.h"
#include "features/printing/presentation/PrintWidgets.h"
#include "shared/theme/AppTheme.h"

#include <plenko/MarkupText.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace veskar::printing {
namespace {

using namespace testing;
using templates::SurveyType;

const QString kLinked = QStringLiteral("LNK1");
const QString kStandard = QStringLiteral("STD1");

// Draws a page of 420 by 594 pixels, the side ratio of A4 (594 / 420 = 1.414), with its number in
// the heading so that pages can be told apart in the pictures.
QByteArray pagePng(int number)
{
    QImage image(420, 594, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawRect(30, 30, 360, 534);
    painter.setFont(QFont(QStringLiteral("Ubuntu"), 20, QFont::Bold));
    painter.drawText(QRect(30, 40, 360, 60), Qt::AlignCenter, QStringLiteral("Ankieta — strona %1").arg(number));
    // Eight rows, 50 pixels apart: the last box starts at 130 + 7 * 50 = 480 and ends well inside
    // the frame, whose lower edge is at 564.
    for (int i = 0; i < 8; ++i) {
        painter.drawRect(50, 130 + i * 50, 18, 18);
        painter.drawLine(80, 140 + i * 50, 360, 140 + i * 50);
    }
    // Painting has to be finished before the image is encoded.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Answers without suspending, so pages are there as soon as the PDF has arrived. The PDF bytes and
// the cancellation test are ignored.
class FakeRasterizer : public PdfRasterizer
{
public:
    // Counted before the failure check, so a failed rendering counts as well. This is how the
    // retry test tells a new rendering from a new download.
    int calls = 0;
    int pages = 3;
    // Read on each call, so a test can make one rendering fail and the next one succeed on the
    // same page.
    bool fail = false;
    QCoro::Task<Result<QList<QByteArray>>> rasterize(QByteArray, CancellationTest) override
    {
        ++calls;
        if (fail)
            co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("render failed")));
        QList<QByteArray> out;
        for (int i = 0; i < pages; ++i)
            out.append(pagePng(i + 1));
        co_return out;
    }
};

// Adds a visible page and a fake rasteriser to the notifier harness. The short readers below
// return what the user would see, so the tests compare screen text and not only state.
struct PageHarness : NotifierHarness
{
    std::shared_ptr<FakeRasterizer> rasterizer = std::make_shared<FakeRasterizer>();
    std::unique_ptr<PrintPage> page;

    PageHarness()
    {
        // The override has to be in place before open() builds the page. It reads the member
        // through this, so the harness must outlive the container's use of it.
        container->overrideWith(pdfRasterizerProvider, [this](di::Ref&) { return rasterizer; });
    }
    // Shows the page for real, because isVisible() is false for children of a window that was
    // never shown. Draining afterwards lets the first requests reach the fakes.
    PrintPage& open()
    {
        page = std::make_unique<PrintPage>(*container);
        page->resize(1280, 820);
        page->show();
        drainEvents();
        return *page;
    }
    // The order matters: the page was built on a reference to the container and goes first, then
    // the subscription, and the container last. Doing this here keeps the rasteriser member alive
    // throughout, since members are destroyed after this body.
    ~PageHarness()
    {
        page.reset();
        subscription.reset();
        container.reset();
    }
    QString buttonText() const { return page->printButton()->text(); }
    QString cardText() const { return page->batchStatus()->countLine()->text(); }
    // Asks whether the card itself was hidden, which does not depend on whether its parents are on
    // screen.
    bool cardShown() const { return !page->batchStatus()->isHidden(); }
    // The name must be that of an existing label, because findChild gives null for an unknown one.
    QString hint(const char* name) const { return page->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QToolButton* footer(const char* name) const { return page->findChild<QToolButton*>(QString::fromLatin1(name)); }
    QString counter() const { return page->findChild<QLabel*>(QStringLiteral("pageCounter"))->text(); }
};

// Settles one print job. The first drain lets the page send the job, the second lets it react to
// the answer and send the next one. Exactly one job may be waiting, so copies are never sent in
// parallel. A failed assertion leaves this helper, not the calling test.
void answerJob(PageHarness& h, Result<void> result)
{
    drainEvents();
    ASSERT_EQ(h.printing->jobCalls.waiting(), 1);
    h.printing->jobCalls.settle(std::move(result));
    drainEvents();
}

// Text that cannot be a valid count is refused as it is typed, and an empty field keeps the last
// valid count. The field and the state may therefore differ until focus is lost.
TEST(PrintPageTest, CopiesFieldInput)
{
    struct Case
    {
        const char* typed;
        bool clearFirst; // select everything and delete it
        QString text;
        int copies;
    };
    // Starting from 12, typing 3 gives 123, and with 34 the 4 is refused because it would be a
    // fourth digit. After clearing, 0 is refused and leaves the field empty with 12 still in the
    // state, while 7 is taken.
    const std::vector<Case> cases = {
        {"3", false, QStringLiteral("123"), 123},
        {"34", false, QStringLiteral("123"), 123},
        {"-", false, QStringLiteral("12"), 12},
        {"a", false, QStringLiteral("12"), 12},
        {"", true, QString(), 12},
        {"0", true, QString(), 12},
        {"7", true, QStringLiteral("7"), 7},
    };
    for (const Case& c : cases) {
        // A new page for each case, so the count and the text of one case do not carry over.
        PageHarness h;
        h.open();
        h.holder().setCopiesNumber(12);
        QLineEdit* field = h.page->stepper()->field();
        ASSERT_EQ(field->text(), QStringLiteral("12"));
        // Puts the cursor behind the 2, so typed characters are appended.
        field->setCursorPosition(2);
        if (c.clearFirst) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), c.text) << c.typed;
        EXPECT_EQ(h.state().copiesNumber, c.copies) << c.typed;
        // Sent straight to the field, so the result does not depend on whether the test window
        // holds the focus.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(field, &out);
        EXPECT_EQ(field->text(), QString::number(c.copies)) << "restored on focus loss: " << c.typed;
    }
}

// Zero is the lower bound and also means that the third step is not done. Minus at 0 changes
// nothing; one click on plus gives 1 and marks the step as done.
TEST(PrintPageTest, FirstVisitWithZeroCopies)
{
    PageHarness h;
    h.open();
    auto* stepper = h.page->stepper();
    EXPECT_EQ(stepper->field()->text(), QStringLiteral("0"));
    EXPECT_FALSE(h.page->findChild<PrintStepBadge*>(QStringLiteral("stepBadge3"))->isDone());
    EXPECT_FALSE(h.page->printButton()->isEnabled());
    stepper->minusButton()->click();
    EXPECT_EQ(h.state().copiesNumber, 0);
    stepper->plusButton()->click();
    EXPECT_EQ(h.state().copiesNumber, 1);
    EXPECT_EQ(stepper->field()->text(), QStringLiteral("1"));
    EXPECT_TRUE(h.page->findChild<PrintStepBadge*>(QStringLiteral("stepBadge3"))->isDone());
}

// Five copies of a linked survey: the batch is answered first, then two jobs succeed and the third
// fails. Two copies are confirmed, 5 - 2 = 3 remain, and the button offers exactly these.
TEST(PrintPageTest, LinkedRunFailingAtTheThirdCopyThenFinished)
{
    PageHarness h;
    h.open();
    h.makeReady({templateInfo(kLinked, SurveyType::linkedPages)}, kLinked, 5);
    drainEvents();
    EXPECT_EQ(h.buttonText(), QStringLiteral("Drukuj"));
    ASSERT_TRUE(h.page->printButton()->isEnabled());
    h.page->printButton()->click();
    // Shown while the batch request is still waiting, before any job was sent.
    EXPECT_EQ(h.buttonText(), QStringLiteral("Drukowanie... (0 z 5)"));
    EXPECT_FALSE(h.cardShown());
    // The reply carries the uid the page itself generated for the request, so that it belongs to
    // the running batch.
    h.batches->calls.settle(batchOf(h.batches->requests[0].uid, kLinked, 5));
    answerJob(h, Result<void>());
    EXPECT_EQ(h.buttonText(), QStringLiteral("Drukowanie... (1 z 5)"));
    answerJob(h, Result<void>());
    EXPECT_EQ(h.buttonText(), QStringLiteral("Drukowanie... (2 z 5)"));
    // The 0 is what this single job reports as submitted. The 2 on the card comes from the jobs
    // that succeeded before it.
    answerJob(h, Err(std::make_shared<PrintJobFailedError>(0)));

    EXPECT_EQ(h.buttonText(), QStringLiteral("Ponów pozostałe (3)"));
    EXPECT_TRUE(h.page->printButton()->isEnabled());
    ASSERT_TRUE(h.cardShown());
    EXPECT_EQ(h.cardText(), QStringLiteral("Wysłano do drukarki: 2 z 5 egzemplarzy"));
    // While copies are pending, survey, printer and count are locked, so a retry continues the
    // same run with the same choices.
    EXPECT_FALSE(h.page->listPanel()->cards().value(0)->isEnabled());
    EXPECT_FALSE(h.page->printerControl()->comboBox()->isEnabled());
    EXPECT_FALSE(h.page->printerControl()->refreshButton()->isEnabled());
    EXPECT_FALSE(h.page->stepper()->field()->isEnabled());
    EXPECT_FALSE(h.page->stepper()->plusButton()->isEnabled());

    // Finishing gives up the remaining copies: the card goes away, the button returns to its first
    // text and the choices are free again.
    h.page->batchStatus()->finishButton()->click();
    EXPECT_FALSE(h.cardShown());
    EXPECT_EQ(h.buttonText(), QStringLiteral("Drukuj"));
    EXPECT_TRUE(h.page->listPanel()->cards().value(0)->isEnabled());
    EXPECT_TRUE(h.page->printerControl()->comboBox()->isEnabled());
    EXPECT_TRUE(h.page->stepper()->field()->isEnabled());
}

// A standard survey needs no batch, and one job covers both copies: a single answer ends the run.
// The button therefore shows no progress count.
TEST(PrintPageTest, StandardRunAndTwoSuccessesOpenTwoOverlays)
{
    PageHarness h;
    h.open();
    h.makeReady({templateInfo(kStandard, SurveyType::standard)}, kStandard, 2);
    drainEvents();
    for (int run = 1; run <= 2; ++run) {
        h.page->printButton()->click();
        EXPECT_EQ(h.buttonText(), QStringLiteral("Drukowanie..."));
        answerJob(h, Result<void>());
        EXPECT_EQ(h.buttonText(), QStringLiteral("Drukuj"));
        // The overlay of the first run is still listed when the second one opens, so the count
        // follows the number of runs.
        EXPECT_EQ(h.page->overlays().size(), run);
    }
    auto* overlay = h.page->overlays().back().data();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isModal());
    EXPECT_EQ(overlay->findChild<QLabel*>(QStringLiteral("successTitle"))->text(),
              QStringLiteral("Wysłano do drukarki"));
}

// A network failure before any job leaves the run pending with 0 of 5 sent, and the retry covers
// all five copies.
TEST(PrintPageTest, BatchFailureWithoutRejectionReportsNothingSent)
{
    PageHarness h;
    h.open();
    h.makeReady({templateInfo(kLinked, SurveyType::linkedPages)}, kLinked, 5);
    h.page->printButton()->click();
    h.batches->calls.settle(Err(std::make_shared<NetworkError>()));
    drainEvents();
    EXPECT_EQ(h.cardText(), QStringLiteral("Wysłano do drukarki: 0 z 5 egzemplarzy"));
    EXPECT_EQ(h.buttonText(), QStringLiteral("Ponów pozostałe (5)"));
}

TEST(PrintPageTest, ListPanelBodies)
{
    PageHarness h;
    h.open();
    auto* panel = h.page->listPanel();
    // The third survey is not active, so two cards appear for three entries.
    h.infos->calls.settle(QList<templates::TemplateBaseInfo>{
        templateInfo(QStringLiteral("A1"), SurveyType::standard, true, QStringLiteral("Ocena **opieki**")),
        templateInfo(QStringLiteral("B2"), SurveyType::linkedPages, true, QStringLiteral("Zwykła ankieta")),
        templateInfo(QStringLiteral("C3"), SurveyType::standard, false, QStringLiteral("Nieaktywna **x**"))});
    drainEvents();
    EXPECT_EQ(panel->cards().size(), 2);
    // The search looks at the raw markup, so two asterisks find the title with bold text. The card
    // still receives the markup unchanged.
    panel->searchField()->setText(QStringLiteral("**"));
    ASSERT_EQ(panel->cards().size(), 1);
    EXPECT_EQ(panel->cards()[0]->shortUid(), QStringLiteral("A1"));
    EXPECT_EQ(panel->cards()[0]->findChild<plenko::MarkupText*>()->text(), QStringLiteral("Ocena **opieki**"));
    panel->searchField()->setText(QStringLiteral("OPIEKI"));
    EXPECT_EQ(panel->cards().size(), 1); // lower-cased on both sides
    // Surveys exist but none match, which gives a different hint from an empty list.
    panel->searchField()->setText(QStringLiteral("nic takiego"));
    EXPECT_EQ(h.hint("templateEmptyHint"), QStringLiteral("Brak wyników"));

    // A reload shows the spinner even though cards were there.
    h.container->invalidate(templates::templateListProvider);
    drainEvents();
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("templateEmptyHint"))->isVisible());
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("templateListFailure"))->isVisible());
    h.infos->calls.settle(QList<templates::TemplateBaseInfo>{
        templateInfo(QStringLiteral("C3"), SurveyType::standard, false)});
    drainEvents();
    // The search text from before is still in the field, yet the hint says that there are no
    // surveys: a list without active entries takes precedence over a search without matches.
    EXPECT_EQ(h.hint("templateEmptyHint"), QStringLiteral("Brak ankiet"));
    panel->searchField()->clear();
    // Clearing the search must not change this hint.
    EXPECT_EQ(h.hint("templateEmptyHint"), QStringLiteral("Brak ankiet"));

    h.container->invalidate(templates::templateListProvider);
    drainEvents();
    h.infos->calls.settle(Err(std::make_shared<NetworkError>()));
    drainEvents();
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("templateListFailure"))->isVisible());
    // The panel shows the error's own message to the user, not a general text.
    EXPECT_EQ(h.hint("templateListFailureMessage"), NetworkError().displayMessage());
    panel->findChild<QPushButton*>(QStringLiteral("templateListRetry"))->click();
    drainEvents();
    // The first load, two invalidations and the retry make four requests, so the retry button
    // really asks again.
    EXPECT_EQ(h.infos->calls.total(), 4);
}

// A printer name comes from the system and may look like markup. The combo box keeps it as it is,
// while the tooltip goes through plainToolTip because Qt would otherwise show such text as rich
// text.
TEST(PrintPageTest, PrinterNamesStayPlainText)
{
    PageHarness h;
    h.open();
    h.printing->listCalls.settle(QList<PrinterInfo>{printerNamed(QStringLiteral("q1"), QStringLiteral("<b>x"))});
    drainEvents();
    auto* combo = h.page->printerControl()->comboBox();
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("<b>x"));
    EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), theme::plainToolTip(QStringLiteral("<b>x")));
    EXPECT_EQ(combo->placeholderText(), QStringLiteral("Wybierz drukarkę"));
    combo->setCurrentIndex(0);
    // Changing the index in code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it.
    emit combo->activated(0);
    EXPECT_EQ(h.state().selectedPrinter, h.state().printers[0]);
}

TEST(PrintPageTest, PreviewFooterAndResets)
{
    PageHarness h;
    h.open();
    // Without a survey there is nothing to turn or zoom: the counter reads 1 of 1 and the five
    // footer controls are disabled.
    EXPECT_EQ(h.hint("previewHint"), QStringLiteral("Wybierz ankietę, aby zobaczyć podgląd"));
    EXPECT_EQ(h.counter(), QStringLiteral("Strona 1 z 1"));
    for (const char* name : {"previousPage", "nextPage", "zoomOut", "zoomValue", "zoomIn"})
        EXPECT_FALSE(h.footer(name)->isEnabled()) << name;

    h.makeReady({templateInfo(kStandard, SurveyType::standard), templateInfo(kLinked, SurveyType::linkedPages)},
                kStandard, 1);
    drainEvents();
    // Three is the number of pages the fake rasteriser returns by default.
    EXPECT_EQ(h.counter(), QStringLiteral("Strona 1 z 3"));
    EXPECT_FALSE(h.footer("previousPage")->isEnabled());
    EXPECT_TRUE(h.footer("nextPage")->isEnabled());
    EXPECT_FALSE(h.footer("zoomOut")->isEnabled()); // at 100 %
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("100%"));

    // Twelve clicks are more than needed to reach the upper limit. Once the button is disabled at
    // 400 %, further clicks have no effect.
    for (int i = 0; i < 12; ++i)
        h.footer("zoomIn")->click();
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("400%"));
    EXPECT_FALSE(h.footer("zoomIn")->isEnabled());
    EXPECT_TRUE(h.footer("zoomOut")->isEnabled());

    h.footer("nextPage")->click();
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("100%")); // another page starts at 100 %
    h.footer("nextPage")->click();
    EXPECT_EQ(h.counter(), QStringLiteral("Strona 3 z 3"));
    EXPECT_FALSE(h.footer("nextPage")->isEnabled());

    auto* sheet = h.page->findChild<PreviewSheetView*>();
    // The signal is emitted by hand to check the text alone: a scale of 1.234 is shown as 123%.
    emit sheet->transformChanged(QTransform::fromScale(1.234, 1.234));
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("123%"));
    // The zoom value is itself a button that returns to 100 %.
    h.footer("zoomValue")->click();
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("100%"));

    // Another template starts on its first page.
    (void)h.holder().selectTemplate(kLinked);
    drainEvents();
    // The preview was on page 3. The new survey's PDF has to arrive before its pages are rendered
    // and the counter is set again.
    h.pdfs->calls.settle(QByteArray("%PDF-other"));
    drainEvents();
    EXPECT_EQ(h.counter(), QStringLiteral("Strona 1 z 3"));
}

TEST(PrintPageTest, WheelAndPinchZoomTheSheetAboutThePointer)
{
    PageHarness h;
    h.open();
    h.makeReady({templateInfo(kStandard, SurveyType::standard)}, kStandard, 1);
    drainEvents();
    auto* sheet = h.page->findChild<PreviewSheetView*>();
    ASSERT_NE(sheet, nullptr);
    // A point away from the centre, so a zoom about the centre would move it and fail the checks
    // below.
    const QPointF at(sheet->width() / 3.0, sheet->height() / 4.0);
    // Sends a two-finger gesture to the sheet. For a zoom step the value is the relative change,
    // so the scale is multiplied by 1 + value.
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, sheet->mapToGlobal(at),
                                  value, QPointF());
        QApplication::sendEvent(sheet, &event);
    };
    // A touchpad pinch: each step scales what the one before left, about the fingers.
    pinch(Qt::BeginNativeGesture, 0);
    // The scale goes from 1 to 1 * 1.5, and the next step takes it to 1.5 * 4 / 3 = 2. Scaling
    // from the start of the gesture instead would give 1.33.
    pinch(Qt::ZoomNativeGesture, 0.5);
    pinch(Qt::ZoomNativeGesture, 1.0 / 3);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("200%"));
    EXPECT_TRUE(h.footer("zoomOut")->isEnabled());
    EXPECT_NEAR(sheet->viewTransform().map(at).x(), at.x(), 1e-6) << "the point under the fingers stays";
    EXPECT_NEAR(sheet->viewTransform().map(at).y(), at.y(), 1e-6);
    // The step asks for 2 * 6 = 12 and is held at the limit of 4.
    pinch(Qt::ZoomNativeGesture, 5.0);
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("400%"));
    // 4 * 0.1 = 0.4 lies below 1, so scale and shift are both dropped and the page is not left off
    // its place.
    pinch(Qt::ZoomNativeGesture, -0.9);
    EXPECT_EQ(sheet->viewTransform(), QTransform()) << "pinched below 100 %: back to the whole page";
    EXPECT_EQ(h.footer("zoomValue")->text(), QStringLiteral("100%"));

    // The wheel zooms the same way.
    QWheelEvent wheel(at, sheet->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(sheet, &wheel);
    // Checks the direction and not the size of a wheel step.
    EXPECT_GT(transformScale(sheet->viewTransform()), 1.0);
    EXPECT_NE(h.footer("zoomValue")->text(), QStringLiteral("100%"));
}

// The pure functions behind the footer's zoom. Doubling a box of 400 by 600 maps the centre to
// itself: 200 * 2 - 200 = 200 and 300 * 2 - 300 = 300.
TEST(PrintPageTest, ZoomKeepsTheCentre)
{
    const QSizeF box(400, 600);
    const QTransform twice = zoomedTransform(QTransform(), 2.0, box);
    EXPECT_EQ(twice.map(QPointF(200, 300)), QPointF(200, 300));
    EXPECT_DOUBLE_EQ(transformScale(twice), 2.0);
    // Going back to 1 has to give the exact identity with no shift left over, since the comparison
    // has no room for a remainder.
    EXPECT_EQ(zoomedTransform(twice, 1.0, box), QTransform());
    // A request for 9 is cut to 4, the same limit as in the footer.
    EXPECT_DOUBLE_EQ(transformScale(zoomedTransform(twice, 9.0, box)), 4.0);
    // Without a known box there is no centre, so the scale is taken about the origin.
    EXPECT_EQ(zoomedTransform(QTransform(), 2.0, std::nullopt), QTransform::fromScale(2, 2));
    EXPECT_EQ(zoomText(1.234), QStringLiteral("123%"));
}

// One retry button serves two failures. If the PDF did not load, it is requested again; if the
// pages could not be drawn, the PDF already there is reused and just the drawing is repeated.
TEST(PrintPageTest, RetryRoutes)
{
    PageHarness h;
    h.open();
    h.holder();
    drainEvents();
    h.infos->calls.settle(QList<templates::TemplateBaseInfo>{templateInfo(kStandard, SurveyType::standard)});
    drainEvents();
    (void)h.holder().selectTemplate(kStandard);
    drainEvents();
    h.pdfs->calls.settle(Err(std::make_shared<NetworkError>()));
    drainEvents();
    auto* retry = h.page->findChild<QPushButton*>(QStringLiteral("previewRetry"));
    ASSERT_TRUE(retry->isVisible());
    EXPECT_EQ(h.hint("previewErrorMessage"), NetworkError().displayMessage());
    retry->click();
    drainEvents();
    EXPECT_EQ(h.pdfs->asked.size(), 2); // the PDF loads again

    h.rasterizer->fail = true;
    h.pdfs->calls.settle(QByteArray("%PDF"));
    drainEvents();
    ASSERT_TRUE(retry->isVisible());
    // The first rendering happens here: the failed download before it never reached the
    // rasteriser.
    EXPECT_EQ(h.rasterizer->calls, 1);
    // Lifted before the click, because the rendering starts within the retry.
    h.rasterizer->fail = false;
    retry->click();
    drainEvents();
    EXPECT_EQ(h.rasterizer->calls, 2); // only the pages render again
    EXPECT_EQ(h.pdfs->asked.size(), 2);
    EXPECT_EQ(h.counter(), QStringLiteral("Strona 1 z 3"));
}

// Renders the screen in its main states when VESKAR_SCREENS_DIR names a folder.
TEST(PrintPageTest, Screens)
{
    // An unset variable and an empty one count the same, so ordinary runs skip the pictures.
    const QString dir = qEnvironmentVariable("VESKAR_SCREENS_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VESKAR_SCREENS_DIR not set";
    theme::registerInterfaceFonts();
    theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    // Paints a widget at double resolution and, if given, an overlay on top. An assertion in this
    // lambda ends the lambda alone, so the later pictures are still attempted.
    const auto save = [&](QWidget& widget, const QString& name, QWidget* overlay = nullptr) {
        // Twice the pixels with a pixel ratio of 2 leave the layout unchanged: a page of 1280 by
        // 820 becomes 2560 by 1640 pixels.
        QImage image(widget.size() * 2, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        widget.render(&image);
        if (overlay) {
            // Rendering a top-level dialog into a 2x image shifts its children; grab it at 1x.
            const QPixmap layer = overlay->grab();
            QPainter painter(&image);
            // The layer is drawn from the top left corner in logical coordinates, so it covers the
            // page at its own size.
            painter.drawPixmap(QRect(QPoint(0, 0), overlay->size()), layer);
        }
        ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("printing2-%1.png").arg(name))));
    };
    PageHarness h;
    h.open();
    drainEvents();
    save(*h.page, QStringLiteral("loading"));
    h.makeReady(
        {templateInfo(kLinked, SurveyType::linkedPages, true, QStringLiteral("Ocena **opieki** pielęgniarskiej")),
         templateInfo(kStandard, SurveyType::standard, true, QStringLiteral("Ankieta __satysfakcji__ pacjenta")),
         templateInfo(QStringLiteral("QX7"), SurveyType::standard, true,
                      QStringLiteral("Badanie ++jakości++ posiłków"))},
        kLinked, 3);
    // Lets real time pass in the event loop, so timed changes can run before the picture is taken.
    QTest::qWait(400);
    drainEvents();
    save(*h.page, QStringLiteral("ready"));
    h.page->printButton()->click();
    h.batches->calls.settle(batchOf(h.batches->requests[0].uid, kLinked, 3));
    answerJob(h, Result<void>());
    save(*h.page, QStringLiteral("printing"));
    // One of three copies was sent and the second fails, so the picture shows a pending run with
    // two copies left.
    answerJob(h, Err(std::make_shared<PrintJobFailedError>(0)));
    QTest::qWait(200);
    save(*h.page, QStringLiteral("pending"));
    // The retry needs two answers for the two remaining copies. The batch was already answered, so
    // no second batch reply is settled.
    h.page->printButton()->click();
    answerJob(h, Result<void>());
    answerJob(h, Result<void>());
    QTest::qWait(700);
    // The overlay is read right after this, so the list must not be empty.
    ASSERT_FALSE(h.page->overlays().isEmpty());
    save(*h.page, QStringLiteral("success"), h.page->overlays().back().data());
    // Turning the page resets the zoom, so these two steps are lost and the picture shows the
    // second page after the single step that follows.
    h.footer("zoomIn")->click();
    h.footer("zoomIn")->click();
    h.footer("nextPage")->click();
    h.footer("zoomIn")->click();
    save(*h.page, QStringLiteral("zoomed"));
}

} // namespace
} // namespace veskar::printing
