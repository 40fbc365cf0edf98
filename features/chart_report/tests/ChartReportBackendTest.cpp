// A report prepared from the local backend and saved as a real PDF.

#include "features/chart_report/application/PrepareChartPdf.h"
#include "features/chart_report/infrastructure/FilePickerChartPdfOperations.h"
#include "features/chart_report/presentation/ViewChartPdfRenderer.h"
#include "features/survey_results/application/ExportFiles.h"
#include "features/survey_results/infrastructure/SupabaseResultsRepositories.h"

#include "core/Utils.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

using namespace veskar;
using namespace veskar::chartreport;
using veskar::async::blockingWait;

namespace {

// Runs the report path end to end against a running local backend. It creates a fresh user, seeds
// a template, a question, two answers and three scanned pages straight through libpq, then reads
// them back as that user through the repositories. The prepared counts are rendered and saved with
// the real operations, and pdftotext reads the result. The steps depend on each other, so the
// sign-in must come before the inserts, which need the user's id.
struct PgDeleter
{
    void operator()(PGconn* c) const { PQfinish(c); }
};

// Sends the parameters as text and lets the server infer their types. A failed statement is
// recorded with EXPECT, so the function still goes on to free the result.
void exec(PGconn* conn, const char* sql, const QStringList& params)
{
    std::vector<QByteArray> storage;
    std::vector<const char*> values;
    for (const QString& p : params)
        storage.push_back(p.toUtf8());
    // The pointers refer to the bytes held in storage, which must therefore outlive the
    // PQexecParams call.
    for (const QByteArray& s : storage)
        values.push_back(s.constData());
    // The null arguments leave the types to the server and mark the values as zero-terminated
    // text, so no lengths are needed; the last 0 asks for text results.
    PGresult* result = PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(conn) << sql;
    PQclear(result);
}

// Stands in for the save dialog and returns the prepared path at once.
class ScriptedDialog final : public results::SaveFileDialog
{
public:
    QString answer;
    QCoro::Task<std::optional<QString>> getSaveFileName(QString, QString, std::optional<QString>, QString) override
    {
        co_return std::optional<QString>(answer);
    }
};

QByteArray font(const QString& asset)
{
    // Only the file name of the asset is used, so an application asset path leads to the font
    // folder of the tests.
    QFile file(QStringLiteral(VESKAR_FONTS_DIR "/") + QFileInfo(asset).fileName());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("font missing");
    return file.readAll();
}

} // namespace

TEST(ChartReportBackendTest, APreparedReportIsSavedAsAPdf)
{
    QFile json(QStringLiteral(VESKAR_LOCALBASE_JSON));
    // Without the fixture's JSON there is no server to talk to, so the test is skipped instead of
    // failed.
    if (!json.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the localbase fixture is not running";
    const QJsonObject server = QJsonDocument::fromJson(json.readAll()).object();
    // PQconnectdb returns an object even when the connection fails, so the status has to be
    // checked, and PQfinish is still needed to free it.
    std::unique_ptr<PGconn, PgDeleter> owner(PQconnectdb(server.value("database").toString().toUtf8().constData()));
    ASSERT_EQ(PQstatus(owner.get()), CONNECTION_OK);

    // The random part keeps repeated runs against the same database from colliding on one account.
    const QString email = QStringLiteral("charts-%1@szpital-r.test").arg(generateUuid().left(8));
    const QString password = QStringLiteral("Charts-test-%1").arg(generateUuid().left(6));
    QProcess process;
    process.start(QStringLiteral(VESKAR_LOCALBASE_BIN),
                  {"create-user", "--data", QFileInfo(json.fileName()).absolutePath(), email});
    // The password goes through standard input, which keeps it out of the argument list. Closing
    // the channel afterwards gives the tool its end of input.
    process.write((password + '\n').toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0);
    auto client = backend::BackendClient::create({QUrl(server.value("url").toString()),
                                                  server.value("anon_key").toString(), false});
    const QString userId = blockingWait(client->signInWithPassword(email, password)).user->id;

    // The short uid is the first eight hex digits of a UUID, in upper case.
    const QString templateUid = generateUuid(), shortUid = generateUuid().remove('-').left(8).toUpper();
    const QString question = generateUuid(), yes = generateUuid(), no = generateUuid();
    exec(owner.get(), "INSERT INTO app_private.\"TemplateShortUid\"(short_uid, owner_uid) VALUES ($1, $2)",
         {shortUid, userId});
    exec(owner.get(),
         "INSERT INTO \"Template\"(uid, owner_uid, short_uid, title, survey_type, created_at) "
         "VALUES ($1, $2, $3, 'Raport **zadowolenia**', 'standard', now())",
         {templateUid, userId, shortUid});
    exec(owner.get(),
         "INSERT INTO \"Question\"(uid, template_uid, content, page_index, question_number, type) "
         "VALUES ($1, $2, 'Czy poleciłbyś nas?', 0, 0, 'multiLabelWithCode')",
         {question, templateUid});
    exec(owner.get(),
         "INSERT INTO \"Answer\"(uid, question_uid, content, answer_number, x1, y1, x2, y2) VALUES "
         "($1, $3, 'Tak', 1, 10, 10, 20, 20), ($2, $3, 'Nie', 2, 30, 10, 40, 20)",
         {yes, no, question});
    const QString unit = generateUuid().remove('-').left(8).toUpper();
    exec(owner.get(), "INSERT INTO \"JOS\"(short_uid, user_uid, name) VALUES ($1, $2, 'Izba')", {unit, userId});
    // Three pages marked yes, yes and no, which gives the total of 3 marks expected below.
    for (const QString& marked : {yes, yes, no}) {
        const QString page = generateUuid();
        exec(
            owner.get(),
            "INSERT INTO \"ScanPage\"(uid, save_request_uid, owner_uid, template_short_uid, page_index, jos_short_uid, "
            "file_path, measurement_at) VALUES ($1, gen_random_uuid(), $2, $3, 0, $4, $5, "
            "'2024-02-01T10:00:00'::timestamp)",
            {page, userId, shortUid, unit, QStringLiteral("templates_copies/%1/%2.png").arg(userId, page)});
        // Each page gets a row for both answers, and is_mark is true just where the answer equals
        // $4. That makes six rows with three marks, so counting rows instead of marks would give
        // 6.
        exec(owner.get(),
             "INSERT INTO \"AnswerOnScan\"(scan_page_uid, answer_uid, x1, y1, x2, y2, is_mark) VALUES "
             "($1, $2, 10, 10, 20, 20, $2::uuid = $4::uuid), ($1, $3, 30, 10, 40, 20, $3::uuid = $4::uuid)",
             {page, yes, no, marked});
    }

    results::SupabaseTemplateRepository templates(client);
    const auto list = blockingWait(templates.fetchTemplates());
    ASSERT_TRUE(list) << list.error()->technicalMessage().toStdString();
    // The user is new, so the single seeded template is all the list may hold.
    ASSERT_EQ(list->size(), 1);
    PrepareChartPdf prepare(std::make_shared<results::SupabaseAnswerMarkCountRepository>(client));
    // With the three optionals empty, none of the seeded pages may be left out.
    const auto prepared = blockingWait(prepare(
        list->first(), std::nullopt, std::nullopt, std::nullopt, [](int, int) {}, [] { return false; }));
    ASSERT_TRUE(prepared) << prepared.error()->technicalMessage().toStdString();
    ASSERT_EQ(prepared->size(), 1);
    EXPECT_EQ(prepared->first().totalMarks(), 3);

    QTemporaryDir folder;
    auto dialog = std::make_shared<ScriptedDialog>();
    // Has no extension, so the later steps use the path that chooseDestination returns and not
    // this text.
    dialog->answer = folder.filePath(QStringLiteral("raport"));
    FilePickerChartPdfOperations operations(std::make_shared<ViewChartPdfRenderer>(), dialog, &font);
    const auto path = blockingWait(operations.chooseDestination(QStringLiteral("raport.pdf")));
    // The outer check is for an error, the inner one for a path having been chosen.
    ASSERT_TRUE(path && path->has_value());
    const ChartPdfDocument document(list->first().title, list->first().shortUid, QStringLiteral("Cały okres"),
                                    *prepared);
    const auto saved = blockingWait(operations.save(**path, document));
    ASSERT_TRUE(saved) << saved.error()->technicalMessage().toStdString();

    QProcess text;
    // The dash sends the text to standard output. White space is then removed because line
    // wrapping may split a phrase, and the expected strings are written without spaces to match.
    text.start(QStringLiteral("pdftotext"), {**path, QStringLiteral("-")});
    text.waitForFinished(60000);
    const QString extracted = QString::fromUtf8(text.readAllStandardOutput()).remove(QRegularExpression("\\s"));
    EXPECT_TRUE(extracted.contains(QStringLiteral("Zaznaczeniawpytaniu:3")));
    EXPECT_TRUE(extracted.contains(QStringLiteral("Czypoleciłbyśnas?")));
    EXPECT_TRUE(extracted.contains(shortUid));
}
