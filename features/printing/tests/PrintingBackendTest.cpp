// Print batches and template PDFs against the local backend.
#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/SupabasePrintingRepositories.h"
#include "support/LinkedTemplate.h"

#include "LocalServer.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;
using namespace veskar::printing::testing;
using namespace veskar::backend::testing;

namespace {

// Each call gives a fresh random uid, so a batch asked for in one test cannot meet one stored
// under the same uid by an earlier run.
QString newBatchUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

TEST(PrintingBackendTest, ABatchIsIssuedOnceAndReplayedWithTheSameCopies)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    const PublishedTemplate linked = publishTemplate(a, 3);
    SupabasePrintBatchRepository repository(a);
    const QString uid = newBatchUid();

    const auto first = wait(repository.fetchOrCreate(uid, 3, linked.shortUid));
    ASSERT_TRUE(first.isOk()) << first.error()->technicalMessage().toStdString();
    ASSERT_EQ(first->copies.size(), 3);
    EXPECT_EQ(first->templateShortUid, linked.shortUid);
    // Asking again with the same uid, count and template must not issue new copies. Comparing the
    // whole batch, not just its size, is what proves the replay.
    const auto again = wait(repository.fetchOrCreate(uid, 3, linked.shortUid));
    ASSERT_TRUE(again.isOk());
    EXPECT_EQ(*again, *first);

    // The same uid with another count is other data for the same batch.
    const auto changed = wait(repository.fetchOrCreate(uid, 4, linked.shortUid));
    ASSERT_FALSE(changed.isOk());
    // The refusal is recognised by the code in the error's details text; the next test checks the
    // error's type as well.
    EXPECT_EQ(changed.error()->details(), QStringLiteral("code: 22023"));
}

TEST(PrintingBackendTest, AnotherUsersBatchOrAStandardTemplateIsRejected)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    auto b = signedInClient(*server, kAccountB);
    const PublishedTemplate linked = publishTemplate(a, 3);
    const PublishedTemplate standard = publishTemplate(a, 3, templates::SurveyType::standard);
    const QString uid = newBatchUid();
    // This batch has to exist before the cases run, because the first case relies on its uid being
    // taken. It uses count 2 and the linked template, just as that case does, so the signed-in
    // user is the only thing that differs.
    ASSERT_TRUE(wait(SupabasePrintBatchRepository(a).fetchOrCreate(uid, 2, linked.shortUid)).isOk());

    struct Case
    {
        const char* name;
        std::shared_ptr<backend::BackendClient> client;
        QString batchUid;
        QString shortUid;
        const char* code;
    };
    const Case cases[] = {
        {"another user's batch uid", b, uid, linked.shortUid, "42501"},
        {"another user's template", b, newBatchUid(), linked.shortUid, "42501"},
        {"standard template", a, newBatchUid(), standard.shortUid, "22023"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = wait(SupabasePrintBatchRepository(c.client).fetchOrCreate(c.batchUid, 2, c.shortUid));
        ASSERT_FALSE(result.isOk());
        // The error is held by a base pointer, so the cast yields null for an error of another
        // type. The assertion then stops with the technical message before code() is called
        // through a null pointer.
        const auto* rejected = dynamic_cast<const PrintBatchRejectedError*>(result.error().get());
        ASSERT_NE(rejected, nullptr) << result.error()->technicalMessage().toStdString();
        EXPECT_EQ(rejected->code(), QLatin1String(c.code));
    }
}

TEST(PrintingBackendTest, TheTemplatePdfIsDownloadedByShortUid)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    const PublishedTemplate linked = publishTemplate(a, 3);
    SupabaseTemplateRepository repository(a);
    const auto pdf = wait(repository.fetchPdf(linked.shortUid));
    ASSERT_TRUE(pdf.isOk()) << pdf.error()->technicalMessage().toStdString();
    // The downloaded bytes must equal what publishTemplate reported, not merely be some PDF.
    EXPECT_EQ(*pdf, linked.pdf);

    const auto missing = wait(repository.fetchPdf(QStringLiteral("NOSUCH")));
    ASSERT_FALSE(missing.isOk());
    EXPECT_EQ(missing.error()->className(), QStringLiteral("ServerError"));

    auto b = signedInClient(*server, kAccountB);
    const auto foreign = wait(SupabaseTemplateRepository(b).fetchPdf(linked.shortUid));
    // Only the failure is checked here, not its type, so the test holds whichever error B gets.
    EXPECT_FALSE(foreign.isOk()) << "another organisation's template is not there for B";
}
