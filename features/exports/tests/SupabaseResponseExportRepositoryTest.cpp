// The export snapshot against the local backend. Each test signs in fresh accounts and puts its rows
// in as the database owner.

#include "LocalbaseFixture.h"
#include "features/exports/ExportErrors.h"
#include "features/exports/application/PrepareResponseExport.h"
#include "features/exports/infrastructure/SupabaseResponseExportRepository.h"

#include "core/Utils.h"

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

using Server = testsupport::FixtureServer;

std::optional<Server> fixtureServer()
{
    return testsupport::readFixtureServer(QStringLiteral(VESKAR_LOCALBASE_JSON));
}

struct PgDeleter
{
    void operator()(PGconn* c) const { PQfinish(c); }
};

QString code()
{
    return generateUuid().remove('-').left(8).toUpper();
}

class ExportBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto found = fixtureServer();
        if (!found)
            GTEST_SKIP() << "the localbase fixture is not running";
        server = *found;
        owner.reset(PQconnectdb(server.database.toUtf8().constData()));
        ASSERT_EQ(PQstatus(owner.get()), CONNECTION_OK);
    }

    void exec(const char* sql, const QStringList& params = {})
    {
        std::vector<QByteArray> storage;
        std::vector<const char*> values;
        for (const QString& p : params)
            storage.push_back(p.toUtf8());
        for (size_t i = 0; i < storage.size(); ++i)
            values.push_back(params[qsizetype(i)].isNull() ? nullptr : storage[i].constData());
        PGresult* result =
            PQexecParams(owner.get(), sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(owner.get()) << sql;
        PQclear(result);
    }

    std::shared_ptr<backend::BackendClient> signInFresh(QString* userId)
    {
        const QString email = QStringLiteral("exports-%1@szpital-e.test").arg(generateUuid().left(8));
        const QString password = QStringLiteral("Exports-test-%1").arg(generateUuid().left(6));
        QProcess process;
        process.start(QStringLiteral(VESKAR_LOCALBASE_BIN), {"create-user", "--data", server.dataDir, email});
        process.write((password + '\n').toUtf8());
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0)
            << process.readAllStandardError().toStdString();
        auto client = backend::BackendClient::create({server.url, server.anonKey, false});
        const auto response = blockingWait(client->signInWithPassword(email, password));
        *userId = response.user->id;
        return client;
    }

    struct Seeded
    {
        QString templateUid = generateUuid();
        QString shortUid = code();
        QString closed = generateUuid();
        QString open = generateUuid();
        QString yes = generateUuid();
        QString no = generateUuid();
        QString openAnswer = generateUuid();
        QString unit = code();
    };

    Seeded seed(const QString& userId, const char* surveyType)
    {
        Seeded s;
        exec("INSERT INTO app_private.\"TemplateShortUid\"(short_uid, owner_uid) VALUES ($1, $2)",
             {s.shortUid, userId});
        exec("INSERT INTO \"Template\"(uid, owner_uid, short_uid, title, survey_type) "
             "VALUES ($1, $2, $3, 'Ankieta **wypisowa**', $4)",
             {s.templateUid, userId, s.shortUid, QString::fromLatin1(surveyType)});
        exec("INSERT INTO \"Question\"(uid, template_uid, content, page_index, question_number, type) VALUES "
             "($1, $3, 'Czy __polecasz__?', 0, 0, 'multiLabelWithCode'), ($2, $3, 'Uwagi', 1, 1, 'openAnswer')",
             {s.closed, s.open, s.templateUid});
        exec("INSERT INTO \"Answer\"(uid, question_uid, content, assigned_value, answer_number, x1, y1, x2, y2) VALUES "
             "($1, $4, 'Tak', 1, 1, 10, 10, 20, 20), ($2, $4, 'Nie', 0.5, 2, 30, 10, 40, 20), "
             "($3, $5, 'OPEN', NULL, 1, 50, 50, 150, 100)",
             {s.yes, s.no, s.openAnswer, s.closed, s.open});
        exec("INSERT INTO \"JOS\"(short_uid, user_uid, name) VALUES ($1, $2, 'Kardiologia')", {s.unit, userId});
        return s;
    }

    QString addPage(const QString& userId, const Seeded& s, int pageIndex, const QString& date,
                    const QString& copy = QString())
    {
        const QString page = generateUuid();
        exec(
            "INSERT INTO \"ScanPage\"(uid, save_request_uid, owner_uid, template_short_uid, page_index, jos_short_uid, "
            "file_path, measurement_at, survey_copy_uid) VALUES ($1, gen_random_uuid(), $2, $3, $4::int, $5, $6, "
            "$7::timestamp, $8::uuid)",
            {page, userId, s.shortUid, QString::number(pageIndex), s.unit,
             QStringLiteral("templates_copies/%1/%2.png").arg(userId, generateUuid()), date, copy});
        return page;
    }

    QString addCopy(const QString& userId, const Seeded& s)
    {
        const QString batch = generateUuid();
        const QString copy = generateUuid();
        exec(
            "INSERT INTO app_private.\"PrintBatch\"(uid, owner_uid, template_uid, copies_count) VALUES ($1, $2, $3, 1)",
            {batch, userId, s.templateUid});
        exec("INSERT INTO app_private.\"SurveyCopy\"(uid, batch_uid, copy_index) VALUES ($1, $2, 0)", {copy, batch});
        return copy;
    }

    void mark(const QString& page, const QString& answer, bool marked)
    {
        exec("INSERT INTO \"AnswerOnScan\"(scan_page_uid, answer_uid, x1, y1, x2, y2, is_mark) "
             "VALUES ($1, $2, 1, 1, 2, 2, $3::boolean)",
             {page, answer, marked ? QStringLiteral("true") : QStringLiteral("false")});
    }

    Server server;
    std::unique_ptr<PGconn, PgDeleter> owner;
};

QStringList pageUids(const ResponseExportSource& source)
{
    QStringList out;
    for (const auto& page : source.pages)
        out << page.uid + (page.inSelectedPeriod ? QStringLiteral("+") : QStringLiteral("-"));
    out.sort();
    return out;
}

TEST_F(ExportBackendTest, PeriodRuleDayBoundariesAndTags)
{
    QString userId;
    auto client = signInFresh(&userId);
    const Seeded s = seed(userId, "standard");
    const QString lastDay = addPage(userId, s, 0, QStringLiteral("2026-03-31T23:59:59"));
    const QString nextDay = addPage(userId, s, 0, QStringLiteral("2026-04-01T00:00:00"));
    const QString undated = addPage(userId, s, 1, QString());
    mark(lastDay, s.yes, true);
    mark(lastDay, s.no, false);
    mark(undated, s.openAnswer, false);
    const QString tag = generateUuid();
    exec("INSERT INTO \"AnswerTag\"(uid, name, owner_uid) VALUES ($1, 'Pilne', $2)", {tag, userId});
    exec("INSERT INTO \"AnswerOnScanTag\"(answer_on_scan_uid, tag_uid) SELECT uid, $2 FROM \"AnswerOnScan\" "
         "WHERE scan_page_uid = $1",
         {undated, tag});

    SupabaseResponseExportRepository repository(client);
    const auto quarter = blockingWait(repository.fetchManifest(s.templateUid, QDate(2026, 1, 1), QDate(2026, 4, 1)));
    ASSERT_TRUE(quarter) << quarter.error()->technicalMessage().toStdString();
    EXPECT_EQ(quarter->title, QStringLiteral("Ankieta wypisowa"));
    EXPECT_EQ(quarter->surveyType, SurveyType::standard);
    EXPECT_EQ(quarter->pageCount, 2);
    ASSERT_EQ(pageUids(*quarter), QStringList{lastDay + QStringLiteral("+")});
    EXPECT_EQ(quarter->pages[0].jos, QStringLiteral("Kardiologia"));
    EXPECT_EQ(quarter->pages[0].measuredAt->text(), QStringLiteral("2026-03-31T23:59:59.000"));
    EXPECT_EQ(quarter->questions[0].content, QStringLiteral("Czy polecasz?"));

    const auto whole = blockingWait(repository.fetchManifest(s.templateUid, std::nullopt, std::nullopt));
    ASSERT_TRUE(whole);
    QStringList expected{lastDay + "+", nextDay + "+", undated + "+"};
    expected.sort();
    EXPECT_EQ(pageUids(*whole), expected);

    const auto fromApril = blockingWait(repository.fetchManifest(s.templateUid, QDate(2026, 4, 1), std::nullopt));
    ASSERT_TRUE(fromApril);
    EXPECT_EQ(pageUids(*fromApril), QStringList{nextDay + QStringLiteral("+")});

    const auto marks = blockingWait(repository.fetchMarks(s.templateUid, {lastDay, undated}));
    ASSERT_TRUE(marks) << marks.error()->technicalMessage().toStdString();
    ASSERT_EQ(marks->size(), 3);
    for (const ExportMark& m : *marks) {
        if (m.answerUid == s.openAnswer) {
            ASSERT_EQ(m.tags.size(), 1);
            EXPECT_EQ(m.tags[0].name, QStringLiteral("Pilne"));
        }
    }

    PrepareResponseExport prepare(std::make_shared<SupabaseResponseExportRepository>(client));
    const auto document = blockingWait(prepare.call(s.templateUid, std::nullopt, std::nullopt));
    ASSERT_TRUE(document) << document.error()->technicalMessage().toStdString();
    EXPECT_EQ(document->responses().rows.size(), 3);
    EXPECT_FALSE(document->questionExport);
}

TEST_F(ExportBackendTest, LinkedCopyIsChosenWholeWhenOnePageIsInThePeriod)
{
    QString userId;
    auto client = signInFresh(&userId);
    const Seeded s = seed(userId, "linkedPages");
    const QString copy = addCopy(userId, s);
    const QString first = addPage(userId, s, 0, QStringLiteral("2026-03-31T12:00:00"), copy);
    const QString second = addPage(userId, s, 1, QStringLiteral("2026-04-02T12:00:00"), copy);
    SupabaseResponseExportRepository repository(client);
    const auto quarter = blockingWait(repository.fetchManifest(s.templateUid, QDate(2026, 1, 1), QDate(2026, 4, 1)));
    ASSERT_TRUE(quarter) << quarter.error()->technicalMessage().toStdString();
    QStringList expected{first + "+", second + "-"};
    expected.sort();
    ASSERT_EQ(pageUids(*quarter), expected);
    EXPECT_EQ(quarter->pages[0].copyUid, copy);

    PrepareResponseExport prepare(std::make_shared<SupabaseResponseExportRepository>(client));
    const auto document = blockingWait(prepare.call(s.templateUid, QDate(2026, 1, 1), QDate(2026, 4, 1)));
    ASSERT_TRUE(document) << document.error()->technicalMessage().toStdString();
    ASSERT_TRUE(document->questionExport);
    EXPECT_EQ(document->questionExport->surveys.rows.size(), 1);
}

TEST_F(ExportBackendTest, AnotherUsersTemplateIsRefused)
{
    QString ownerId;
    auto ownerClient = signInFresh(&ownerId);
    const Seeded s = seed(ownerId, "standard");
    const QString page = addPage(ownerId, s, 0, QStringLiteral("2026-03-01T10:00:00"));
    QString strangerId;
    auto stranger = signInFresh(&strangerId);
    SupabaseResponseExportRepository repository(stranger);
    const auto manifest = blockingWait(repository.fetchManifest(s.templateUid, std::nullopt, std::nullopt));
    ASSERT_FALSE(manifest);
    EXPECT_TRUE(dynamic_cast<const ResponseExportAccessError*>(manifest.error().get()))
        << manifest.error()->technicalMessage().toStdString();
    const auto marks = blockingWait(repository.fetchMarks(s.templateUid, {page}));
    ASSERT_FALSE(marks);
    EXPECT_TRUE(dynamic_cast<const ResponseExportAccessError*>(marks.error().get()));
}

TEST(ExportMigrationTest, AMissingExportFunctionAsksForTheMigration)
{
    // A server of its own: dropping a function in the shared fixture would fail the other tests.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/veskar-exports-XXXXXX"));
    ASSERT_TRUE(work.isValid());
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString data = work.filePath(QStringLiteral("data"));
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(VESKAR_LOCALBASE_BIN), {"serve", "--data", data, "--port", "0", "--quiet"});
    ASSERT_TRUE(server.waitForStarted(30000));
    QFile config(data + QStringLiteral("/localbase.json"));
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
        for (const char* sql : {"DROP FUNCTION public.get_survey_export_manifest(uuid, date, date)",
                                "DROP FUNCTION public.get_survey_export_page_answers(uuid, uuid[])"}) {
            PGresult* result = PQexec(owner.get(), sql);
            EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(owner.get());
            PQclear(result);
        }
    }
    auto client =
        backend::BackendClient::create({QUrl(json.value("url").toString()), json.value("anon_key").toString(), false});
    SupabaseResponseExportRepository repository(client);
    const auto manifest = blockingWait(repository.fetchManifest(generateUuid(), std::nullopt, std::nullopt));
    ASSERT_FALSE(manifest);
    EXPECT_TRUE(dynamic_cast<const ResponseExportMigrationError*>(manifest.error().get()))
        << manifest.error()->technicalMessage().toStdString();
    const auto marks = blockingWait(repository.fetchMarks(generateUuid(), {generateUuid()}));
    ASSERT_FALSE(marks);
    EXPECT_TRUE(dynamic_cast<const ResponseExportMigrationError*>(marks.error().get()));
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(60000));
}

} // namespace
} // namespace veskar::exports
