// The creator page, its editing panel and question cards over the real editor holder.

#include "features/creator/CreatorWiring.h"
#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/CreatorPreview.h"
#include "features/creator/infrastructure/PlenkoPdfPort.h"
#include "features/creator/presentation/CreatingPage.h"
#include "features/creator/presentation/CreatorLivePreview.h"
#include "features/creator/presentation/CreatorPanel.h"
#include "features/creator/presentation/GeneratePdfPage.h"

#include "fakes/FakeCreatorPorts.h"

#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include "veskar/router/Router.h"

#include <veskar/di/Container.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;

namespace {

// Passes no notices object and keeps no handle on the fake drafts, so a test that looks at saved
// drafts builds its own notifier.
std::shared_ptr<CreatingNotifier> editor()
{
    return std::make_shared<CreatingNotifier>(std::make_shared<veskar::creator::testing::FakeDrafts>(), nullptr,
                                              std::make_shared<DraftsChangedHub>());
}

/// A port whose previews never finish: the page tests look at the editor, not at rendering.
class IdlePort : public SurveyPdfPort
{
public:
    // Waits at a gate that starts closed and that nothing opens, so the page stays in its loading
    // phase. The return after the wait only completes the coroutine's type.
    QCoro::Task<Result<GeneratedTemplate>> preview(TemplateContent, std::optional<QByteArray>) override
    {
        co_await m_gate.pass();
        co_return Err(std::make_shared<UnexpectedError>());
    }
    QCoro::Task<Result<GeneratedTemplate>> generate(TemplateContent, std::optional<QByteArray>, QString) override
    {
        co_return Err(std::make_shared<UnexpectedError>());
    }

private:
    struct ClosedGate : veskar::creator::testing::Gate
    {
        // Closes the gate during construction, before a preview can get through it.
        ClosedGate() { m_open = false; }
    } m_gate;
};

// Builds the page over services that record calls and do not navigate. The lambdas capture the
// fixture's address, so it must not be copied or moved. The page is the last member and is
// therefore destroyed first, while everything it calls back into still exists.
struct PageFixture
{
    std::shared_ptr<CreatingNotifier> e = editor();
    QStringList warnings;
    QList<TemplateDraftPtr> generated;
    int autosaveWatches = 0;
    // Weak on purpose: a strong pointer here would keep the watch alive and hide whether the page
    // let go of it.
    std::weak_ptr<int> autosave;
    std::unique_ptr<CreatingPage> page;

    explicit PageFixture(std::optional<SavedDraft> draft = std::nullopt,
                         std::shared_ptr<SurveyPdfPort> port = std::make_shared<IdlePort>())
    {
        CreatingPageServices s;
        s.editor = e;
        s.port = std::move(port);
        s.logo = []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        s.organisationName = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // The returned token stands for the running autosave; it lasts as long as the page holds
        // it. The counter tells a new watch from one that was kept.
        s.watchAutosave = [this]() -> std::shared_ptr<void> {
            ++autosaveWatches;
            auto token = std::make_shared<int>(1);
            autosave = token;
            return token;
        };
        s.warn = [this](const QString& m) { warnings << m; };
        s.openGenerate = [this](QWidget*, TemplateDraftPtr d) { generated << d; };
        s.back = [](QWidget*) {};
        page = std::make_unique<CreatingPage>(std::move(s), std::move(draft));
        page->resize(1280, 800);
    }
    // Gives null for an index past the end, which is why callers check the pointer before using
    // it.
    QuestionCard* card(int i) const { return page->panel()->cards().value(i); }
};

// One scale, one coded and one open question with fixed uids, so that a test can remove q3 by
// name. The title is long enough and every question has its text, so the page can treat the form
// as complete.
SavedDraft sampleDraft()
{
    SavedDraft d;
    d.uid = QStringLiteral("0b7c6f1e-3a2d-4c5b-9e8f-1a2b3c4d5e6f");
    d.name = QStringLiteral("Szkic");
    d.lastSavedAt.dateTime = QDateTime::currentDateTime();
    // The asterisks are part of the stored text, and the title field must show them unchanged.
    d.title = QStringLiteral("Ankieta **satysfakcji** pacjenta");
    d.description = QStringLiteral("Prosimy o __szczere__ odpowiedzi.");
    DraftQuestion scale;
    scale.uid = QStringLiteral("q1");
    scale.text = QStringLiteral("Jak ocenia Pan/Pani opiekę?");
    scale.type = QuestionType::multiNumeric;
    for (int i = 1; i <= 5; ++i)
        scale.answers.append(DraftAnswer{QStringLiteral("a%1").arg(i), i, QString::number(i), std::nullopt});
    DraftQuestion coded;
    coded.uid = QStringLiteral("q2");
    coded.position = 2;
    coded.text = QStringLiteral("Czy poleciłby Pan/Pani nasz szpital?");
    coded.type = QuestionType::multiLabelWithCode;
    coded.answerLayout = AnswerLayout::horizontal;
    coded.answers = {DraftAnswer{QStringLiteral("b1"), 1, QStringLiteral("Tak"), 1},
                     DraftAnswer{QStringLiteral("b2"), 2, QStringLiteral("Nie"), 0}};
    DraftQuestion open;
    open.uid = QStringLiteral("q3");
    open.position = 3;
    open.text = QStringLiteral("Uwagi");
    d.questions = {scale, coded, open};
    return d;
}

// The current time is passed in, so the texts do not depend on the clock. Up to 59 seconds the
// save counts as just made; from 60 the text shows the time of the save, 14:03, even an hour
// later. A save that seems to lie five seconds ahead also counts as just made.
TEST(DraftSaveStatus, TextsAroundTheMinute)
{
    CreationPanelState state;
    const QDateTime saved(QDate(2026, 12, 17), QTime(14, 3, 10));
    EXPECT_EQ(draftSaveStatusText(state, saved), std::nullopt);
    LocalTimestamp stamp;
    stamp.dateTime = saved;
    state.lastSavedAt = stamp;
    const struct
    {
        int seconds;
        const char* text;
    } cases[] = {{-5, "Ostatni zapis: przed chwilą"},
                 {0, "Ostatni zapis: przed chwilą"},
                 {59, "Ostatni zapis: przed chwilą"},
                 {60, "Ostatni zapis: 14:03"},
                 {3600, "Ostatni zapis: 14:03"}};
    for (const auto& c : cases)
        EXPECT_EQ(draftSaveStatusText(state, saved.addSecs(c.seconds)), QString::fromUtf8(c.text)) << c.seconds;
    // A failed save hides the time of the last good one, even when that was only a moment ago.
    state.draftSaveFailed = true;
    EXPECT_EQ(draftSaveStatusText(state, saved), QStringLiteral("Autozapis nie powiódł się"));
}

TEST(CreatingPage, AutosaveIsWatchedOnlyWhileTheStatusIsShown)
{
    PageFixture f;
    // Building the page does not start the autosave; showing it does.
    EXPECT_EQ(f.autosaveWatches, 0);
    f.page->show();
    EXPECT_EQ(f.autosaveWatches, 1);
    EXPECT_FALSE(f.autosave.expired());
    f.page->hide(); // a page pushed over the editor
    EXPECT_TRUE(f.autosave.expired());
    // Showing the page again asks for a new token, since the old one ended when the page was
    // hidden.
    f.page->show();
    EXPECT_EQ(f.autosaveWatches, 2);
}

TEST(CreatingPage, LeavingThroughTheRouterSavesTheDraft)
{
    auto drafts = std::make_shared<veskar::creator::testing::FakeDrafts>();
    auto e = std::make_shared<CreatingNotifier>(drafts, nullptr, std::make_shared<DraftsChangedHub>());
    CreatingPageServices s;
    s.editor = e;
    s.port = std::make_shared<IdlePort>();
    s.logo = []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    s.organisationName = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    s.watchAutosave = [] { return std::make_shared<int>(1); };
    s.warn = [](const QString&) {};
    s.openGenerate = [](QWidget*, TemplateDraftPtr) {};
    s.back = [](QWidget*) {};
    router::RouterConfig config;
    config.initialLocation = QStringLiteral("/home");
    config.routes.push_back(router::Route{"/home", "home", [](const router::RouteState&) { return new QLabel; },
                                          nullptr});
    // The route captures the services by reference and copies them into the page, so they are
    // declared before the router and outlive it.
    config.routes.push_back(router::Route{"/creator", "createForm",
                                          [&s](const router::RouteState&) { return new CreatingPage(s, std::nullopt); },
                                          nullptr});
    router::Router r(std::move(config));

    r.push(QStringLiteral("/creator"));
    // Makes the editor differ from a pristine one; otherwise leaving would have nothing to save
    // and the last check could not succeed.
    e->addQuestion(QuestionType::open);
    r.push(QStringLiteral("/home")); // a page over the editor is no leave
    r.pop();
    // Gives a wrongly started save time to reach the fake repository before the list is checked.
    QTest::qWait(10);
    EXPECT_TRUE(drafts->saved.isEmpty());
    // This pop removes the editor page itself, and only that counts as leaving. The save runs on
    // its own, so the next line waits for it.
    r.pop();
    QTRY_COMPARE(drafts->saved.size(), 1);
}

// The real wiring of both pages over fake ports, on a router that knows the routes they use.
struct PublishingApp
{
    // Declared before the drafts, which take the log in their initializer. One log is shared by
    // the fakes, so the tests can see calls from different ports in one place.
    std::shared_ptr<veskar::creator::testing::CallLog> log = std::make_shared<veskar::creator::testing::CallLog>();
    std::shared_ptr<veskar::creator::testing::FakeDrafts> drafts =
        std::make_shared<veskar::creator::testing::FakeDrafts>(log);
    // Declared before the router, so it is destroyed after it: the pages get their services from
    // this container.
    di::Container container;
    std::unique_ptr<router::Router> router;

    PublishingApp()
    {
        // The overrides are in place before the router exists, so no page can reach a real port.
        // They capture this object's address, so it has to stay where it was built.
        container.overrideWith(surveyPdfPortProvider, [this](di::Ref&) {
            return std::make_shared<veskar::creator::testing::FakePdfPort>(log);
        });
        container.overrideWith(userRepositoryProvider,
                               [this](di::Ref&) { return std::make_shared<veskar::creator::testing::FakeUsers>(log); });
        container.overrideWith(templateRepositoryProvider, [this](di::Ref&) {
            return std::make_shared<veskar::creator::testing::FakeTemplates>(log);
        });
        // Hands out the very object the test inspects, not a new fake, so a draft written by the
        // page shows up there.
        container.overrideWith(savedDraftRepositoryProvider, [this](di::Ref&) { return drafts; });
        di::Container* c = &container;
        router::RouterConfig config;
        config.initialLocation = QStringLiteral("/search");
        for (const char* name : {"search", "print"})
            config.routes.push_back(router::Route{QStringLiteral("/") + QLatin1String(name), QLatin1String(name),
                                                  [](const router::RouteState&) { return new QLabel; }, nullptr});
        config.routes.push_back(router::Route{"/creator", "createForm",
                                              [c](const router::RouteState& state) -> QWidget* {
                                                  std::optional<SavedDraft> draft;
                                                  // The pointer is null when the page was pushed
                                                  // without a draft, and the editor then starts empty.
                                                  if (const auto* saved = state.argumentAs<SavedDraft>())
                                                      draft = *saved;
                                                  return new CreatingPage(creatingPageServices(*c), draft);
                                              },
                                              nullptr});
        config.routes.push_back(router::Route{"/creator/steps", "creatorSteps",
                                              [c](const router::RouteState& state) -> QWidget* {
                                                  // Dereferenced without a check: this route must be
                                                  // pushed with a TemplateDraftPtr.
                                                  const TemplateDraftPtr draft = *state.argumentAs<TemplateDraftPtr>();
                                                  return new GeneratePdfPage(generatePdfPageServices(*c, draft));
                                              },
                                              nullptr});
        router = std::make_unique<router::Router>(std::move(config));
        router->resize(1280, 720);
        // Shown because the test uses mouse and keyboard events and because the page restores its
        // draft and watches autosave on being shown.
        router->show();
    }
};

// Publishing ends the life of the draft. The editor page still holds unsaved edits when the next
// step replaces it, so its save on leaving would bring the published survey back as a draft. The
// rows cover a new design and a saved draft, which reach that point by different ways.
TEST(CreatingPage, LeavingThroughThePublishedSurveysNextStepsLeavesNoDraft)
{
    struct Case
    {
        const char* name;
        bool fromSavedDraft;
        bool toPrinting;
        const char* location;
    };
    const Case cases[] = {{"a new design, back to the list", false, false, "/search"},
                          {"a new design, on to printing", false, true, "/print"},
                          {"a saved draft edited since, back to the list", true, false, "/search"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublishingApp app;
        const SavedDraft saved = sampleDraft();
        app.router->pushNamed(QStringLiteral("createForm"), {}, {}, c.fromSavedDraft ? std::any(saved) : std::any());
        auto* creator = qobject_cast<CreatingPage*>(app.router->currentPage());
        ASSERT_NE(creator, nullptr);
        if (c.fromSavedDraft) {
            // The draft arrives after the page is shown. Typing before that would be lost or mixed
            // with the restored title.
            QTRY_COMPARE(creator->panel()->titleField()->text(), saved.title);
            // Editing after the restore makes the state differ from the stored draft. Without this
            // a save would be skipped anyway and the empty list would prove nothing.
            QTest::keyClicks(creator->panel()->titleField(), QStringLiteral(" 2027"));
        } else {
            // The new design gets a title and one question with text, the least that lets the
            // generate button go on.
            QTest::keyClicks(creator->panel()->titleField(), QStringLiteral("Ankieta wypisowa"));
            QTest::mouseClick(creator->panel()->paletteTile(QuestionType::open), Qt::LeftButton);
            ASSERT_EQ(creator->panel()->cards().size(), 1);
            QTest::keyClicks(creator->panel()->cards().front()->textField(), QStringLiteral("Uwagi"));
        }
        QTest::mouseClick(creator->generateButton(), Qt::LeftButton);
        auto* generate = qobject_cast<GeneratePdfPage*>(app.router->currentPage());
        ASSERT_NE(generate, nullptr);
        // Generating and publishing run as coroutines over the fakes, so the success view is
        // waited for.
        QTRY_COMPARE(generate->view(), GeneratePdfPage::View::success);
        // Compares with the flag, so it checks both ways: publishing removes the draft it came
        // from, and a new design removes none.
        EXPECT_EQ(app.log->calls.contains(QStringLiteral("removeDraft ") + saved.uid), c.fromSavedDraft);

        QTest::mouseClick(c.toPrinting ? generate->printButton() : generate->listButton(), Qt::LeftButton);
        QTRY_COMPARE(app.router->location(), QString::fromLatin1(c.location));
        QTest::qWait(50); // a save would have been started at once, without waiting
        EXPECT_TRUE(app.drafts->saved.isEmpty()) << "written back: " << app.drafts->saved.value(0).title.toStdString();
    }
}

TEST(CreatingPage, RestoresTheDraftOnceAndRefreshesThePreview)
{
    PageFixture f(sampleDraft());
    f.page->show();
    // Restoring happens after the page is shown, not in its constructor, so the state is waited
    // for.
    QTRY_COMPARE(f.e->state().questions.size(), 3);
    EXPECT_EQ(f.page->panel()->titleField()->text(), QStringLiteral("Ankieta **satysfakcji** pacjenta"));
    EXPECT_EQ(f.page->panel()->titleField()->cursorPosition(), f.page->panel()->titleField()->text().size());
    EXPECT_EQ(f.page->previewRequest()->inputs(), PreviewInputs::fromState(f.e->state()));
    // Leaves two questions. Hiding and showing the page must not load the draft again, which would
    // bring the third back.
    f.e->removeQuestion(QStringLiteral("q3"));
    f.page->hide();
    f.page->show();
    QTest::qWait(20);
    EXPECT_EQ(f.e->state().questions.size(), 2);
}

TEST(CreatingPage, FooterRulesAndGenerate)
{
    PageFixture f;
    f.page->show();
    EXPECT_EQ(f.page->statusText(), QStringLiteral("Uzupełnij brakujące pola przed generowaniem"));
    // The button can be clicked on an incomplete form; the click explains what is missing and
    // marks the fields, and nothing is generated.
    f.page->generateButton()->click();
    EXPECT_EQ(f.warnings, QStringList{QStringLiteral("Formularz zawiera błędy. Sprawdź pola oznaczone na czerwono.")});
    EXPECT_TRUE(f.generated.isEmpty());
    // Checks the label's own hidden flag, which does not depend on whether its parents are on
    // screen.
    EXPECT_FALSE(f.page->panel()->titleError()->isHidden());

    f.e->updateTitle(QStringLiteral("Ab"));
    // A new question has no text yet, so the next call fills it in; the two-letter title is then
    // the only thing left to complain about.
    f.e->addQuestion(QuestionType::open);
    f.e->updateQuestion(f.e->state().questions[0].uid, QStringLiteral("Uwagi"));
    // Two characters: every question is ready, the text still asks for more, the button stays.
    EXPECT_EQ(f.page->statusText(), QStringLiteral("Uzupełnij brakujące pola przed generowaniem"));
    EXPECT_TRUE(f.page->generateButton()->isEnabled());
    f.e->updateTitle(QStringLiteral("Abc"));
    EXPECT_EQ(f.page->statusText(), QStringLiteral("Dokument jest gotowy do wygenerowania"));
    f.page->generateButton()->click();
    ASSERT_EQ(f.generated.size(), 1);
    EXPECT_EQ(f.generated[0]->title, QStringLiteral("Abc"));
    f.e->updateTitle(QStringLiteral("Abcd"));
    EXPECT_EQ(f.generated[0]->title, QStringLiteral("Abc")); // a snapshot

    // A draft of the unavailable type can still be opened. Its segment is checked but disabled, so
    // the user sees the type and can only switch away from it.
    SavedDraft linked = sampleDraft();
    linked.surveyType = templates::SurveyType::linkedPages;
    f.e->restoreDraft(linked);
    EXPECT_EQ(f.page->statusText(), QStringLiteral("Tworzenie ankiet typu B jest tymczasowo niedostępne."));
    EXPECT_FALSE(f.page->generateButton()->isEnabled());
    auto* panel = f.page->panel();
    EXPECT_TRUE(panel->typeSegment(templates::SurveyType::linkedPages)->isChecked());
    EXPECT_FALSE(panel->typeSegment(templates::SurveyType::linkedPages)->isEnabled());
    EXPECT_EQ(panel->typeNote(),
              QStringLiteral("Tworzenie ankiet typu B jest tymczasowo niedostępne. Możesz wybrać ankietę A."));
    // Changing to the available type goes through the editor, and the note then describes that
    // type.
    panel->typeSegment(templates::SurveyType::standard)->click();
    EXPECT_EQ(f.e->state().surveyType, templates::SurveyType::standard);
    EXPECT_EQ(panel->typeNote(), QStringLiteral("Odpowiedzi z różnych stron są analizowane niezależnie."));
}

// The counts are picked for the Polish plural: 1 takes one form, 2 and 22 another, and 0, 5 and 12
// the third. 12 ends in 2 like 22 and still differs from it.
TEST(CreationPanel, CountLineIdentityAndPalette)
{
    auto e = editor();
    TemplateCreationPanel panel(e);
    const struct
    {
        int count;
        const char* word;
    } cases[] = {{0, "0 pytań"}, {1, "1 pytanie"}, {2, "2 pytania"},
                 {5, "5 pytań"}, {12, "12 pytań"}, {22, "22 pytania"}};
    for (const auto& c : cases) {
        // Questions are only added, so the rows have to be in rising order.
        while (e->state().questions.size() < c.count)
            panel.paletteTile(QuestionType::open)->click();
        EXPECT_EQ(panel.countLine(),
                  QString::fromUtf8(c.word) + QStringLiteral(" · pytania widzisz od razu na podglądzie obok"));
    }
    EXPECT_EQ(panel.organisationName(), QStringLiteral("Twoja organizacja"));
    EXPECT_FALSE(panel.showsLogo());
    // A name made of spaces counts as missing and falls back to the default text.
    panel.setIdentity(IdentityInfo{std::nullopt, QStringLiteral("  ")});
    EXPECT_EQ(panel.organisationName(), QStringLiteral("Twoja organizacja"));
    // The tags have to appear as typed. With automatic text detection the label would read them as
    // formatting, so its format is checked as well.
    panel.setIdentity(IdentityInfo{std::nullopt, QStringLiteral("<b>Szpital</b>")});
    EXPECT_EQ(panel.organisationName(), QStringLiteral("<b>Szpital</b>"));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("organisationName"))->textFormat(), Qt::PlainText);
}

TEST(CreatingPage, AtTheWindowsSizeTileTextsEndWithAnEllipsisAndTheLayoutNoteHasItsRoom)
{
    // Text widths depend on the fonts and the theme, so both are set before the page is built and
    // measured.
    theme::registerInterfaceFonts();
    theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    PageFixture f;
    f.page->resize(1280, 720);
    f.page->show();
    f.e->addQuestion(QuestionType::multiLabelWithCode);
    // Lets the layout and the entrance of the new card finish before anything is measured.
    QTest::qWait(50);
    for (QuestionType type : {QuestionType::open, QuestionType::multiNumeric, QuestionType::multiLabelWithCode}) {
        for (auto* label : f.page->panel()->paletteTile(type)->findChildren<theme::ElidedLabel*>()) {
            // A tile text may take one line only: either the whole text fits or the line ends with
            // the ellipsis character. A text cut off without it would fail.
            const QStringList lines = label->shownLines();
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0] == label->text() || lines[0].endsWith(QChar(0x2026)))
                << lines[0].toStdString() << " of " << label->text().toStdString();
        }
    }
    QuestionCard* card = f.card(0);
    ASSERT_NE(card, nullptr);
    auto* note = card->findChild<QLabel*>(QStringLiteral("layoutNote"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    // Compares the note's height with what its wrapped text needs at the current width; a smaller
    // height would cut off the last line.
    EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "every wrapped line has its room";
    for (auto* segment : card->layoutSelector()->findChildren<QPushButton*>())
        EXPECT_LE(segment->geometry().bottom(), note->geometry().top()) << "the segments do not cover the note";
}

TEST(QuestionCard, MoveButtonsFollowThePosition)
{
    // A single question can move neither way, the first of three only down and the last only up.
    const struct
    {
        int questions;
        int index;
        bool up;
        bool down;
    } cases[] = {{1, 0, false, false}, {3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}};
    for (const auto& c : cases) {
        auto e = editor();
        TemplateCreationPanel panel(e);
        for (int i = 0; i < c.questions; ++i)
            e->addQuestion(QuestionType::open);
        QuestionCard* card = panel.cards().value(c.index);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->moveUpButton()->isEnabled(), c.up) << c.questions << "/" << c.index;
        EXPECT_EQ(card->moveDownButton()->isEnabled(), c.down) << c.questions << "/" << c.index;
    }
}

TEST(QuestionCard, RangeEditorTable)
{
    // The question starts with 1 to 5. Only 1 to 62 is accepted; 63 values, equal bounds, reversed
    // bounds and an empty bound keep the old scale. The bounds are entered one after the other, so
    // entering 5 as the lower bound already meets the stored upper bound 5 and is refused before
    // the second field changes.
    const struct
    {
        const char* from;
        const char* to;
        const char* scale;
        int answers;
    } cases[] = {
        {"1", "62", "1—62", 62}, {"1", "63", "1—5", 5}, {"5", "5", "1—5", 5}, {"5", "1", "1—5", 5}, {"", "7", "1—5", 5},
    };
    for (const auto& c : cases) {
        auto e = editor();
        TemplateCreationPanel panel(e);
        e->addQuestion(QuestionType::multiNumeric);
        QuestionCard* card = panel.cards().value(0);
        ASSERT_EQ(card->rangePreview(), QStringLiteral("1—5"));
        // Each bound pasted whole (typing "63" would pass through the valid "6").
        for (auto [field, text] : {std::pair{card->rangeFrom(), c.from}, std::pair{card->rangeTo(), c.to}}) {
            field->setText(QString::fromLatin1(text));
            // Setting text from code does not emit textEdited, so the signal the card listens to
            // for typing is sent by hand.
            emit field->textEdited(field->text());
        }
        EXPECT_EQ(card->rangePreview(), QString::fromUtf8(c.scale)) << c.from << "-" << c.to;
        EXPECT_EQ(e->state().questions[0].answers.size(), c.answers) << c.from << "-" << c.to;
        EXPECT_EQ(card->rangeTo()->text(), QString::fromLatin1(c.to)); // what the user typed stays
        // An unrelated edit keeps the typed bounds; a new stored range replaces them.
        const QString uid = e->state().questions[0].uid;
        e->updateQuestion(uid, QStringLiteral("Jak oceniasz opiekę?"));
        EXPECT_EQ(card->rangeFrom()->text(), QString::fromLatin1(c.from));
        EXPECT_EQ(card->rangeTo()->text(), QString::fromLatin1(c.to));
        // A range stored from outside is newer than the typed text, so here the fields have to
        // follow the editor.
        e->setNumericRange(uid, 2, 4);
        EXPECT_EQ(card->rangeFrom()->text(), QStringLiteral("2"));
        EXPECT_EQ(card->rangeTo()->text(), QStringLiteral("4"));
    }
}

TEST(QuestionCard, QuestionTextFollowsAnOutsideChangeAndKeepsTheCaret)
{
    auto e = editor();
    TemplateCreationPanel panel(e);
    e->addQuestion(QuestionType::open);
    QuestionCard* card = panel.cards().value(0);
    const QString uid = e->state().questions[0].uid;
    QTest::keyClicks(card->textField(), QStringLiteral("Uwagi"));
    // Puts the caret inside the text, so that a jump to either end after the update would be
    // noticed.
    card->textField()->setCursorPosition(2);
    e->updateQuestion(uid, QStringLiteral("Uwagi końcowe"));
    EXPECT_EQ(card->textField()->text(), QStringLiteral("Uwagi końcowe"));
    EXPECT_EQ(card->textField()->cursorPosition(), 2);
    // The caret stood at 2 and the new text has one character, so it stops at 1.
    e->updateQuestion(uid, QStringLiteral("U"));
    EXPECT_EQ(card->textField()->cursorPosition(), 1) << "no further than the new text";
}

TEST(QuestionCard, CodedAnswersTypeSwitchAndActivation)
{
    auto e = editor();
    TemplateCreationPanel panel(e);
    panel.show();
    e->addQuestion(QuestionType::open);
    e->addQuestion(QuestionType::multiLabelWithCode);
    QuestionCard* first = panel.cards()[0];
    QuestionCard* coded = panel.cards()[1];
    EXPECT_TRUE(first->layoutSelector()->isHidden());
    auto rows = coded->answerRows();
    ASSERT_GE(rows.size(), 2);
    // Removes rows from the end until two are left. The rows are read again in each round because
    // a removal changes the list.
    while (coded->answerRows().size() > 2)
        coded->answerRows().back().remove->click();
    // Fetched again, since the earlier copy can still hold rows that have been removed.
    rows = coded->answerRows();
    ASSERT_EQ(rows.size(), 2);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.remove->isEnabled());
        EXPECT_EQ(row.remove->toolTip(), QStringLiteral("Pytanie musi mieć co najmniej dwie odpowiedzi"));
    }
    // Letters store no code, and the field keeps them.
    QTest::keyClick(rows[0].code, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selected the old code, so the typed letters replace it and do not extend it.
    QTest::keyClicks(rows[0].code, QStringLiteral("ab"));
    EXPECT_EQ(e->state().questions[1].answers[0].code, std::nullopt);
    EXPECT_EQ(rows[0].code->text(), QStringLiteral("ab"));
    QTest::keyClick(rows[0].code, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(rows[0].code, QStringLiteral("7"));
    EXPECT_EQ(e->state().questions[1].answers[0].code, std::optional<int>(7));

    // A button pressed on an inactive card makes it active and does its work.
    e->setActiveQuestion(e->state().questions[1].uid);
    ASSERT_FALSE(first->isActive());
    // The first card is inactive and at index 0. One click has to do two things: activate it and
    // move it to index 1, where the following checks look for it.
    QTest::mouseClick(first->moveDownButton(), Qt::LeftButton);
    EXPECT_EQ(e->state().activeQuestionUid, std::optional<QString>(first->uid()));
    EXPECT_EQ(e->state().questions[1].uid, first->uid());

    // Switching the type shows the fitting editor and the layout control.
    first->typeBox()->setCurrentIndex(1);
    // The combo box emits activated only on a user's choice, not on setCurrentIndex, so the test
    // sends it itself. Index 1 is the numeric type and index 0 the open one.
    emit first->typeBox()->activated(1);
    EXPECT_EQ(e->state().questions[1].type, QuestionType::multiNumeric);
    EXPECT_NE(first->rangeFrom(), nullptr);
    EXPECT_FALSE(first->layoutSelector()->isHidden());
    first->typeBox()->setCurrentIndex(0);
    emit first->typeBox()->activated(0);
    EXPECT_TRUE(first->layoutSelector()->isHidden());
    // An open question has no range editor, so the accessor returns null; callers must not use the
    // field without knowing the type.
    EXPECT_EQ(first->rangeFrom(), nullptr);
}

// Only the active card casts a shadow, below its body; the change runs its short animation.
TEST(QuestionCard, ActiveCardCastsAShadow)
{
    auto e = editor();
    TemplateCreationPanel panel(e);
    panel.resize(700, 900);
    panel.show();
    e->addQuestion(QuestionType::open);
    e->addQuestion(QuestionType::open);
    QuestionCard* first = panel.cards()[0];
    QuestionCard* second = panel.cards()[1];
    e->setActiveQuestion(first->uid());
    // The entrance animation fades the cards in first.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return first->activeProgress() == 1.0 && second->activeProgress() == 0.0 && first->graphicsEffect() == nullptr
               && second->graphicsEffect() == nullptr;
    }));
    // Draws the card onto white and reads one pixel in the middle of the strip kept free below the
    // body, half of that strip above the lower edge. Pure white, 255, means no shadow; anything
    // under 250 is clearly darker.
    const auto shadeBelow = [](QuestionCard* card) {
        QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return qGray(image.pixel(card->width() / 2, card->height() - QuestionCard::kShadowRoom.bottom() / 2));
    };
    EXPECT_LT(shadeBelow(first), 250);
    EXPECT_EQ(shadeBelow(second), 255);

    e->setActiveQuestion(second->uid());
    EXPECT_TRUE(second->isActive());
    // The card is active at once, while its progress has only begun to rise from 0 to 1. Both
    // cards have to finish before the shadows are compared again.
    EXPECT_LT(second->activeProgress(), 1.0); // still changing
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->activeProgress() == 1.0 && first->activeProgress() == 0.0; }));
    EXPECT_EQ(shadeBelow(first), 255);
    EXPECT_LT(shadeBelow(second), 250);
}

// The type icon stands beside the titles; badge and buttons follow them on a wide card and go under
// them on a narrow one, as does the layout selector under the drop-down.
TEST(QuestionCard, HeaderAndSettingsFollowTheCardWidth)
{
    const struct
    {
        QuestionType type;
        const char* icon;
    } types[] = {{QuestionType::open, "edit_note"},
                 {QuestionType::multiNumeric, "tag"},
                 {QuestionType::multiLabelWithCode, "checklist"}};
    for (const auto& t : types) {
        auto e = editor();
        e->addQuestion(t.type);
        // The card works without a panel; it needs only the editor and the uid of an existing
        // question.
        QuestionCard card(e, e->state().questions.back().uid);
        EXPECT_EQ(card.typeIconName(), QLatin1String(t.icon));
    }

    auto e = editor();
    e->addQuestion(QuestionType::multiLabelWithCode);
    QuestionCard card(e, e->state().questions.back().uid);
    auto* icon = card.findChild<QWidget*>(QStringLiteral("typeIcon"));
    ASSERT_NE(icon, nullptr);
    // Converts to the card's coordinates, because widgets with different parents cannot be
    // compared by their own geometry.
    const auto rect = [&card](QWidget* w) { return QRect(w->mapTo(&card, QPoint()), w->size()); };
    // The wide size comes twice, so the test also shows that a stacked card goes back to one row.
    const struct
    {
        int width;
        bool stacked;
    } widths[] = {{900, false}, {400, true}, {900, false}};
    card.show();
    for (const auto& c : widths) {
        card.resize(c.width, 700);
        // Applies the pending layout at once, and the event loop then delivers the resizes that
        // follow from it.
        card.layout()->activate();
        QApplication::processEvents();
        EXPECT_EQ(card.width(), c.width);
        // If the minimum width were larger than the card, the content would be squeezed or cut off
        // even though the resize succeeded.
        EXPECT_LE(card.minimumSizeHint().width(), c.width);
        EXPECT_EQ(card.headerStacked(), c.stacked) << c.width;
        EXPECT_EQ(card.settingsStacked(), c.stacked) << c.width;
        const QRect title = rect(card.typeTitleLabel());
        const QRect actions = rect(card.headerActions());
        const QRect glyph = rect(icon);
        EXPECT_TRUE(icon->isVisible());
        EXPECT_LE(glyph.right(), title.left()) << c.width;
        EXPECT_LE(actions.right(), card.width()) << c.width;
        if (c.stacked) {
            EXPECT_GT(actions.top(), title.bottom()) << c.width;
            EXPECT_GE(rect(card.layoutSelector()).top(), rect(card.typeBox()).bottom()) << c.width;
        } else {
            // Beside means both to the right of the title and overlapping it in height; the first
            // check alone would also accept a lower row.
            EXPECT_GT(actions.left(), title.right()) << c.width;
            EXPECT_LT(actions.top(), title.bottom()) << c.width;
            EXPECT_GT(rect(card.layoutSelector()).left(), rect(card.typeBox()).right()) << c.width;
        }
    }
}

// In the page's resizable scroll area a narrow panel keeps its cards within the visible width.
TEST(QuestionCard, NarrowPanelKeepsCardsInView)
{
    auto e = editor();
    e->addQuestion(QuestionType::multiLabelWithCode);
    e->addQuestion(QuestionType::multiNumeric);
    QScrollArea scroll;
    // The panel takes the width of the viewport but not less than its own minimum. With the
    // horizontal bar switched off, a minimum that is too wide would leave the card edges out of
    // reach.
    scroll.setWidgetResizable(true);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new TemplateCreationPanel(e);
    scroll.setWidget(panel);
    scroll.resize(420, 800);
    scroll.show();
    QApplication::processEvents();
    for (QuestionCard* card : panel->cards()) {
        // Maps the card's last pixel column, width - 1, into the viewport, where it must lie
        // before the first column outside.
        EXPECT_LT(card->mapTo(scroll.viewport(), QPoint(card->width() - 1, 0)).x(), scroll.viewport()->width());
        EXPECT_TRUE(card->headerStacked());
    }
}

TEST(QuestionCard, DeleteAsksFirst)
{
    auto e = editor();
    TemplateCreationPanel panel(e);
    panel.show();
    e->addQuestion(QuestionType::open);
    QuestionCard* card = panel.cards()[0];
    // The click returns while the dialog is open, so the dialog does not block and the test can
    // press its buttons.
    card->deleteButton()->click();
    auto* dialog = card->findChild<QDialog*>(QStringLiteral("deleteQuestionDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(QStringLiteral("cancelDelete"))->click();
    EXPECT_EQ(e->state().questions.size(), 1);
    card->deleteButton()->click();
    QTRY_VERIFY(card->findChild<QDialog*>(QStringLiteral("deleteQuestionDialog")) != nullptr);
    // The cancelled dialog may still be among the card's children, so the last one, the newest, is
    // used.
    auto* second = card->findChildren<QDialog*>(QStringLiteral("deleteQuestionDialog")).back();
    second->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
    EXPECT_TRUE(e->state().questions.isEmpty());
}

// The page opened from a draft with the real generator; a PNG when VESKAR_SCREENS_DIR is set.
TEST(CreatingPage, OpenedDraftPreviewIsCurrent)
{
    const QString screens = qEnvironmentVariable("VESKAR_SCREENS_DIR");
    // The fonts and the theme matter only for the picture, so an ordinary run leaves the
    // application's style alone.
    if (!screens.isEmpty()) {
        theme::registerInterfaceFonts();
        theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    }
    PageFixture f(sampleDraft(), std::make_shared<PlenkoPdfPort>());
    f.page->show();
    QTRY_COMPARE(f.e->state().questions.size(), 3);
    // Real generation can take longer than the default wait, hence the 30 seconds. The badge says
    // current only when the shown preview belongs to the present state of the editor.
    QTRY_COMPARE_WITH_TIMEOUT(f.page->preview()->badge(), CreatorLivePreview::Badge::current, 30000);
    EXPECT_EQ(f.page->previewNotifier()->preview()->pageCount, 1);
    EXPECT_EQ(f.page->statusText(), QStringLiteral("Dokument jest gotowy do wygenerowania"));
    if (!screens.isEmpty()) {
        // Gives running animations time to end, so that the picture shows the page at rest.
        QTest::qWait(900);
        QImage image(f.page->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        f.page->render(&image);
        image.save(QDir(screens).filePath(QStringLiteral("creator2-creator.png")));
    }
}

} // namespace
