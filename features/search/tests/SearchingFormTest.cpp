// The catalogue page over a fake shared list: list states, search field, status filter and cards.

#include "features/search/presentation/CatalogueWidgets.h"
#include "features/search/presentation/SearchingForm.h"

#include "core/AppError.h"
#include "shared/theme/AppTheme.h"

#include <plenko/MarkupText.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::search;
using ListValue = di::AsyncValue<QList<TemplateBaseInfo>>;

namespace {

// Stands in for the shared list. A test drives it with set(), while reload() only counts its calls
// and leaves the value alone, so a retry can be checked without a new state arriving.
class FakeListSource : public TemplateListSource
{
public:
    ListValue value = ListValue::loading();
    int reloads = 0;
    ListValue state() const override { return value; }
    void reload() override { ++reloads; }
    void set(ListValue next)
    {
        // The value is stored before the signal, because a listener reads it back through state().
        value = std::move(next);
        emit changed();
    }
};

// The uid must end in a digit, which is added as days to 1 March 2026: "a3" is created on 4 March,
// so a higher digit means a newer form. The short uid of "a1" becomes "A17Q".
TemplateBaseInfo tmpl(const QString& uid, const QString& title, bool active, int pages = 2,
                      const QString& description = {})
{
    TemplateBaseInfo t;
    t.templateUid = uid;
    t.shortUid = uid.toUpper() + QStringLiteral("7Q");
    t.title = title;
    t.description = description;
    t.isActivate = active;
    t.pageCount = pages;
    t.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addDays(uid.back().digitValue());
    return t;
}

// Holds a form with its fakes and records what its callbacks receive. The callbacks capture this,
// so a Page must stay where it was built. The form is declared last and therefore destroyed first,
// while the recorders it may call still exist.
struct Page
{
    std::shared_ptr<FakeListSource> source = std::make_shared<FakeListSource>();
    std::shared_ptr<SearchingNotifier> searching = std::make_shared<SearchingNotifier>();
    QList<std::pair<QString, QString>> opened;
    int creates = 0;
    std::unique_ptr<SearchingForm> form;

    Page()
    {
        SearchingFormServices s;
        s.templates = source;
        s.searching = searching;
        s.openTemplate = [this](QWidget*, const QString& uid, const QString& title) { opened.append({uid, title}); };
        s.createForm = [this](QWidget*) { ++creates; };
        form = std::make_unique<SearchingForm>(std::move(s));
        form->resize(1200, 800);
    }
    // Asks the form on each call, because the content widget differs between list states. The
    // result is null when the content is not a ListStatePanel.
    ListStatePanel* panel() const { return qobject_cast<ListStatePanel*>(form->content()); }
};

// Takes one form through loading, error, empty, list and no results. The panel's button acts by
// state: it reloads after an error, creates a form when the list is empty and clears the search
// when nothing matches.
TEST(SearchingForm, ListStates)
{
    Page page;
    EXPECT_EQ(page.form->listView(), SearchingForm::ListView::loading);
    ASSERT_NE(qobject_cast<LoadingState*>(page.form->content()), nullptr);
    EXPECT_EQ(qobject_cast<LoadingState*>(page.form->content())->message(), QStringLiteral("Ładowanie ankiet…"));

    page.source->set(ListValue::error(std::make_exception_ptr(NetworkError())));
    ASSERT_EQ(page.form->listView(), SearchingForm::ListView::error);
    EXPECT_EQ(page.panel()->title(), QStringLiteral("Nie udało się pobrać ankiet"));
    EXPECT_EQ(page.panel()->message(), NetworkError().displayMessage());
    EXPECT_TRUE(page.panel()->isError());
    page.panel()->actionButton()->click();
    EXPECT_EQ(page.source->reloads, 1);

    // An exception from outside the application's own errors gets the general message; its raw
    // text, "socket", is not shown.
    page.source->set(ListValue::error(std::make_exception_ptr(std::runtime_error("socket"))));
    EXPECT_EQ(page.panel()->message(),
              QStringLiteral("Sprawdź połączenie i spróbuj ponownie. Twoje dane nie zostały zmienione."));

    page.source->set(ListValue::data({}));
    ASSERT_EQ(page.form->listView(), SearchingForm::ListView::empty);
    EXPECT_EQ(page.panel()->title(), QStringLiteral("Nie ma jeszcze żadnych ankiet"));
    page.panel()->actionButton()->click();
    EXPECT_EQ(page.creates, 1);

    page.source->set(ListValue::data({tmpl("a1", "Ankieta", true)}));
    EXPECT_EQ(page.form->listView(), SearchingForm::ListView::list);
    // The blanks around the query are trimmed, so the message below quotes just "zzz".
    page.form->searchField()->setText(QStringLiteral("  zzz  "));
    ASSERT_EQ(page.form->listView(), SearchingForm::ListView::noResults);
    EXPECT_EQ(page.panel()->title(), QStringLiteral("Nie znaleziono ankiet"));
    EXPECT_EQ(page.panel()->message(),
              QStringLiteral("Brak wyników dla hasła „zzz”. Zmień wpisane słowa lub wyczyść wyszukiwanie."));
    page.panel()->actionButton()->click();
    EXPECT_TRUE(page.form->searchField()->text().isEmpty());
    EXPECT_EQ(page.form->listView(), SearchingForm::ListView::list);
}

TEST(SearchingForm, BlankQueryListsAllAndHidesClear)
{
    Page page;
    // isVisible() is false for a child of a hidden window, so the form must be shown before the
    // clear button can be tested.
    page.form->show();
    page.source->set(ListValue::data({tmpl("a1", "Ankieta", true), tmpl("a2", "Zgoda", true)}));
    // Three blanks trim to an empty query, which lists both forms and gives nothing to clear.
    page.form->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(page.form->listedUids().size(), 2);
    EXPECT_FALSE(page.form->clearButton()->isVisible());
    page.form->searchField()->setText(QStringLiteral("zg"));
    EXPECT_TRUE(page.form->clearButton()->isVisible());
    EXPECT_EQ(page.form->listedUids(), QStringList{QStringLiteral("a2")});
    page.form->clearButton()->click();
    EXPECT_EQ(page.form->listedUids().size(), 2);
}

// The counts belong to the whole list, so neither the selected segment nor the typed text changes
// them. With two inactive forms they are 0 active and 2 in all.
TEST(SearchingForm, StatusFilterCountsAndSegments)
{
    Page page;
    page.source->set(ListValue::data({tmpl("a1", "Stara", false), tmpl("a2", "Starsza", false)}));
    auto* filter = page.form->statusFilter();
    // Only inactive templates and "Aktywne": the empty state, with the counts of the whole list.
    EXPECT_EQ(page.form->listView(), SearchingForm::ListView::empty);
    EXPECT_EQ(filter->activeSegment()->accessibleName(), QStringLiteral("Aktywne (0)"));
    EXPECT_EQ(filter->allSegment()->accessibleName(), QStringLiteral("Wszystkie (2)"));
    EXPECT_TRUE(filter->activeSegment()->isChecked());

    // Typing changes no count.
    page.form->searchField()->setText(QStringLiteral("Starsza"));
    EXPECT_EQ(filter->allSegment()->accessibleName(), QStringLiteral("Wszystkie (2)"));
    page.form->searchField()->clear();

    QSignalSpy changed(page.searching.get(), &SearchingNotifier::changed);
    // Selecting the current segment again must neither change the state nor uncheck the button;
    // the spy still counts 0. The same is checked for the other segment at the end.
    filter->activeSegment()->click(); // already selected
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(filter->activeSegment()->isChecked());
    filter->allSegment()->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(page.searching->state().showInactive);
    EXPECT_TRUE(filter->allSegment()->isChecked());
    EXPECT_EQ(page.form->listView(), SearchingForm::ListView::list);
    filter->allSegment()->click();
    EXPECT_EQ(changed.count(), 1);
}

// The title mixes markup markers, HTML tags and characters with a meaning in URLs. It must reach
// the callback unchanged, neither stripped nor escaped.
TEST(SearchingForm, OpenPassesTheStoredTitle)
{
    Page page;
    const QString title = QStringLiteral("**Ocena** & <b>opieki</b> #1?");
    page.source->set(ListValue::data({tmpl("a1", title, true)}));
    auto cards = page.form->findChildren<SurveyCard*>();
    ASSERT_EQ(cards.size(), 1);
    cards.front()->openButton()->click();
    ASSERT_EQ(page.opened.size(), 1);
    EXPECT_EQ(page.opened.front(), std::make_pair(QStringLiteral("a1"), title));
}

TEST(SearchingForm, TitleSizeFollowsTheWindowNotThePage)
{
    // The page beside a side navigation: a 1280 px window leaves the page under 1100 px.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* rail = new QWidget(&window);
    // At a window width of 1280 the rail leaves the page at most 1040 px. A size chosen by the
    // page's own width would fall below the 1100 px limit and give 30 instead of 36.
    rail->setFixedWidth(240);
    row->addWidget(rail);
    Page page;
    row->addWidget(page.form.get());
    const struct
    {
        int window;
        int size;
    } cases[] = {{1280, 36}, {1100, 36}, {1099, 30}, {900, 30}};
    window.show();
    for (const auto& c : cases) {
        window.resize(c.window, 720);
        // Lets the pending layout and resize events run before the title is measured.
        QApplication::processEvents();
        EXPECT_LT(page.form->width(), c.window);
        EXPECT_EQ(page.form->titleLabel()->font().pixelSize(), c.size) << c.window;
    }
    // Adding the form to the layout made the window its parent. Detaching it leaves the unique_ptr
    // in Page as its only owner.
    row->removeWidget(page.form.get());
    page.form->setParent(nullptr);
}

// The page counts cover the Polish plural forms: 1 strona, 3 strony, but 0 and 12 stron, although
// 12 ends in 2. A description of blanks alone counts as none, and no widget is created for it.
TEST(SurveyCard, TextsOfTheCard)
{
    const struct
    {
        int pages;
        const char* description;
        const char* pagesText;
        bool descriptionShown;
    } cases[] = {
        {0, "", "0 stron", false},
        {1, "   ", "1 strona", false},
        {3, "Opis **ważny**", "3 strony", true},
        {12, "x", "12 stron", true},
    };
    for (const auto& c : cases) {
        SurveyCard card(tmpl("a1", QStringLiteral("<i>T</i>"), true, c.pages, QString::fromUtf8(c.description)));
        EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("surveyPages"))->text(), QString::fromUtf8(c.pagesText));
        EXPECT_EQ(card.findChild<plenko::MarkupText*>(QStringLiteral("surveyDescription")) != nullptr,
                  c.descriptionShown)
            << c.description;
        // With plain text format a label shows tags such as those in this title literally instead
        // of rendering them.
        for (auto* label : card.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(StatusBadge(true).text(), QStringLiteral("Aktywna"));
    EXPECT_EQ(StatusBadge(false).text(), QStringLiteral("Nieaktywna"));
}

// The meta line keeps one row on a wide card and wraps its items on a narrow one, the identifier
// and its short uid staying together.
TEST(SurveyCard, MetaLineWrapsWhenNarrow)
{
    for (const int width : {900, 420}) {
        SurveyCard card(tmpl("a1", QStringLiteral("Ankieta"), true, 12, QString()));
        // heightForWidth() is not positive when the card has no height that depends on its width;
        // 200 px then serves as the height.
        card.resize(width, card.heightForWidth(width) > 0 ? card.heightForWidth(width) : 200);
        card.show();
        QCoreApplication::processEvents();
        auto* uid = card.findChild<QLabel*>(QStringLiteral("surveyShortUid"));
        auto* created = card.findChild<QLabel*>(QStringLiteral("surveyCreated"));
        auto* pages = card.findChild<QLabel*>(QStringLiteral("surveyPages"));
        // Positions are mapped to the card, since coordinates relative to different parents could
        // not be compared.
        const auto top = [&card](QWidget* w) { return w->mapTo(&card, QPoint(0, 0)).y(); };
        const auto right = [&card](QWidget* w) { return w->mapTo(&card, QPoint(w->width(), 0)).x(); };
        if (width == 900) {
            EXPECT_EQ(top(uid), top(pages));
            EXPECT_EQ(top(created), top(pages));
        } else {
            // At 420 px the short uid must sit on a row above the page count, which shows that the
            // line has wrapped.
            EXPECT_LT(top(uid), top(pages));
        }
        // Nothing of the line runs past the "Otwórz" button.
        EXPECT_LE(right(pages), card.openButton()->mapTo(&card, QPoint(0, 0)).x()) << width;
        EXPECT_LE(right(created), card.openButton()->mapTo(&card, QPoint(0, 0)).x()) << width;
        // The first label found under the uid's parent must share its top edge, so a wrap cannot
        // part the pair.
        EXPECT_EQ(top(uid), top(uid->parentWidget()->findChild<QLabel*>()));
    }
}

// Renders the catalogue to a PNG when VESKAR_SCREENS_DIR names a folder.
TEST(SearchingForm, Screenshot)
{
    const QString dir = qEnvironmentVariable("VESKAR_SCREENS_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VESKAR_SCREENS_DIR not set";
    // Fonts and theme are set up before the form is built, so it is created and drawn with them.
    theme::registerInterfaceFonts();
    theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    Page page;
    page.source->set(ListValue::data({tmpl("a1", QStringLiteral("Ankieta **satysfakcji** pacjenta"), true, 2,
                                           QStringLiteral("Krótka ocena pobytu na oddziale, __anonimowa__.")),
                                      tmpl("a2", QStringLiteral("Zgoda na zabieg"), true, 1),
                                      tmpl("a3", QStringLiteral("Wypis"), false, 4)}));
    page.form->resize(1200, 760);
    page.form->show();
    // Runs the event loop for 400 ms, so that pending layout and painting are done before the
    // picture is taken.
    QTest::qWait(400);
    QImage image(page.form->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it needs a background before the form is drawn on
    // it.
    image.fill(Qt::white);
    page.form->render(&image);
    // Saving does not create the folder; if it does not exist, the test fails here.
    ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("creator2-catalogue.png"))));
}

} // namespace
