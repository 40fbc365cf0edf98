/*
 * Drives the real widgets with simulated clicks and checks both the cards on screen and the notice
 * list behind them. The fixture shows a NoticeLayer over an empty page, and its list runs on a
 * manual clock. List changes take effect at once, but geometry needs the event loop, so tests call
 * settle() before they look at card positions or click on a new card.
 */
#include "shared/notices/presentation/NoticeOverlay.h"

#include "ManualScheduler.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/notices/presentation/NoticeCard.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::notices;
using namespace std::chrono_literals;
using veskar::notices::testing::ManualScheduler;

namespace {

// Cards dropped by the overlay stay its children until their deferred deletion, so only those not
// hidden count. Sorting by y gives the order on screen, top to bottom, once the layout has run.
QList<NoticeCard*> shownCards(const QWidget& overlay)
{
    QList<NoticeCard*> cards;
    for (NoticeCard* card : overlay.findChildren<NoticeCard*>()) {
        if (card->isVisibleTo(&overlay))
            cards.append(card);
    }
    std::sort(cards.begin(), cards.end(), [](NoticeCard* a, NoticeCard* b) { return a->y() < b->y(); });
    return cards;
}

QToolButton* buttonWithText(const QWidget& parent, const QString& text)
{
    for (QToolButton* button : parent.findChildren<QToolButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Finds the icon-only buttons, which have no text to search by. Gives null when nothing matches,
// so callers assert first.
QToolButton* buttonNamed(const QWidget& parent, const QString& accessibleName)
{
    for (QToolButton* button : parent.findChildren<QToolButton*>()) {
        if (button->accessibleName() == accessibleName)
            return button;
    }
    return nullptr;
}

class NoticeOverlayTest : public ::testing::Test
{
protected:
    NoticeOverlayTest()
    {
        layer.resize(1000, 700);
        layer.setContent(new QWidget);
        layer.show();
    }

    void settle()
    {
        QApplication::processEvents();
        // Handling one event can post another, such as the queued move of a floating overlay, so a
        // second round follows.
        QApplication::processEvents();
    }

    // The order matters: the list takes its scheduler from the clock, the layer takes the list,
    // and overlay refers to a child of the layer.
    ManualScheduler clock;
    std::shared_ptr<AppNotices> notices = std::make_shared<AppNotices>(clock.scheduler());
    NoticeLayer layer{notices, theme::StudioAppTheme::build()};
    NoticeOverlay& overlay = *layer.overlay();
};

} // namespace

TEST_F(NoticeOverlayTest, ShowsNewestFourAndCloseAllRemovesEveryNotice)
{
    EXPECT_FALSE(overlay.isVisible());
    // Gives ids 0 to 5; the newest four are 2 to 5, which leaves two for the bar.
    for (int i = 1; i <= 6; ++i)
        notices->showError(UnexpectedError(QStringLiteral("failure %1").arg(i)));
    settle();

    const QList<NoticeCard*> cards = shownCards(overlay);
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards.first()->noticeId(), 2);
    EXPECT_EQ(cards.last()->noticeId(), 5) << "newest at the bottom";
    bool barShown = false;
    for (QLabel* label : overlay.findChildren<QLabel*>())
        barShown |= label->isVisibleTo(&overlay) && label->text() == "+2 starszych komunikatów";
    EXPECT_TRUE(barShown);

    QToolButton* closeAll = buttonWithText(overlay, "Zamknij wszystkie");
    ASSERT_TRUE(closeAll);
    QTest::mouseClick(closeAll, Qt::LeftButton);
    settle();
    EXPECT_TRUE(notices->state().isEmpty());
    EXPECT_FALSE(overlay.isVisible());
}

TEST_F(NoticeOverlayTest, SitsInTheBottomRightCorner)
{
    notices->showWarning("Brak papieru");
    settle();
    const QRect corner = overlay.geometry();
    EXPECT_EQ(corner.right(), layer.rect().right());
    EXPECT_EQ(corner.bottom(), layer.rect().bottom());
    const NoticeCard* card = shownCards(overlay).value(0);
    ASSERT_TRUE(card);
    // QRect::right() is the last pixel inside, hence the extra 1: a 400-wide card at x = 16 ends
    // at 415, and 432 - 415 - 1 = 16.
    EXPECT_EQ(overlay.width() - card->geometry().right() - 1, NoticeOverlay::kMargin);
    EXPECT_LE(card->width(), NoticeCard::kMaxWidth);
}

TEST_F(NoticeOverlayTest, AFloatingOverlayShowsNoticesInItsHostsCornerToo)
{
    QWidget dialog;
    dialog.resize(700, 500);
    // Shares the fixture's list, and belongs to the dialog, which deletes it.
    NoticeOverlay* floating = floatNoticeOverlay(&dialog, notices, theme::StudioAppTheme::build());
    dialog.show();
    settle();
    EXPECT_FALSE(floating->isVisible());

    notices->showInfo(QStringLiteral("Dane zapisane: /tmp/Wyniki.csv"));
    // The overlay becomes visible at once but gets its size later, so this waits until it is
    // taller than its two 16-pixel margins, which means a card is counted in.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return floating->isVisible() && floating->height() > NoticeOverlay::kMargin * 2;
    }));
    settle();
    ASSERT_EQ(shownCards(*floating).size(), 1);
    EXPECT_EQ(floating->geometry().bottomRight(), dialog.rect().bottomRight());
    bool saidIt = false;
    for (QLabel* label : floating->findChildren<QLabel*>())
        saidIt |= label->text() == QStringLiteral("Dane zapisane: /tmp/Wyniki.csv");
    EXPECT_TRUE(saidIt);

    dialog.resize(900, 600);
    settle();
    EXPECT_EQ(floating->geometry().bottomRight(), dialog.rect().bottomRight()) << "it follows its host";
}

TEST_F(NoticeOverlayTest, UnfoldedCardStaysUnfoldedWhileOthersComeAndGo)
{
    notices->showError(UnexpectedError(QStringLiteral("disk full")));
    settle();
    NoticeCard* card = shownCards(overlay).value(0);
    ASSERT_TRUE(card);
    QToolButton* toggle = buttonWithText(*card, "Szczegóły techniczne");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->property("glyph").toString(), "expand_more");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->property("glyph").toString(), "expand_less");

    // The error has id 0 and this one id 1. Both changes rebuild the column, and the same card
    // object must come back from it.
    notices->showInfo("other");
    notices->dismiss(1);
    settle();
    ASSERT_EQ(shownCards(overlay).value(0), card);
    EXPECT_TRUE(card->isUnfolded());
    const auto* details = card->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isVisibleTo(card));
    EXPECT_EQ(details->toPlainText(), "UnexpectedError (disk full)");
}

TEST_F(NoticeOverlayTest, CopyPutsMessageAndDetailsOnTheClipboardAndConfirms)
{
    notices->showError(UnexpectedError(QStringLiteral("disk full")));
    settle();
    NoticeCard* card = shownCards(overlay).value(0);
    ASSERT_TRUE(card);
    QToolButton* copy = buttonNamed(*card, "Kopiuj");
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);

    // The extra text appears in the technical part only, so the display message can come from an
    // error built without it.
    EXPECT_EQ(QApplication::clipboard()->text(),
              UnexpectedError().displayMessage() + "\n\nUnexpectedError (disk full)");
    ASSERT_EQ(notices->state().size(), 2);
    EXPECT_EQ(notices->state().last().message, "Skopiowano szczegóły do schowka");
    // Only the confirmation closes by itself; the error stays.
    clock.advance(6s);
    EXPECT_EQ(notices->state().size(), 1);
}

TEST_F(NoticeOverlayTest, CloseAndActionButtonsReachTheNotice)
{
    int restarts = 0;
    notices->showUpdate("Aktualizacja 2.0 jest gotowa do zainstalowania.", QStringLiteral("Uruchom ponownie teraz"),
                        [&restarts] { ++restarts; });
    notices->showInfo("Zapisano");
    settle();
    const QList<NoticeCard*> cards = shownCards(overlay);
    ASSERT_EQ(cards.size(), 2);

    // The action is this card's only QPushButton; its close button is a QToolButton.
    QPushButton* action = cards[0]->findChild<QPushButton*>();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Uruchom ponownie teraz");
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(notices->state().size(), 2) << "the update notice stays after its action";

    QToolButton* close = buttonNamed(*cards[1], "Zamknij");
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    settle();
    ASSERT_EQ(notices->state().size(), 1);
    EXPECT_EQ(notices->state().first().severity, NoticeSeverity::update);
    EXPECT_EQ(shownCards(overlay).size(), 1);
}
