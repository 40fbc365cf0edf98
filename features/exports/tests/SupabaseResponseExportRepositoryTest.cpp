// The export snapshot against the local backend. Templates, copies and pages are made by the seed
// library through the application's own paths, as accounts A and B of the fixture.

#include "LocalbaseFixture.h"
#include "features/exports/ExportErrors.h"
#include "features/exports/application/PrepareResponseExport.h"
#include "features/exports/infrastructure/SupabaseResponseExportRepository.h"

#include "core/Utils.h"
#include "seed/PrintBatch.h"
#include "seed/Seed.h"
#include "seed/StorePage.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <libpq-fe.h>

namespace veskar::exports {
namespace {

using async::blockingWait;

const QString kEmailA = QStringLiteral("anna.nowak@szpital-a.test");
const QString kPasswordA = QStringLiteral("Veskar-test-A1");
const QString kEmailB = QStringLiteral("piotr.lis@szpital-b.test");
const QString kPasswordB = QStringLiteral("Veskar-test-B2");
const QString kSurgery = QStringLiteral("A0000002"); // "Oddział Chirurgii Ogólnej"
const QString kAdmissions = QStringLiteral("A0000003");

// Lets a unique_ptr own a libpq connection. PQfinish is also required after a failed connection
// attempt, so the pointer is wrapped before the status is checked.
struct PgDeleter
{
    void operator()(PGconn* c) const { PQfinish(c); }
};

// Eight upper-case characters from a fresh UUID. They keep titles and tag names of repeated runs
// apart in the shared database.
QString code()
{
    return generateUuid().remove('-').left(8).toUpper();
}

// Each test publishes its own template and stores its own pages, so tests sharing one backend
// don't see each other's data through the template id.
class ExportBackendTest : public ::testing::Test
{
protected:
    // A skip raised here also keeps the test body from running, so without the fixture server the
    // tests are reported as skipped, not failed.
    void SetUp() override
    {
        if (!testsupport::readFixtureServer(QStringLiteral(VESKAR_LOCALBASE_JSON)))
            GTEST_SKIP() << "the localbase fixture is not running";
        server = seed::readLocalServer(QStringLiteral(VESKAR_LOCALBASE_JSON));
        clientA = seed::signIn(server, kEmailA, kPasswordA);
    }

    /// The two-page discharge survey published by A under a title of its own (the demo finds its
    /// templates by title), with markup in the title and in the first question.
    seed::PublishedTemplate publish(templates::SurveyType type)
    {
        // Both survey types start from the same draft, so tests can rely on the same questions and
        // pages whichever type they ask for.
        auto content = seed::contentOfDraft(seed::readDraftFile(QStringLiteral(VESKAR_SEED_LINKED_DRAFT)));
        content.title = QStringLiteral("Eksport **odpowiedzi** %1").arg(code());
        content.surveyType = type;
        content.questions[0].text = QStringLiteral("Czy __polecasz__ nas?");
        return seed::publishTemplate(clientA, content);
    }

    // Stores one filled page as account A and returns its id. Without completedAt the date and
    // time stay unset, which makes the page undated. An empty copy leaves the page outside any
    // printed copy.
    QString store(const seed::PublishedTemplate& survey, int pageIndex, std::optional<QDateTime> completedAt,
                  const QString& unit, const QString& copy = {}, QList<int> uncertain = {}, QStringList tags = {})
    {
        seed::PageToStore page;
        page.templateShortUid = survey.shortUid;
        page.unit = unit;
        page.pageIndex = pageIndex;
        if (completedAt) {
            page.date = completedAt->date();
            // Date and time are passed on separately as wall-clock values, without a time zone.
            page.time = completedAt->time();
        }
        // A fresh id for each call, so no two stored pages share a save request.
        page.saveRequestUid = generateUuid();
        page.copyUid = copy;
        page.uncertainQuestions = std::move(uncertain);
        page.tags = std::move(tags);
        return seed::storeFilledPage(clientA, page).value().uid;
    }

    // Kept after sign-in so that a test can sign in as a second account on the same server.
    seed::LocalServer server;
    std::shared_ptr<backend::BackendClient> clientA;
};

// Appends + to pages inside the selected period and - to pages that came along for another reason.
// Sorting makes the comparison independent of the order in which the backend returns them, so
// expected lists must be sorted too.
QStringList pageUids(const ResponseExportSource& source)
{
    QStringList out;
    for (const auto& page : source.pages)
        out << page.uid + (page.inSelectedPeriod ? QStringLiteral("+") : QStringLiteral("-"));
    out.sort();
    return out;
}

// ISO text without an offset is read as local time, so the clock values come out as written.
QDateTime local(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

TEST_F(ExportBackendTest, PeriodRuleDayBoundariesUncertainFieldsAndTags)
{
    const auto survey = publish(templates::SurveyType::standard);
    SupabaseResponseExportRepository repository(clientA);
    // A template without pages is a success with an empty page list, and its questions are already
    // there.
    const auto empty = blockingWait(repository.fetchManifest(survey.templateUid, std::nullopt, std::nullopt));
    ASSERT_TRUE(empty) << empty.error()->technicalMessage().toStdString();
    EXPECT_TRUE(empty->pages.isEmpty());
    const ExportQuestion& first = empty->questions.at(0);
    // The test marks this question as uncertain on the first page, so it must sit on that page and
    // be a closed one.
    ASSERT_EQ(first.pageIndex, 0);
    ASSERT_FALSE(first.isOpen);

    // The last second of 31 March and the first of 1 April, Polish wall-clock time as scanning stores it.
    const QString label = QStringLiteral("Pilne %1").arg(code());
    // Three pages for three cases: one second before the boundary with an uncertain question,
    // exactly on the boundary, and undated with a tag. The undated one is the second survey page,
    // the other two are the first.
    const QString lastDay = store(survey, 0, local("2026-03-31T23:59:59"), kSurgery, {}, {first.number});
    const QString nextDay = store(survey, 0, local("2026-04-01T00:00:00"), kSurgery);
    const QString undated = store(survey, 1, std::nullopt, kAdmissions, {}, {}, {label});

    // The end date is exclusive: with 1 April as the end, 31 March 23:59:59 is in and 1 April
    // 00:00:00 is out. The undated page is left out as well.
    const auto quarter =
        blockingWait(repository.fetchManifest(survey.templateUid, QDate(2026, 1, 1), QDate(2026, 4, 1)));
    ASSERT_TRUE(quarter) << quarter.error()->technicalMessage().toStdString();
    // The ** marks around the word were stripped; the same holds for the __ marks in the question
    // text below.
    EXPECT_TRUE(quarter->title.startsWith(QStringLiteral("Eksport odpowiedzi "))) << quarter->title.toStdString();
    EXPECT_EQ(quarter->surveyType, SurveyType::standard);
    // Counts the pages of the survey, not the stored scans, of which only one was selected.
    EXPECT_EQ(quarter->pageCount, 2);
    ASSERT_EQ(pageUids(*quarter), QStringList{lastDay + QStringLiteral("+")});
    EXPECT_EQ(quarter->pages[0].jos, QStringLiteral("Oddział Chirurgii Ogólnej"));
    EXPECT_EQ(quarter->pages[0].pageIndex, 0);
    EXPECT_FALSE(quarter->pages[0].copyUid);
    EXPECT_EQ(quarter->pages[0].measuredAt->text(), QStringLiteral("2026-03-31T23:59:59.000"));
    EXPECT_EQ(quarter->questions[0].content, QStringLiteral("Czy polecasz nas?"));

    // Without either bound there is no period to miss, so the undated page is included and flagged
    // as selected.
    const auto whole = blockingWait(repository.fetchManifest(survey.templateUid, std::nullopt, std::nullopt));
    ASSERT_TRUE(whole);
    QStringList expected{lastDay + "+", nextDay + "+", undated + "+"};
    expected.sort();
    EXPECT_EQ(pageUids(*whole), expected);

    // The start date is inclusive, and a single bound is already enough to exclude the undated
    // page.
    const auto fromApril = blockingWait(repository.fetchManifest(survey.templateUid, QDate(2026, 4, 1), std::nullopt));
    ASSERT_TRUE(fromApril);
    EXPECT_EQ(pageUids(*fromApril), QStringList{nextDay + QStringLiteral("+")});

    // Maps an answer id back to its question. The pointers refer into whole->questions, which is
    // const and outlives the map.
    QHash<QString, const ExportQuestion*> questionOf;
    qsizetype fieldsOnFirstPage = 0, fieldsOnSecondPage = 0;
    for (const ExportQuestion& q : whole->questions) {
        for (const ExportAnswer& a : q.answers)
            questionOf.insert(a.uid, &q);
        (q.pageIndex == 0 ? fieldsOnFirstPage : fieldsOnSecondPage) += q.answers.size();
    }
    const auto marks = blockingWait(repository.fetchMarks(survey.templateUid, {lastDay, undated}));
    ASSERT_TRUE(marks) << marks.error()->technicalMessage().toStdString();
    // Each scan yields marks only for the fields of its own survey page, so the total is the sum
    // of the two pages and not twice the whole survey.
    ASSERT_EQ(marks->size(), fieldsOnFirstPage + fieldsOnSecondPage);
    int tagged = 0, certainMarked = 0;
    for (const ExportMark& m : *marks) {
        const ExportQuestion* q = questionOf.value(m.answerUid);
        ASSERT_TRUE(q);
        EXPECT_EQ(m.scanPageUid, q->pageIndex == 0 ? lastDay : undated);
        if (q->isOpen) {
            // This tests whether the optional holds a value, not whether the value is false: open
            // fields carry no mark at all.
            EXPECT_FALSE(m.isMarked);
            if (m.scanPageUid == undated) {
                // The tag given when the page was stored appears on each open field of that page,
                // and on none of the other page.
                ASSERT_EQ(m.tags.size(), 1);
                EXPECT_EQ(m.tags[0].name, label);
                ++tagged;
            } else {
                EXPECT_TRUE(m.tags.isEmpty());
            }
        } else {
            EXPECT_TRUE(m.tags.isEmpty());
            // For a closed question, a missing value means uncertain. Only the first question was
            // stored that way; the others must hold a definite true or false.
            EXPECT_EQ(m.isMarked.has_value(), q->uid != first.uid) << q->number;
            certainMarked += m.isMarked.value_or(false) ? 1 : 0;
        }
    }
    // These two counts prove that the loop met tagged fields and marked answers; otherwise its
    // checks could pass without having tested either.
    EXPECT_GT(tagged, 0);
    EXPECT_GT(certainMarked, 0);

    // Runs the same data through the full preparation, to see that the missing mark ends up as a
    // status in the finished table.
    PrepareResponseExport prepare(std::make_shared<SupabaseResponseExportRepository>(clientA));
    const auto document = blockingWait(prepare.call(survey.templateUid, std::nullopt, std::nullopt));
    ASSERT_TRUE(document) << document.error()->technicalMessage().toStdString();
    const ResponseExportTable& responses = document->responses();
    EXPECT_EQ(responses.rows.size(), 3);
    EXPECT_FALSE(document->questionExport);
    // The header numbers pages from one, so page index 0 appears as p1.
    const auto statusColumn = responses.header.indexOf(QStringLiteral("p1_q%1_status").arg(first.number));
    // indexOf gives -1 for a missing header, which must not be used as an index below.
    ASSERT_GE(statusColumn, 0);
    for (const auto& row : responses.rows) {
        // The first column holds the id of the scanned page.
        if (std::get<QString>(row[0]) == lastDay) {
            EXPECT_EQ(std::get<QString>(row[statusColumn]), QStringLiteral("uncertain"));
        }
    }
}

TEST_F(ExportBackendTest, LinkedCopyIsChosenWholeWhenOnePageIsInThePeriod)
{
    const auto survey = publish(templates::SurveyType::linkedPages);
    // One printed copy, whose id ties the two scans below together.
    const QString copy = seed::issuePrintBatch(clientA, survey.shortUid, 1, generateUuid()).copyUids.at(0);
    const QString first = store(survey, 0, local("2026-03-31T12:00:00"), kSurgery, copy);
    const QString second = store(survey, 1, local("2026-04-02T12:00:00"), kSurgery, copy);

    SupabaseResponseExportRepository repository(clientA);
    // Only the first page falls before the exclusive end on 1 April. The second, from 2 April, is
    // still returned because it belongs to the same copy, and its - tells that it lies outside the
    // period.
    const auto quarter =
        blockingWait(repository.fetchManifest(survey.templateUid, QDate(2026, 1, 1), QDate(2026, 4, 1)));
    ASSERT_TRUE(quarter) << quarter.error()->technicalMessage().toStdString();
    QStringList expected{first + "+", second + "-"};
    expected.sort();
    ASSERT_EQ(pageUids(*quarter), expected);
    // Either page may come first here; both carry the same copy id.
    EXPECT_EQ(quarter->pages[0].copyUid, copy);
    EXPECT_EQ(quarter->surveyType, SurveyType::linkedPages);

    PrepareResponseExport prepare(std::make_shared<SupabaseResponseExportRepository>(clientA));
    const auto document = blockingWait(prepare.call(survey.templateUid, QDate(2026, 1, 1), QDate(2026, 4, 1)));
    ASSERT_TRUE(document) << document.error()->technicalMessage().toStdString();
    ASSERT_TRUE(document->questionExport);
    // The two scans merge into one survey row, and the copy counts as complete although one of its
    // pages is dated after the period.
    EXPECT_EQ(document->questionExport->surveys.rows.size(), 1);
    EXPECT_EQ(document->questionExport->incompleteCopies, 0);
}

TEST_F(ExportBackendTest, AnotherUsersTemplateIsRefused)
{
    const auto survey = publish(templates::SurveyType::standard);
    // A real page of A, so the refusal of the marks below can't be put down to an unknown page id.
    const QString page = store(survey, 0, local("2026-03-01T10:00:00"), kSurgery);
    auto stranger = seed::signIn(server, kEmailB, kPasswordB);
    SupabaseResponseExportRepository repository(stranger);
    // Both calls are checked because each reaches the backend on its own; a refused manifest says
    // nothing about the marks.
    const auto manifest = blockingWait(repository.fetchManifest(survey.templateUid, std::nullopt, std::nullopt));
    ASSERT_FALSE(manifest);
    EXPECT_TRUE(dynamic_cast<const ResponseExportAccessError*>(manifest.error().get()))
        << manifest.error()->technicalMessage().toStdString();
    const auto marks = blockingWait(repository.fetchMarks(survey.templateUid, {page}));
    ASSERT_FALSE(marks);
    EXPECT_TRUE(dynamic_cast<const ResponseExportAccessError*>(marks.error().get()));
}

TEST(ExportMigrationTest, AMissingExportFunctionAsksForTheMigration)
{
    // A server of its own: dropping a function in the shared fixture would fail the other tests.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/veskar-exports-XXXXXX"));
    ASSERT_TRUE(work.isValid());
    // QTemporaryDir creates a folder for its owner only. This also lets other accounts enter and
    // read it, but not write.
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString data = work.filePath(QStringLiteral("data"));
    // Declared after the folder, so it is destroyed first: if an ASSERT leaves the test early, the
    // QProcess destructor kills the server before its data folder is removed.
    QProcess server;
    // Merging the channels puts error output into readAll(), which is the message when the
    // configuration never appears.
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 leaves the choice of a port to the server side, so the address has to be read from
    // the configuration file afterwards.
    server.start(QStringLiteral(VESKAR_LOCALBASE_BIN), {"serve", "--data", data, "--port", "0", "--quiet"});
    ASSERT_TRUE(server.waitForStarted(30000));
    QFile config(data + QStringLiteral("/localbase.json"));
    // Waits up to 1200 times 100 ms, two minutes in total, for a file that exists and isn't empty.
    // A server that has already exited ends the wait at once.
    for (int i = 0; i < 1200 && (!config.exists() || config.size() == 0); ++i) {
        if (server.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    ASSERT_TRUE(config.open(QIODevice::ReadOnly)) << server.readAll().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(config.readAll()).object();
    {
        std::unique_ptr<PGconn, PgDeleter> owner(PQconnectdb(json.value("database").toString().toUtf8().constData()));
        ASSERT_EQ(PQstatus(owner.get()), CONNECTION_OK);
        // The argument types are part of a function's identity in PostgreSQL, so they must match
        // the installed signatures exactly.
        for (const char* sql : {"DROP FUNCTION public.get_survey_export_manifest(uuid, date, date)",
                                "DROP FUNCTION public.get_survey_export_page_answers(uuid, uuid[])"}) {
            PGresult* result = PQexec(owner.get(), sql);
            EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(owner.get());
            // libpq leaves freeing results to the caller, also for failed commands.
            PQclear(result);
        }
    }
    auto client =
        backend::BackendClient::create({QUrl(json.value("url").toString()), json.value("anon_key").toString(), false});
    SupabaseResponseExportRepository repository(client);
    // Random ids are enough: with the functions gone, the call fails before any template could be
    // looked up. The error must be the migration type, distinct from the access error of a refused
    // template.
    const auto manifest = blockingWait(repository.fetchManifest(generateUuid(), std::nullopt, std::nullopt));
    ASSERT_FALSE(manifest);
    EXPECT_TRUE(dynamic_cast<const ResponseExportMigrationError*>(manifest.error().get()))
        << manifest.error()->technicalMessage().toStdString();
    const auto marks = blockingWait(repository.fetchMarks(generateUuid(), {generateUuid()}));
    ASSERT_FALSE(marks);
    EXPECT_TRUE(dynamic_cast<const ResponseExportMigrationError*>(marks.error().get()));
    // Asks the server to shut down by itself and waits for it, so that it no longer uses the data
    // folder when the folder is deleted.
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(60000));
}

} // namespace
} // namespace veskar::exports
