// The live preview: snapshot and staleness, renderings that overtake each other, the column's texts.

#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/CreatorPreview.h"
#include "features/creator/infrastructure/PlenkoPdfPort.h"
#include "features/creator/presentation/CreatorLivePreview.h"

#include "fakes/FakeCreatorPorts.h"

#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;

namespace {

/// Each preview waits for its own gate, so a test decides the order in which they finish.
class GatedPort : public SurveyPdfPort
{
public:
    // One preview that has started: the content it was asked for and the gate that lets it finish.
    struct Call
    {
        TemplateContent content;
        std::shared_ptr<veskar::creator::testing::Gate> gate;
    };
    QList<Call> calls;
    // Both are read after the gate opens, so a test may set them when the preview is already
    // waiting. With both set, throwInstead comes first and failWith is not reached.
    AppErrorPtr failWith;
    std::function<void()> throwInstead;

    // The made-up result tells which request it came from: the bytes are the title and the page
    // count is the number of questions. Title "trzeci" with one question gives the bytes "trzeci"
    // and one page.
    QCoro::Task<Result<GeneratedTemplate>> preview(TemplateContent content, std::optional<QByteArray>) override
    {
        auto gate = std::make_shared<veskar::creator::testing::Gate>();
        gate->m_open = false;
        // Recorded before the wait, so calls.size() counts previews that have started, and their
        // index gives the order of starting, whatever order they finish in.
        calls.append({content, gate});
        co_await gate->pass();
        if (throwInstead)
            throwInstead();
        if (failWith)
            co_return Err(failWith);
        GeneratedTemplate made;
        made.pdfBytes = content.title.toUtf8();
        made.pageCount = int(content.questions.size());
        co_return made;
    }
    // Present because the interface demands it; a test that reached it would get an error instead
    // of a template.
    QCoro::Task<Result<GeneratedTemplate>> generate(TemplateContent, std::optional<QByteArray>, QString) override
    {
        co_return Err(std::make_shared<UnexpectedError>());
    }
};

std::shared_ptr<CreatingNotifier> editor()
{
    return std::make_shared<CreatingNotifier>(std::make_shared<veskar::creator::testing::FakeDrafts>(), nullptr,
                                              std::make_shared<DraftsChangedHub>());
}

TEST(LivePreview, StalenessFollowsContentOnly)
{
    auto e = editor();
    e->updateTitle(QStringLiteral("Ankieta"));
    e->addQuestion(QuestionType::open);
    PreviewRequest request(PreviewInputs::fromState(e->state()));
    // An inputs snapshot is compared by value with the editor's current state. Nothing is
    // remembered about edits in between, which is why typing the old title back makes it fresh
    // again.
    EXPECT_FALSE(previewIsStale(request.inputs(), e->state()));
    e->updateTitle(QStringLiteral("Ankietax"));
    EXPECT_TRUE(previewIsStale(request.inputs(), e->state()));
    e->updateTitle(QStringLiteral("Ankieta")); // typed back
    EXPECT_FALSE(previewIsStale(request.inputs(), e->state()));
    e->addQuestion(QuestionType::multiNumeric);
    // The snapshot is taken with the first question active, then the last one becomes active and
    // validation runs. Both change the editor but not what would be printed, so the preview must
    // not turn stale.
    e->setActiveQuestion(e->state().questions.front().uid);
    request.refresh(e->state());
    e->setActiveQuestion(e->state().questions.back().uid);
    e->triggerValidation();
    EXPECT_FALSE(previewIsStale(request.inputs(), e->state()));
}

TEST(LivePreview, PreviewContentValues)
{
    PreviewInputs inputs;
    inputs.title = QStringLiteral("T");
    QuestionUi open;
    open.type = QuestionType::open;
    QuestionUi coded;
    coded.type = QuestionType::multiLabelWithCode;
    // Three ways to get a value. "Tak" has the code 7 and keeps it. " 12 " has no code, but its
    // text reads as a number once trimmed, so it becomes 12 while the text keeps its spaces. "Nie
    // wiem" offers neither and gets 3, which here is both its number and its place in the list.
    coded.answers = {AnswerUi::create(1, QStringLiteral("Tak"), 7), AnswerUi::create(2, QStringLiteral(" 12 ")),
                     AnswerUi::create(3, QStringLiteral("Nie wiem"))};
    inputs.questions = {open, coded};
    const TemplateContent content = previewContent(inputs);
    ASSERT_EQ(content.questions.size(), 2);
    // An open question has no answers in the editor, yet the content gives it one placeholder
    // answer with the value -1.
    EXPECT_EQ(content.questions[0].answers, (QList<Answer>{{QStringLiteral("OPEN-QUESTION"), -1}}));
    EXPECT_EQ(
        content.questions[1].answers,
        (QList<Answer>{{QStringLiteral("Tak"), 7}, {QStringLiteral(" 12 "), 12}, {QStringLiteral("Nie wiem"), 3}}));
}

// An editor, a request, a notifier and the column wired together over the gated port. Members are
// destroyed in reverse order, so the column goes before the objects it was built on.
struct Fixture
{
    std::shared_ptr<CreatingNotifier> e = editor();
    std::shared_ptr<GatedPort> port = std::make_shared<GatedPort>();
    std::shared_ptr<PreviewRequest> request;
    std::shared_ptr<CreatorPreviewNotifier> preview;
    std::unique_ptr<CreatorLivePreview> column;

    Fixture()
    {
        e->updateTitle(QStringLiteral("pierwszy"));
        request = std::make_shared<PreviewRequest>(PreviewInputs::fromState(e->state()));
        // Supplies no logo. The inner lambda is the coroutine and captures nothing, so its task
        // does not depend on a closure that is gone by the time it runs.
        preview = std::make_shared<CreatorPreviewNotifier>(request, port, [] {
            return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
        });
        column = std::make_unique<CreatorLivePreview>(e, request, preview);
    }
};

TEST(LivePreview, EqualSnapshotStartsNothingAndTheNewestRenderingWins)
{
    Fixture f;
    // The first rendering starts without a refresh call, simply from building the fixture, and
    // then waits at its gate. That makes the badge, the disabled button and the unknown page count
    // observable.
    QTRY_COMPARE(f.port->calls.size(), 1);
    EXPECT_EQ(f.column->badge(), CreatorLivePreview::Badge::rendering);
    EXPECT_EQ(f.column->badgeText(), QStringLiteral("Renderowanie…"));
    EXPECT_FALSE(f.column->refreshButton()->isEnabled());
    EXPECT_EQ(f.column->pageSummary(), QStringLiteral("— stron"));
    f.port->calls[0].gate->release();
    QTRY_COMPARE(f.column->badge(), CreatorLivePreview::Badge::current);
    EXPECT_EQ(f.column->badgeText(), QStringLiteral("Aktualny"));

    // The generation number moves when a rendering is started, so an unchanged value after the
    // click shows that the request with an equal snapshot was dropped.
    const quint64 before = f.preview->generation();
    f.column->refreshButton()->click(); // nothing changed
    EXPECT_EQ(f.preview->generation(), before);

    f.e->updateTitle(QStringLiteral("drugi"));
    EXPECT_EQ(f.column->badge(), CreatorLivePreview::Badge::stale);
    EXPECT_EQ(f.column->badgeText(), QStringLiteral("Nieaktualny"));
    f.request->refresh(f.e->state());
    f.e->updateTitle(QStringLiteral("trzeci"));
    f.e->addQuestion(QuestionType::open);
    f.request->refresh(f.e->state());
    // Call 0 is "pierwszy", call 1 "drugi" and call 2 "trzeci". The last two are both in flight,
    // as a newer request does not wait for the older one.
    QTRY_COMPARE(f.port->calls.size(), 3);
    f.port->calls[2].gate->release(); // the newer one first
    QTRY_COMPARE(f.preview->isRendering(), false);
    f.port->calls[1].gate->release();
    // Gives the overtaken rendering time to deliver its result, so the checks below would notice
    // if it replaced the newer one.
    QTest::qWait(20);
    ASSERT_TRUE(f.preview->preview());
    EXPECT_EQ(f.preview->preview()->pdfBytes, QByteArray("trzeci"));
    EXPECT_EQ(f.column->questionSummary(), QStringLiteral("1 pytanie"));
    // The port reports one page per question, so this also belongs to "trzeci"; the "drugi"
    // request had no questions and would give zero pages.
    EXPECT_EQ(f.column->pageSummary(), QStringLiteral("1 strona"));
}

TEST(LivePreview, FailureShowsTheMessage)
{
    // A failure can come back as a value or be thrown, and the column must show a message either
    // way. A null message stands for the display text of NetworkError: an application error keeps
    // its own words, while a foreign exception such as runtime_error gets a general text that
    // leaves out "cairo".
    const struct
    {
        const char* name;
        AppErrorPtr failWith;
        std::function<void()> throwInstead;
        const char* message;
    } cases[] = {
        {"an unexpected error returned", std::make_shared<UnexpectedError>(), {}, "Coś poszło nie tak"},
        {"an application error thrown", {}, [] { throw NetworkError(); }, nullptr},
        {"something else thrown", {}, [] { throw std::runtime_error("cairo"); }, "Nie udało się wygenerować podglądu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Setting this after the fixture has been built is early enough, because the port looks at
        // it once its gate has opened.
        f.port->failWith = c.failWith;
        f.port->throwInstead = c.throwInstead;
        QTRY_COMPARE(f.port->calls.size(), 1);
        f.port->calls[0].gate->release();
        QTRY_COMPARE(f.column->badge(), CreatorLivePreview::Badge::error);
        EXPECT_EQ(f.column->badgeText(), QStringLiteral("Błąd"));
        EXPECT_EQ(f.column->stageMessage(),
                  c.message != nullptr ? QString::fromUtf8(c.message) : NetworkError().displayMessage());
        // The editor has not changed, so unlike after a successful rendering the button has to
        // stay usable for another attempt.
        EXPECT_TRUE(f.column->refreshButton()->isEnabled());
    }
}

// With the real generator; renders the column to a PNG when VESKAR_SCREENS_DIR names a folder.
TEST(LivePreview, RealGeneratorShowsThePages)
{
    auto e = editor();
    e->updateTitle(QStringLiteral("Ankieta **satysfakcji** pacjenta"));
    e->updateDescription(QStringLiteral("Prosimy o __szczere__ odpowiedzi."));
    e->addQuestion(QuestionType::multiNumeric);
    e->updateQuestion(e->state().questions.back().uid, QStringLiteral("Jak ocenia Pan/Pani opiekę?"));
    e->addQuestion(QuestionType::open);
    e->updateQuestion(e->state().questions.back().uid, QStringLiteral("Uwagi"));
    auto request = std::make_shared<PreviewRequest>(PreviewInputs::fromState(e->state()));
    auto preview = std::make_shared<CreatorPreviewNotifier>(request, std::make_shared<PlenkoPdfPort>(), [] {
        return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    });
    const QString screens = qEnvironmentVariable("VESKAR_SCREENS_DIR");
    // Fonts and theme are set before the column is created, so the saved picture shows it in the
    // application's look. Without the variable the test runs with the default style.
    if (!screens.isEmpty()) {
        theme::registerInterfaceFonts();
        theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    }
    CreatorLivePreview column(e, request, preview);
    column.resize(520, 760);
    column.show();
    // Real PDF generation can take far longer than the fakes, hence 30 seconds instead of the
    // macro's usual limit.
    QTRY_COMPARE_WITH_TIMEOUT(preview->isRendering(), false, 30000);
    ASSERT_FALSE(preview->error()) << preview->error()->displayMessage().toStdString();
    EXPECT_EQ(column.badge(), CreatorLivePreview::Badge::current);
    EXPECT_TRUE(column.shownPdf().startsWith("%PDF-"));
    // The noun follows Polish plural rules: two questions are "pytania", whereas one is "pytanie".
    EXPECT_EQ(column.questionSummary(), QStringLiteral("2 pytania"));
    EXPECT_EQ(column.pageSummary(), QStringLiteral("1 strona"));
    if (!screens.isEmpty()) {
        QTest::qWait(300);
        QImage image(column.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        column.render(&image);
        image.save(QDir(screens).filePath(QStringLiteral("creator2-live-preview.png")));
    }
}

} // namespace
