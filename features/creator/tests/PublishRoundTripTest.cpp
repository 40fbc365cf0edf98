// Publishing through the real flow against the local backend, read back whole: rows, the stored PDF
// rendered at 300 dpi, its QR codes and answer frames; isolation between accounts.

#include "features/creator/CreatorErrors.h"
#include "features/creator/application/GenerateTemplateFlow.h"
#include "features/creator/application/TemplateDraftMapper.h"
#include "features/creator/infrastructure/PlenkoPdfPort.h"
#include "features/creator/infrastructure/SavedDraftDtos.h"
#include "features/creator/infrastructure/SupabaseCreatorRepositories.h"
#include "shared/templates/infrastructure/SupabaseTemplateRepositories.h"

#include "LocalServer.h"
#include "PdfInspection.h"
#include "fakes/FakeCreatorPorts.h"

#include <veskar/backend/BackendFailures.h>

#include <QEventLoop>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace veskar;
using namespace veskar::creator;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

namespace {

/// The real generator, keeping what it produced.
class RecordingPort : public SurveyPdfPort
{
public:
    // Passed through without being kept; last refers to generate alone.
    QCoro::Task<Result<GeneratedTemplate>> preview(TemplateContent c, std::optional<QByteArray> logo) override
    {
        return m_port.preview(std::move(c), std::move(logo));
    }
    // Stores a copy of a successful result before returning it, so a test can compare the stored
    // rows and PDF with what the generator made. A failed call leaves last as it was.
    QCoro::Task<Result<GeneratedTemplate>> generate(TemplateContent c, std::optional<QByteArray> logo,
                                                    QString uid) override
    {
        auto task = m_port.generate(std::move(c), std::move(logo), std::move(uid));
        auto result = co_await task;
        if (result)
            last = *result;
        co_return result;
    }
    std::optional<GeneratedTemplate> last;

private:
    PlenkoPdfPort m_port;
};

// The content of a saved draft file, long enough to fill two pages, so that page indexes and QR
// codes are tested beyond the first page. A missing fixture throws and thereby fails the test.
TemplateContent twoPageDesign()
{
    QFile file(QStringLiteral(SEED_FIXTURES_DIR "/discharge-linked-draft.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture missing");
    auto content = TemplateDraftMapper::toTemplateContent(*templateDraftOf(decodeDraftFile(file.readAll())));
    // Replaces whatever type the draft brings, since the row is later expected to say "standard".
    content.surveyType = templates::SurveyType::standard;
    return content;
}

// Runs the flow from start to end for the given account and returns its final result. User and
// template repositories talk to the server, while the drafts are fake and no draftUid is passed,
// so no saved draft is involved. Callers that want to see the generated template pass their own
// port and keep a pointer to it.
Result<QString> publish(const std::shared_ptr<backend::BackendClient>& client, const TemplateContent& content,
                        std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>())
{
    GenerateTemplateFlow flow(std::make_shared<SupabaseUserRepository>(client),
                              std::make_shared<SupabaseTemplateRepository>(client), port, CreateTemplate{},
                              std::make_shared<veskar::creator::testing::FakeDrafts>());
    std::optional<Result<QString>> outcome;
    QEventLoop loop;
    auto stream = flow.call(content);
    stream.listen({[&](const GenerateStep& step) {
                       if (const auto* f = std::get_if<FinalResult>(&step))
                           outcome = f->result;
                   },
                   {},
                   [&] { loop.quit(); }});
    // Skipped when the result already came during listen, because a quit issued before exec would
    // be lost.
    if (!outcome)
        loop.exec();
    return *outcome;
}

// Darkest value in a rectangle whose corner pixels are included. The area is cut to the page, so a
// window over the margin is harmless; one wholly outside gives 255, the same as white paper.
int minIn(const plenko::testing::GrayPage& page, int x0, int y0, int x1, int y1)
{
    int value = 255;
    for (int y = std::max(0, y0); y <= std::min(page.height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(page.width - 1, x1); ++x)
            value = std::min(value, page.at(x, y));
    return value;
}

} // namespace

TEST(PublishRoundTripTest, WhatIsPublishedReadsBackWhole)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const auto content = twoPageDesign();
    auto port = std::make_shared<RecordingPort>();
    const auto published = publish(a, content, port);
    ASSERT_TRUE(published) << published.error()->technicalMessage().toStdString();
    ASSERT_TRUE(port->last);
    const GeneratedTemplate& generated = *port->last;
    ASSERT_EQ(generated.pageCount, 2);

    // One query fetches the template with its questions and their answers nested inside, so the
    // comparison covers a single reading of the database.
    auto rowQuery = a->from("Template")
                        .select("*,Question(uid,content,page_index,question_number,type,"
                                "Answer(content,assigned_value,answer_number,x1,y1,x2,y2))")
                        .eq("uid", *published)
                        .single();
    const ordered_json row = wait(rowQuery.execute());
    const QString shortUid = QString::fromStdString(row["short_uid"].get<std::string>());
    // The path is rebuilt from the account and the short uid found in the row. It must equal
    // file_path here and is used again below to download the PDF.
    const QString path = QStringLiteral("templates/%1/%2/template.pdf").arg(kAccountA.id, shortUid);
    EXPECT_EQ(row["owner_uid"], kAccountA.id);
    EXPECT_EQ(row["title"], content.title.toStdString());
    EXPECT_EQ(row["description"], content.description.toStdString());
    EXPECT_EQ(row["is_activate"], true);
    EXPECT_EQ(row["survey_type"], "standard");
    EXPECT_EQ(row["file_path"], path.toStdString());
    ASSERT_EQ(row["qr_placements"].size(), 2u);
    // Both pages carry their code at the same place, given in millimetres from the page's corner.
    // The rendered pages are searched at these same figures further down.
    for (int p = 0; p < 2; ++p) {
        const auto& qr = row["qr_placements"][p];
        EXPECT_EQ(qr["page_index"], p);
        EXPECT_EQ(qr["left_mm"], 18.0);
        EXPECT_EQ(qr["top_mm"], 7.0);
        EXPECT_EQ(qr["width_mm"], 26.0);
        EXPECT_EQ(qr["height_mm"], 26.0);
    }

    auto questions = row["Question"];
    ASSERT_EQ(questions.size(), static_cast<size_t>(content.questions.size()));
    // The query asks for no order, so the nested rows are sorted by question_number before they
    // are matched by index with the content. The answers below get the same treatment by
    // answer_number.
    std::sort(questions.begin(), questions.end(),
              [](const auto& x, const auto& y) { return x["question_number"] < y["question_number"]; });
    for (int i = 0; i < content.questions.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& q = questions[i];
        const auto& boxes = generated.geometries[i].boxes;
        EXPECT_EQ(q["content"], content.questions[i].text.toStdString());
        // The page of a question is that of its first answer box.
        EXPECT_EQ(q["page_index"], boxes[0].pageIndex);
        EXPECT_EQ(q["type"], questionTypeBackendText(content.questions[i].type).toStdString());
        auto answers = q["Answer"];
        std::sort(answers.begin(), answers.end(),
                  [](const auto& x, const auto& y) { return x["answer_number"] < y["answer_number"]; });
        ASSERT_EQ(answers.size(), static_cast<size_t>(boxes.size()));
        for (int j = 0; j < boxes.size(); ++j) {
            const auto& ans = answers[j];
            EXPECT_EQ(ans["content"], content.questions[i].answers[j].text.toStdString());
            // An open question's answer has no value in the database, even though the content
            // holds a placeholder number for it. The other types must return the value they were
            // given.
            if (content.questions[i].type == QuestionType::open)
                EXPECT_TRUE(ans["assigned_value"].is_null());
            else
                EXPECT_EQ(ans["assigned_value"].get<double>(), content.questions[i].answers[j].value);
            // Coordinates travel as JSON numbers, so they are compared with a tiny tolerance
            // instead of exactly.
            EXPECT_NEAR(ans["x1"].get<double>(), boxes[j].x1, 1e-9);
            EXPECT_NEAR(ans["y1"].get<double>(), boxes[j].y1, 1e-9);
            EXPECT_NEAR(ans["x2"].get<double>(), boxes[j].x2, 1e-9);
            EXPECT_NEAR(ans["y2"].get<double>(), boxes[j].y2, 1e-9);
        }
    }

    // The shared list and the placements read through the app's own repositories.
    const auto list = wait(templates::SupabaseTemplateBaseInfoRepository(a).fetchAll());
    ASSERT_TRUE(list);
    // The account may hold other templates from earlier tests, so the entry is looked up by uid
    // and not by position.
    const auto entry =
        std::find_if(list->begin(), list->end(), [&](const auto& t) { return t.templateUid == *published; });
    ASSERT_NE(entry, list->end());
    EXPECT_EQ(entry->pageCount, 2);
    EXPECT_EQ(entry->shortUid, shortUid);
    const auto placements = wait(templates::SupabaseTemplateQrPlacementRepository(a).fetchForTemplate(shortUid));
    ASSERT_TRUE(placements && *placements);
    // The first star opens the Result and the second the optional inside it, which would be empty
    // if no placements were found.
    EXPECT_EQ(**placements, generated.qrPlacements);

    // The stored PDF is the generated one; rendered at 300 dpi its QR codes and frames are where the rows say.
    const QByteArray pdf = wait(a->storage("TemplateFile").download(path));
    EXPECT_EQ(pdf, generated.pdfBytes);
    plenko::testing::TempFolder folder;
    // The renderer works on a file, so the downloaded bytes, not the generated ones, are written
    // to a temporary folder and checked from there.
    plenko::testing::writeFile(folder.path() / "t.pdf", std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
    const auto pages = plenko::testing::renderPages(folder.path() / "t.pdf", 300);
    ASSERT_EQ(pages.size(), 2u);
    // Pixels per millimetre at 300 dpi, about 11.81. An A4 width of 210 mm gives 2480.3 pixels,
    // which explains the tolerance of one pixel below.
    constexpr double k = 300.0 / 25.4;
    for (int p = 0; p < 2; ++p) {
        EXPECT_NEAR(pages[p].width, 2480, 1); // 2480.3 px: poppler rounds up, QtPdf to the nearest
        EXPECT_EQ(pages[p].height, 3508);
        const int pad = 40;
        // The window is the stored placement widened by 40 pixels on each side. For 18 mm, 7 mm
        // and 26 mm it starts at 212 - 40 = 172 and 82 - 40 = 42 and measures 307 + 80 = 387
        // pixels. The page number in the code counts from one, unlike page_index in the rows, so
        // the first page must carry "p":1.
        EXPECT_EQ(plenko::testing::decodeQr(pages[p], int(18 * k) - pad, int(7 * k) - pad, int(26 * k) + 2 * pad,
                                            int(26 * k) + 2 * pad),
                  QStringLiteral(R"({"tU":"%1","jU":"legacy","p":%2})").arg(shortUid).arg(p + 1).toStdString());
    }
    for (const auto& geometry : generated.geometries) {
        for (const auto& box : geometry.boxes) {
            const auto& page = pages[box.pageIndex];
            // Box coordinates are already pixels at 300 dpi, so they index the rendered page
            // without conversion once cut to whole numbers.
            const int x1 = int(box.x1), y1 = int(box.y1), x2 = int(box.x2), y2 = int(box.y2);
            const int my = (y1 + y2) / 2, mx = (x1 + x2) / 2;
            // Each edge is probed at its middle, because a circle inscribed in the box touches it
            // there and nowhere else. Three pixels either way across the edge allow for rounding
            // and line width, and one dark pixel in the window is enough.
            EXPECT_LT(minIn(page, x1 - 3, my - 1, x1 + 3, my + 1), 128) << "left edge " << x1 << "," << my;
            EXPECT_LT(minIn(page, x2 - 3, my - 1, x2 + 3, my + 1), 128) << "right edge";
            EXPECT_LT(minIn(page, mx - 1, y1 - 3, mx + 1, y1 + 3), 128) << "top edge";
            EXPECT_LT(minIn(page, mx - 1, y2 - 3, mx + 1, y2 + 3), 128) << "bottom edge";
            // Choice fields are circles inscribed in their box: the inner quarter stays clear of the ring.
            const int insetX = (x2 - x1) / 4, insetY = (y2 - y1) / 4;
            // A quarter of the size is left out on each side. In a box 40 pixels wide the inset is
            // 10, so the middle 20 are inspected, and even their darkest pixel must be nearly
            // white.
            EXPECT_GT(minIn(page, x1 + insetX, y1 + insetY, x2 - insetX, y2 - insetY), 200) << "inside";
        }
    }

    // Account B sees neither the row nor the PDF.
    const auto b = signedInClient(*server, kAccountB);
    // The lookup for the other account comes back empty instead of failing, whereas the download
    // below does fail.
    auto foreign = b->from("Template").select("uid").eq("uid", *published);
    EXPECT_FALSE(wait(foreign.maybeSingle()));
    EXPECT_TRUE(failureOf(b->storage("TemplateFile").download(path)));
    // The call itself succeeds for account B and holds an empty optional; the same question from
    // the owner gives the uid. The pair shows that the answer depends on the account and not on a
    // wrong short uid.
    EXPECT_FALSE(wait(SupabaseTemplateRepository(b).findTemplateUid(shortUid)).value());
    EXPECT_EQ(wait(SupabaseTemplateRepository(a).findTemplateUid(shortUid)).value(), *published);
}

TEST(PublishRoundTripTest, AnAccountWithoutALogoStopsAtTheLogo)
{
    VESKAR_NEED_SERVER(server);
    const auto c = signedInClient(*server, kAccountC);
    // Uses the same design that account A can publish, so the difference in outcome comes from the
    // account, which has no logo.
    const auto result = publish(c, twoPageDesign());
    ASSERT_FALSE(result);
    EXPECT_TRUE(dynamic_cast<const LogoNotFoundError*>(result.error().get()));
    const auto name = wait(SupabaseUserRepository(c).fetchHospitalName());
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, QString()); // an empty name stays empty
    // The second account shows that the name is really read from the server, as an empty text
    // alone could also come from a lookup that found nothing.
    EXPECT_EQ(*wait(SupabaseUserRepository(signedInClient(*server, kAccountA)).fetchHospitalName()),
              QStringLiteral("Szpital Testowy A"));
}

TEST(PublishRoundTripTest, ABlankTitleIsRefusedByTheServerAndItsPdfRemoved)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    // The stages are called one by one here instead of through the flow, because the test needs
    // the reserved short uid afterwards to work out where the PDF was put.
    SupabaseTemplateRepository repository(a);
    auto content = twoPageDesign();
    // Spaces instead of an empty text: the title has a length but nothing to read. It reaches the
    // server because neither the generator nor CreateTemplate::build turns it down.
    content.title = QStringLiteral("   ");
    const auto shortUid = wait(repository.fetchNextTemplateShortUid());
    ASSERT_TRUE(shortUid);
    const auto logo = wait(SupabaseUserRepository(a).fetchLogo());
    ASSERT_TRUE(logo);
    const auto generated = wait(PlenkoPdfPort().generate(content, *logo, *shortUid));
    ASSERT_TRUE(generated);
    const auto payload = CreateTemplate::build(content, *generated);
    const auto saved = wait(repository.saveTemplate(payload, *shortUid));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(dynamic_cast<const TemplateSaveFailedError*>(saved.error().get()));
    // A refused row must not leave its file behind, so downloading from the path the save would
    // have used has to fail.
    const auto failure = failureOf(a->storage("TemplateFile").download(templateFilePath(kAccountA.id, *shortUid)));
    ASSERT_TRUE(failure);
    // The failure is held as an exception pointer, and rethrowing it is the way to get at its type
    // and status. Code 404 tells an absent file from a refused or broken request; an exception of
    // another type leaves the test body and fails it.
    try {
        std::rethrow_exception(failure);
    } catch (const backend::StorageException& e) {
        EXPECT_EQ(e.statusCode(), QStringLiteral("404"));
    }
}

TEST(PublishRoundTripTest, AnotherAccountCannotPublishUnderAShortUidOrPathItDoesNotOwn)
{
    VESKAR_NEED_SERVER(server);
    const auto a = signedInClient(*server, kAccountA);
    const auto b = signedInClient(*server, kAccountB);
    // Both short uids are properly reserved, each by its own account. The attempts below therefore
    // turn on who owns a short uid or a folder, not on whether the short uid exists.
    const auto aShortUid = wait(SupabaseTemplateRepository(a).fetchNextTemplateShortUid());
    const auto bShortUid = wait(SupabaseTemplateRepository(b).fetchNextTemplateShortUid());
    ASSERT_TRUE(aShortUid && bShortUid);
    auto content = twoPageDesign();
    // Generated without a logo, since nothing here looks at the PDF. The one payload serves both
    // attempts, which differ in the short uid and path sent with it.
    const auto generated = wait(PlenkoPdfPort().generate(content, std::nullopt, *bShortUid));
    ASSERT_TRUE(generated);
    const auto payload = CreateTemplate::build(content, *generated);

    // B's save under A's reserved short uid: its upload path is B's own folder, yet the short uid is not B's.
    const auto underA = wait(SupabaseTemplateRepository(b).saveTemplate(payload, *aShortUid));
    EXPECT_FALSE(underA);

    // B's own short uid but a file path in A's folder, sent straight to the function.
    auto params = templateInsertParams(payload, *bShortUid, templateFilePath(kAccountA.id, *bShortUid));
    // The server may refuse in two ways: with a failure that is thrown, which leaves reply empty,
    // or with a normal answer whose success is false. Both are accepted, and an answer reporting
    // success fails the test.
    std::optional<ordered_json> reply;
    try {
        reply = wait(b->rpc("insert_template_complete", params, true));
    } catch (const backend::BackendFailure&) {
    }
    if (reply) {
        EXPECT_EQ((*reply)["success"], false);
    }
    // A refusal alone does not show that nothing was written. Account A looks under its short uid
    // and account B under its own, and neither may find a Template row.
    auto probe = a->from("Template").select("uid").eq("short_uid", *aShortUid);
    EXPECT_FALSE(wait(probe.maybeSingle()));
    auto probeB = b->from("Template").select("uid").eq("short_uid", *bShortUid);
    EXPECT_FALSE(wait(probeB.maybeSingle()));
}
