/*
 * Exercises the template repositories and the list provider against a running server. A helper
 * publishes templates with a chosen number of pages, and the tests read them back through the
 * repositories or a DI container. They cover separation between two accounts, ordering, the
 * signed-out case, the placements of one template and reloading after invalidation. The account is
 * shared with other tests, so the checks look for the codes published here and not for list sizes.
 */
#include "shared/templates/TemplatesWiring.h"
#include "shared/templates/infrastructure/SupabaseTemplateRepositories.h"

#include "LocalServer.h"

#include "core/AppError.h"

#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::templates;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

namespace {

// Publishes a one-page standard template through the same calls the creator makes.
QString publish(backend::BackendClient& client, const Account& account, int pages)
{
    // The server hands out the short uid, so each call publishes under a code of its own, which
    // the tests use to find the template again.
    const QString code =
        QString::fromStdString(wait(client.rpc(QStringLiteral("get_next_short_uid"))).get<std::string>());
    // The same path is used for the upload and for file_path below, so the row points at the
    // uploaded file.
    const QString path = QStringLiteral("templates/%1/%2/template.pdf").arg(QString::fromLatin1(account.id), code);
    wait(client.storage(QStringLiteral("TemplateFile"))
             .upload(path, QByteArray("%PDF-1.4"), {QStringLiteral("application/pdf"), 3600, false}));
    ordered_json placements = ordered_json::array();
    ordered_json questions = ordered_json::array();
    // Pages are numbered from 0 without gaps, as the list check requires. The square fits its
    // page: 180 + 20 = 200 of 210 mm across and 10 + 20 = 30 of 297 mm down. With pages 0 the
    // empty placement array would be refused on reading.
    for (int p = 0; p < pages; ++p) {
        placements.push_back({{"page_index", p},
                              {"page_width_mm", 210.0},
                              {"page_height_mm", 297.0},
                              {"left_mm", 180.0},
                              {"top_mm", 10.0},
                              {"width_mm", 20.0},
                              {"height_mm", 20.0}});
        // One question on each page makes the highest page index pages - 1, from which the mapper
        // derives a page count equal to pages.
        questions.push_back({{"content", "Pytanie"},
                             {"page_index", p},
                             {"question_number", p},
                             {"type", "multiNumeric"},
                             {"answers", ordered_json::array({{{"content", "1"},
                                                               {"assigned_value", 1},
                                                               {"answer_number", 1},
                                                               {"x1", 1.0},
                                                               {"y1", 1.0},
                                                               {"x2", 2.0},
                                                               {"y2", 2.0}}})}});
    }
    ordered_json tmpl = {{"title", "Lista " + code.toStdString()},
                         {"description", "Opis"},
                         {"short_uid", code.toStdString()},
                         {"is_activate", true},
                         {"file_path", path.toStdString()},
                         {"survey_type", "standard"},
                         {"qr_placements", placements}};
    const auto made = wait(client.rpc(QStringLiteral("insert_template_complete"),
                                      {{"p_template", tmpl}, {"p_questions", questions}}, true));
    // A reply without "success" counts as a failure. The whole reply is printed then, since the
    // code alone would not tell why the insert failed.
    EXPECT_TRUE(made.value("success", false)) << made.dump();
    return code;
}

// Keeps the order of the list, so positions in the result can be used to check the sorting.
QStringList shortUids(const QList<TemplateBaseInfo>& list)
{
    QStringList out;
    for (const auto& info : list)
        out << info.shortUid;
    return out;
}

} // namespace

TEST(TemplateListTest, EachOrganisationListsOnlyItsOwnTemplatesNewestFirst)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    auto b = signedInClient(*server, kAccountB);
    // The order of these two calls matters: the second template gets the later created_at and must
    // come first in the list.
    const QString older = publish(*a, kAccountA, 1);
    const QString newer = publish(*a, kAccountA, 2);
    const QString ofB = publish(*b, kAccountB, 1);

    const auto listA = wait(SupabaseTemplateBaseInfoRepository(a).fetchAll());
    ASSERT_TRUE(listA.isOk()) << listA.error()->technicalMessage().toStdString();
    const QStringList uidsA = shortUids(*listA);
    EXPECT_TRUE(uidsA.contains(older));
    EXPECT_FALSE(uidsA.contains(ofB));
    // Newest first means the later template has the smaller index.
    EXPECT_LT(uidsA.indexOf(newer), uidsA.indexOf(older));
    for (const auto& info : *listA) {
        if (info.shortUid == newer) {
            // Two pages were published with questions on pages 0 and 1, so the count is 1 + 1 = 2.
            EXPECT_EQ(info.pageCount, 2);
            EXPECT_EQ(info.surveyType, SurveyType::standard);
            EXPECT_TRUE(info.isActivate);
        }
    }

    // The same query from the other account must show the opposite picture, which proves the
    // separation in both directions.
    const auto listB = wait(SupabaseTemplateBaseInfoRepository(b).fetchAll());
    ASSERT_TRUE(listB.isOk());
    EXPECT_TRUE(shortUids(*listB).contains(ofB));
    EXPECT_FALSE(shortUids(*listB).contains(older));
    EXPECT_FALSE(shortUids(*listB).contains(newer));
}

TEST(TemplateListTest, SignedOutGivesUnauthorizedWithoutAskingTheBackend)
{
    VESKAR_NEED_SERVER(server);
    // Pointed at a closed port: any request would fail as a network error instead.
    auto offline = makeClient(ServerAddress{QUrl(QStringLiteral("http://127.0.0.1:1")), server->anonKey});
    // The error class tells the two paths apart: UnauthorizedError can only come first if the
    // session is checked before the request is sent.
    const auto result = wait(SupabaseTemplateBaseInfoRepository(offline).fetchAll());
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error()->className(), QStringLiteral("UnauthorizedError"));
}

TEST(TemplateListTest, FetchesThePlacementsOfOneTemplate)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    // Two pages, so that the check of the second element below also covers the order of the list.
    const QString code = publish(*a, kAccountA, 2);
    SupabaseTemplateQrPlacementRepository repository(a);

    const auto placements = wait(repository.fetchForTemplate(code));
    ASSERT_TRUE(placements.isOk());
    // Two layers are unwrapped: the Result says whether the fetch worked, the optional whether the
    // template has placements.
    ASSERT_TRUE(placements->has_value());
    EXPECT_EQ((*placements)->size(), 2);
    EXPECT_EQ((*placements)->at(1).pageIndex, 1);
    EXPECT_DOUBLE_EQ((*placements)->at(1).leftMm, 180.0);

    const auto missing = wait(repository.fetchForTemplate(QStringLiteral("NOSUCH")));
    ASSERT_FALSE(missing.isOk());
    // The Result holds its error as an AppError; the cast reaches the backend's code. PGRST116 is
    // PostgREST's answer when a single row was asked for and the query did not yield exactly one.
    const auto* error = dynamic_cast<const ServerError*>(missing.error().get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), QStringLiteral("PGRST116"));
}

TEST(TemplateListTest, TheListProviderLoadsAndReloadsOnInvalidation)
{
    VESKAR_NEED_SERVER(server);
    auto a = signedInClient(*server, kAccountA);
    di::Container container;
    // The signed-in client has to be installed before the list is watched, because watching builds
    // the whole chain down to the client.
    backend::installBackendClient(container, a);
    auto watch = container.watch(templateListProvider);
    auto list = watch.get();
    // Gives up after 100 rounds, so a load that does not finish fails the assertion below instead
    // of looping forever.
    for (int i = 0; i < 100 && list->state().isLoading(); ++i)
        spin(50);
    ASSERT_TRUE(list->state().hasValue());
    // Other tests publish into the same account at the same time: look for this template, not at counts.
    const QString code = publish(*a, kAccountA, 1);
    // The loaded list is a snapshot: a template published later is absent until the provider is
    // invalidated.
    EXPECT_FALSE(shortUids(*list->state().value()).contains(code));
    container.invalidate(templateListProvider);
    // Taken from the watch again, so that the wait below is on the reloaded list and not on the
    // pointer from before.
    list = watch.get();
    for (int i = 0; i < 100 && list->state().isLoading(); ++i)
        spin(50);
    ASSERT_TRUE(list->state().hasValue());
    EXPECT_TRUE(shortUids(*list->state().value()).contains(code));

    // Signed out: the error state holds the repository's AppError.
    wait(a->signOut());
    // The sign-out alone does not start a fetch; the invalidation does, and that fetch then finds
    // no session.
    container.invalidate(templateListProvider);
    list = watch.get();
    for (int i = 0; i < 100 && list->state().isLoading(); ++i)
        spin(50);
    ASSERT_TRUE(list->state().hasError());
    try {
        // The state keeps an exception_ptr, which can only be inspected by rethrowing it. An
        // exception of another type would leave this block and fail the test.
        std::rethrow_exception(list->state().error());
    } catch (const AppError& e) {
        EXPECT_EQ(e.className(), QStringLiteral("UnauthorizedError"));
    }
}
