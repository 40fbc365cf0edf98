// The generate page over the real publishing flow with fake repositories and generator.

#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/GeneratePdfNotifier.h"
#include "features/creator/presentation/GeneratePdfPage.h"

#include "fakes/FakeCreatorPorts.h"

#include "shared/theme/AppTheme.h"

#include <plenko/MarkupText.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;
namespace fake = veskar::creator::testing;

namespace {

// The flow, its fakes and two records of what reached the outside: published for the flow's
// callback, navigations for the page's buttons. The callbacks capture this, so a Publishing has to
// stay at its address and outlive the pages built from it; the tests declare it before the page
// for that reason.
struct Publishing
{
    std::shared_ptr<fake::CallLog> log = std::make_shared<fake::CallLog>();
    std::shared_ptr<fake::FakeUsers> users = std::make_shared<fake::FakeUsers>(log);
    std::shared_ptr<fake::FakeTemplates> templates = std::make_shared<fake::FakeTemplates>(log);
    std::shared_ptr<fake::FakeDrafts> drafts = std::make_shared<fake::FakeDrafts>(log);
    std::shared_ptr<GenerateTemplateFlow> flow;
    QStringList published;
    QStringList navigations;

    Publishing()
    {
        flow = std::make_shared<GenerateTemplateFlow>(users, templates, std::make_shared<fake::FakePdfPort>(log),
                                                      CreateTemplate{}, drafts);
        // An entry is the template uid, with " +drafts" appended when the flow reports the draft
        // as deleted. One string comparison then covers both which template was published and
        // whether the draft list changed too.
        flow->setOnPublished([this](const QString& uid, bool draftDeleted) {
            published << uid + (draftDeleted ? QStringLiteral(" +drafts") : QString());
        });
    }

    // Each call wraps the draft in a new GeneratePdfNotifier but hands over the same flow, so two
    // pages from one Publishing share the fakes, the log and the published list.
    std::unique_ptr<GeneratePdfPage> page(const TemplateDraftPtr& draft)
    {
        GeneratePdfPageServices s;
        s.notifier = std::make_shared<GeneratePdfNotifier>(draft, flow);
        s.openTemplate = [this](QWidget*, const QString& uid, const QString& title) {
            navigations << QStringLiteral("templatePreview %1 %2").arg(uid, title);
        };
        s.goPrint = [this](QWidget*) { navigations << QStringLiteral("print"); };
        s.goSearch = [this](QWidget*) { navigations << QStringLiteral("search"); };
        s.backToDraft = [this](QWidget*) { navigations << QStringLiteral("pop"); };
        return std::make_unique<GeneratePdfPage>(std::move(s));
    }
};

// The smallest design used here that can be published: one open question without answers. Passing
// a draftUid marks it as coming from a saved draft; nullopt means there is no draft to delete or
// mention.
TemplateDraftPtr design(const QString& title, std::optional<QString> draftUid = std::nullopt)
{
    CreationPanelState state;
    state.title = title;
    QuestionUi q;
    q.uid = QStringLiteral("q1");
    q.text = QStringLiteral("Uwagi");
    q.type = QuestionType::open;
    state.questions = {q};
    state.draftUid = std::move(draftUid);
    return TemplateDraft::fromState(state);
}

TEST(GeneratePdfPage, StagesPercentagesAndSuccess)
{
    Publishing run;
    // With the template gate closed the save stage cannot finish, which holds the page at a known
    // stage. Otherwise the run could reach success before the intermediate texts are read.
    run.templates->gate.m_open = false;
    const QString title = QStringLiteral("**Ocena** & <b>opieki</b> #1?");
    auto page = run.page(design(title, QStringLiteral("0b7c6f1e-3a2d-4c5b-9e8f-1a2b3c4d5e6f")));
    EXPECT_EQ(page->headline(), QStringLiteral("Przygotowujemy ankietę"));
    EXPECT_EQ(page->percentText(), QStringLiteral("0%"));
    // The title carries bold marks, an ampersand, HTML tags and URL characters. The view must give
    // it back character for character, and the openTemplate callback below must receive it just as
    // raw.
    EXPECT_EQ(page->titleView()->text(), title);
    // Four of the five stages are done while the save is held, so 4 / 5 gives 80%.
    QTRY_COMPARE(page->percentText(), QStringLiteral("80%"));
    EXPECT_EQ(page->progressValue(), 80);
    if (const QString screens = qEnvironmentVariable("VESKAR_SCREENS_DIR"); !screens.isEmpty()) {
        veskar::theme::registerInterfaceFonts();
        veskar::theme::applyTheme(*qApp, veskar::theme::StudioAppTheme::build());
        page->resize(900, 640);
        page->show();
        QTest::qWait(200);
        QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        page->render(&image);
        image.save(QDir(screens).filePath(QStringLiteral("creator2-generate.png")));
    }
    EXPECT_EQ(page->stageStatuses(), (QStringList{"Gotowe", "Gotowe", "Gotowe", "Gotowe", "W toku"}));
    // Stages are counted from zero, so 4 is the fifth one, the same that reads "W toku" in the
    // status list.
    EXPECT_EQ(page->spinningStage(), 4) << "the running stage shows the spinning indicator";
    page->retryButton()->click(); // not from the working view
    run.templates->gate.release();
    QTRY_COMPARE(page->view(), GeneratePdfPage::View::success);
    EXPECT_EQ(page->headline(), QStringLiteral("Ankieta jest gotowa"));
    EXPECT_EQ(run.published, QStringList{QStringLiteral("uid-SHORT1 +drafts")});
    // One save proves that the retry click in the working view started no second run; had it done
    // so, a second saveTemplate would be logged.
    EXPECT_EQ(run.log->calls.filter(QStringLiteral("saveTemplate")).size(), 1);

    page->openButton()->click();
    page->printButton()->click();
    page->listButton()->click();
    EXPECT_EQ(run.navigations, (QStringList{QStringLiteral("templatePreview uid-SHORT1 ") + title, "print", "search"}));
}

TEST(GeneratePdfPage, NoLogoErrorAndRetry)
{
    Publishing run;
    run.users->logoMissing = true;
    auto page = run.page(design(QStringLiteral("Ankieta")));
    QTRY_COMPARE(page->view(), GeneratePdfPage::View::error);
    EXPECT_EQ(page->headline(), QStringLiteral("Nie udało się przygotować ankiety"));
    EXPECT_EQ(page->errorMessage(),
              QStringLiteral("Brak logo organizacji. Dodaj je w ustawieniach, aby wygenerować ankietę."));
    EXPECT_EQ(page->errorHint(), QStringLiteral("Spróbuj ponownie lub wróć do edycji ankiety."));
    EXPECT_TRUE(run.published.isEmpty());

    // The fake answers normally from here on, so the same page and notifier can run the stages
    // again from the error view and succeed.
    run.users->logoMissing = false;
    page->retryButton()->click();
    QTRY_COMPARE(page->view(), GeneratePdfPage::View::success);
    EXPECT_EQ(run.published, QStringList{QStringLiteral("uid-SHORT1")}); // no draft: only the template list
}

TEST(GeneratePdfPage, SavedDraftHintAndUnreadableDesign)
{
    Publishing run;
    run.users->logoMissing = true;
    auto page = run.page(design(QStringLiteral("A"), QStringLiteral("0b7c6f1e-3a2d-4c5b-9e8f-1a2b3c4d5e6f")));
    QTRY_COMPARE(page->view(), GeneratePdfPage::View::error);
    // The hint depends on the draftUid: this design has one, so the text says the draft is not
    // lost, while the design without one in the previous test is told it may go back to editing.
    EXPECT_EQ(page->errorHint(), QStringLiteral("Spróbuj ponownie. Szkic ankiety nie został utracony."));
    page->backButton()->click();
    EXPECT_EQ(run.navigations, QStringList{QStringLiteral("pop")});

    // A coded answer without a code cannot be mapped: the error view, not a crash.
    CreationPanelState state;
    state.title = QStringLiteral("Zła");
    QuestionUi q;
    q.uid = QStringLiteral("q1");
    q.type = QuestionType::multiLabelWithCode;
    q.answers = {AnswerUi::create(1, QStringLiteral("Tak")), AnswerUi::create(2, QStringLiteral("Nie"))};
    state.questions = {q};
    auto broken = run.page(TemplateDraft::fromState(state));
    // Read straight after construction, with no event loop turn in between: the mapping failure
    // has to be known before any stage runs.
    EXPECT_EQ(broken->view(), GeneratePdfPage::View::error);
    EXPECT_EQ(broken->errorMessage(), UnexpectedError().displayMessage());
    // Retrying cannot help, because the design itself is what fails to map. The short wait gives a
    // wrongly started run time to change the view before it is checked again.
    broken->retryButton()->click();
    QTest::qWait(20);
    EXPECT_EQ(broken->view(), GeneratePdfPage::View::error);
}

TEST(GeneratePdfPage, TwoPushesTwoRunsAndLeavingDuringTheSave)
{
    Publishing run;
    const auto draft = design(QStringLiteral("Ankieta"), QStringLiteral("0b7c6f1e-3a2d-4c5b-9e8f-1a2b3c4d5e6f"));
    auto first = run.page(draft);
    auto second = run.page(TemplateDraft::fromState([] {
        CreationPanelState s;
        s.title = QStringLiteral("Ankieta");
        return s;
    }()));
    QTRY_COMPARE(first->view(), GeneratePdfPage::View::success);
    // Both pages go through one flow, yet each run must reserve its own short uid, hence two log
    // entries.
    EXPECT_EQ(run.log->calls.filter(QStringLiteral("fetchNextTemplateShortUid")).size(), 2);

    // Leaving while the save runs: the lists are still told once it lands.
    Publishing late;
    late.templates->gate.m_open = false;
    auto leaving = late.page(draft);
    QTRY_COMPARE(leaving->percentText(), QStringLiteral("80%"));
    // Destroys the page while the save is held at the gate. The flow lives on in late, and since
    // the published callback belongs to the flow and not to the page, it can still fire after the
    // release.
    leaving.reset();
    late.templates->gate.release();
    QTRY_COMPARE(late.published.size(), 1);
}

} // namespace
