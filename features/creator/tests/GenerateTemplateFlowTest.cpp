/*
 * Runs GenerateTemplateFlow against fake ports and checks the order of its stages, its result and
 * what it leaves behind. A run is a stream of GenerateStep values that ends in a FinalResult,
 * which holds either the template uid or an error. The fakes write to one shared call log, so the
 * tests can compare the order of side effects across repositories. Closing a fake's gate holds a
 * run inside a stage, which lets a test cancel there and then see what still happens after the
 * release.
 */
#include "features/creator/application/GenerateTemplateFlow.h"

#include "fakes/FakeCreatorPorts.h"

#include <veskar/async/BlockingWait.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;
using namespace veskar::creator::testing;

namespace {

// Names a step by its position in the GenerateStep variant. The array has to follow the order of
// the variant's alternatives and have an entry for each, since the index is used unchecked.
QString stepName(const GenerateStep& step)
{
    static const char* names[] = {"logo", "shortUid", "pdf", "createTemplate", "save", "final"};
    return QString::fromLatin1(names[step.index()]);
}

TemplateContent content()
{
    return {QStringLiteral("Ankieta"),
            QString(),
            templates::SurveyType::standard,
            {{QuestionType::multiLabelWithCode,
              AnswerLayout::horizontal,
              QStringLiteral("Czy?"),
              {{QStringLiteral("Tak"), 1}, {QStringLiteral("Nie"), 0}}}}};
}

// What a listener saw. An empty final means that no FinalResult arrived, which differs from a
// FinalResult holding an error; done is set when the stream finishes.
struct FlowRun
{
    QStringList steps;
    std::optional<Result<QString>> final;
    bool done = false;
};

class GenerateTemplateFlowTest : public ::testing::Test
{
protected:
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<FakeUsers> users = std::make_shared<FakeUsers>(log);
    std::shared_ptr<FakeTemplates> templateRepo = std::make_shared<FakeTemplates>(log);
    std::shared_ptr<FakeDrafts> drafts = std::make_shared<FakeDrafts>(log);
    // Declared last because members are initialised in declaration order and this initialiser uses
    // the log and the three repositories above it.
    GenerateTemplateFlow flow{users, templateRepo, std::make_shared<FakePdfPort>(log), CreateTemplate{}, drafts};

    // Starts a run and returns when its stream has finished, whether it succeeded or failed.
    FlowRun runToEnd(const TemplateContent& c, std::optional<QString> draftUid = std::nullopt)
    {
        FlowRun run;
        auto stream = flow.call(c, std::move(draftUid));
        QEventLoop loop;
        stream.listen({[&](const GenerateStep& step) {
                           run.steps << stepName(step);
                           if (const auto* f = std::get_if<FinalResult>(&step)) {
                               run.final = f->result;
                               // Logged among the fakes' own calls, so a test can see whether the
                               // draft was removed before or after the result was delivered.
                               log->calls << QStringLiteral("FinalResult");
                           }
                       },
                       {},
                       [&] {
                           run.done = true;
                           loop.quit();
                       }});
        // With open gates a run may finish inside listen. Its quit would then come before exec,
        // where it has no effect, and the loop would never end.
        if (!run.done)
            loop.exec();
        return run;
    }
};

} // namespace

TEST_F(GenerateTemplateFlowTest, StagesInOrderThenTheDraftGoesBeforeTheFinalResult)
{
    const auto run = runToEnd(content(), QStringLiteral("draft-1"));
    EXPECT_EQ(run.steps, (QStringList{"logo", "shortUid", "pdf", "createTemplate", "save", "final"}));
    ASSERT_TRUE(run.final && *run.final);
    EXPECT_EQ(run.final->value(), QStringLiteral("uid-SHORT1"));
    EXPECT_EQ(log->calls, (QStringList{"fetchLogo", "fetchNextTemplateShortUid", "generate SHORT1",
                                       "saveTemplate SHORT1", "removeDraft draft-1", "FinalResult"}));
}

TEST_F(GenerateTemplateFlowTest, AFailedStageEndsTheRunAndKeepsTheDraft)
{
    // The run gets as far as the save, which fails. Because the draft is removed after a
    // successful save, it must still be there for another try.
    templateRepo->failSave = true;
    const auto run = runToEnd(content(), QStringLiteral("draft-1"));
    EXPECT_EQ(run.steps.last(), QStringLiteral("final"));
    ASSERT_TRUE(run.final && !*run.final);
    EXPECT_TRUE(dynamic_cast<const TemplateSaveFailedError*>(run.final->error().get()));
    EXPECT_FALSE(log->calls.contains(QStringLiteral("removeDraft draft-1")));

    users->logoMissing = true;
    // The save still fails in this fake, but the missing logo ends the run first, so the steps go
    // from "logo" straight to "final".
    const auto noLogo = runToEnd(content());
    EXPECT_EQ(noLogo.steps, (QStringList{"logo", "final"}));
    EXPECT_TRUE(dynamic_cast<const LogoNotFoundError*>(noLogo.final->error().get()));
}

TEST_F(GenerateTemplateFlowTest, CancellingDuringTheLogoStageStartsNoLaterStage)
{
    users->gate.m_open = false;
    FlowRun run;
    auto stream = flow.call(content());
    stream.listen({[&](const GenerateStep& step) { run.steps << stepName(step); }, {}, [&] { run.done = true; }});
    // Checked right after listen: the first step is reported at once, while the logo request waits
    // at the closed gate.
    EXPECT_EQ(run.steps, QStringList{"logo"});
    stream.cancel();
    users->gate.release();
    QCoreApplication::processEvents();
    QTimer::singleShot(50, [] {});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The released logo reply had several event loop turns to continue the run. Neither a further
    // step nor the finish callback may come through.
    EXPECT_EQ(run.steps, QStringList{"logo"});
    EXPECT_FALSE(run.done);
    EXPECT_EQ(log->calls, QStringList{"fetchLogo"});
}

TEST_F(GenerateTemplateFlowTest, ARetryAfterALostReplyGivesTheStoredTemplateInsteadOfASecondOne)
{
    // The fake stores the template but the caller gets a transient error, so from outside it is
    // unclear whether the save worked.
    templateRepo->loseReply = true;
    const auto lost = runToEnd(content());
    ASSERT_TRUE(lost.final && !*lost.final);
    EXPECT_TRUE(lost.final->error()->isTransient());

    const auto retry = runToEnd(content());
    ASSERT_TRUE(retry.final && *retry.final);
    EXPECT_EQ(retry.final->value(), QStringLiteral("uid-SHORT1"));
    EXPECT_EQ(templateRepo->stored.size(), 1);
    // One reservation over both runs: the retry keeps SHORT1, asks the repository for a template
    // under it and returns that one.
    EXPECT_EQ(templateRepo->reserved, 1);
    EXPECT_TRUE(log->calls.contains(QStringLiteral("findTemplateUid SHORT1")));

    // Another design after a lost reply is not mistaken for it.
    templateRepo->loseReply = true;
    (void)runToEnd(content());
    auto other = content();
    other.title = QStringLiteral("Inna ankieta");
    const auto different = runToEnd(other);
    ASSERT_TRUE(different.final && *different.final);
    // SHORT1 went to the first design and SHORT2 to the run whose reply was lost. A changed title
    // must not pick up SHORT2's template, so this run reserves SHORT3.
    EXPECT_EQ(different.final->value(), QStringLiteral("uid-SHORT3"));
}

TEST_F(GenerateTemplateFlowTest, ASaveThatCompletesAfterCancellingStillConsumesTheDraft)
{
    templateRepo->gate.m_open = false;
    FlowRun run;
    auto stream = flow.call(content(), QStringLiteral("draft-1"));
    stream.listen({[&](const GenerateStep& step) { run.steps << stepName(step); }, {}, [&] { run.done = true; }});
    // The earlier stages pass without an event loop turn, so the run is already waiting inside the
    // save when it is cancelled.
    ASSERT_EQ(run.steps.last(), QStringLiteral("save"));
    stream.cancel();
    templateRepo->gate.release();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(run.steps.last(), QStringLiteral("save")); // no FinalResult after the cancel
    // The template exists once the save lands, cancelled or not, so its draft has to go as well.
    EXPECT_TRUE(log->calls.contains(QStringLiteral("removeDraft draft-1")));
}
