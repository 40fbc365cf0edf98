/*
 * Fills the signed-in account with benchmark data in two timed stages: rows through a database
 * owner connection, then images through the storage client. An account that already has a template
 * with the benchmark title gets that template's identifiers and page count back and nothing is
 * written. Otherwise one transaction inserts the template, questions, answers, units, scan pages
 * and marks, each step selecting from rows of the steps before it. The image paths are made up
 * inside SQL, so they are read back and one PNG is uploaded under each of them.
 */
#include "seed/BenchPages.h"

#include "seed/Seed.h"

#include "SeedSupport.h"

#include <veskar/backend/BackendClient.h>

#include <QElapsedTimer>
#include <QImage>
#include <QUuid>

#include <memory>
#include <vector>

namespace veskar::seed {

namespace {

// Doubles as the key by which a rerun finds its data: with another title, the next run builds a
// second template in the same account.
const QString kBenchTitle = QStringLiteral("Ankieta wydajności");

QString shortCode()
{
    // Id128 prints no dashes, so the first eight characters are plain hex digits, such as
    // 3F9A01BC.
    return QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
}

// Expects an open transaction on `conn`; it neither begins nor commits one.
void insertRows(PGconn* conn, const QString& userId, const QString& templateUid, const QString& shortUid, int pages)
{
    runAsOwner(conn, "INSERT INTO app_private.\"TemplateShortUid\"(short_uid, owner_uid) VALUES ($1, $2)",
               {shortUid, userId});
    runAsOwner(
        conn,
        "INSERT INTO \"Template\"(uid, owner_uid, short_uid, title, survey_type) VALUES ($1, $2, $3, $4, 'standard')",
        {templateUid, userId, shortUid, kBenchTitle});
    // 60 questions: numbers 0..59; 0, 20, 40 open; 1..10 scales; the rest yes/no.
    runAsOwner(
        conn,
        "INSERT INTO \"Question\"(template_uid, content, page_index, question_number, type) "
        "SELECT $1, 'Pytanie ' || n, n / 20, n, CASE WHEN n IN (0, 20, 40) THEN 'openAnswer' "
        "WHEN n BETWEEN 1 AND 10 THEN 'multiNumeric' ELSE 'multiLabelWithCode' END FROM generate_series(0, 59) n",
        {templateUid});
    // The cross join offers five answers per question and the WHERE keeps 5 for a scale, 2 for
    // yes/no and 1 for open: 10*5 + 47*2 + 3 = 147 rows. Only scales get an assigned_value; the
    // CASE without ELSE leaves the others null.
    runAsOwner(
        conn,
        "INSERT INTO \"Answer\"(question_uid, content, assigned_value, answer_number, x1, y1, x2, y2) "
        "SELECT q.uid, CASE WHEN q.type = 'openAnswer' THEN 'OPEN-QUESTION' WHEN q.type = 'multiNumeric' THEN a::text "
        "WHEN a = 1 THEN 'Tak' ELSE 'Nie' END, CASE WHEN q.type = 'multiNumeric' THEN a END, a, "
        "100 + 100 * a, 100, 180 + 100 * a, 160 "
        "FROM \"Question\" q CROSS JOIN generate_series(1, 5) a WHERE q.template_uid = $1 AND "
        "(q.type = 'multiNumeric' OR (q.type = 'multiLabelWithCode' AND a <= 2) OR (q.type = 'openAnswer' AND a = 1))",
        {templateUid});
    // The insert of scan pages names four units as $3 to $6 and picks by n % 4, so this loop count
    // and that statement change together.
    QStringList units;
    for (int i = 0; i < 4; ++i) {
        units << shortCode();
        runAsOwner(conn, "INSERT INTO \"JOS\"(short_uid, user_uid, name) VALUES ($1, $2, $3)",
                   {units.last(), userId, QStringLiteral("Jednostka %1").arg(i + 1)});
    }
    // Multiplying by 7919, which shares no factor with 730, scatters the dates instead of letting
    // them rise with n: n = 1 gives day 619, 2024-09-11. The largest offset, 729, is 2024-12-30,
    // which keeps the dates within eight quarters.
    runAsOwner(conn,
               "INSERT INTO \"ScanPage\"(save_request_uid, owner_uid, template_short_uid, page_index, jos_short_uid, "
               "file_path, measurement_at) "
               "SELECT gen_random_uuid(), $1::uuid, $2, 0, (ARRAY[$3, $4, $5, $6])[1 + n % 4], "
               "'templates_copies/' || $1 || '/' || gen_random_uuid() || '.png', "
               "CASE WHEN n % 20 = 0 THEN NULL ELSE timestamp '2023-01-01' + ((n * 7919) % 730) * interval '1 day' END "
               "FROM generate_series(1, $7::int) n",
               {userId, shortUid, units[0], units[1], units[2], units[3], QString::number(pages)});
    // Every page gets all 147 answers, so 1000 pages make 147,000 rows. Boxes move down 15 units
    // per question number. A negative hash is no problem, as only a remainder of 0 counts as a
    // mark.
    runAsOwner(
        conn,
        "INSERT INTO \"AnswerOnScan\"(scan_page_uid, answer_uid, x1, y1, x2, y2, is_mark) "
        "SELECT p.uid, a.uid, a.x1, a.y1 + 300 * q.question_number / 20, a.x2, a.y2 + 300 * q.question_number / 20, "
        "CASE WHEN q.type = 'openAnswer' THEN NULL ELSE (hashtext(p.uid::text || a.uid::text) % 3 = 0) END "
        "FROM \"ScanPage\" p JOIN \"Question\" q ON q.template_uid = $1 JOIN \"Answer\" a ON a.question_uid = q.uid "
        "WHERE p.template_short_uid = $2",
        {templateUid, shortUid});
}

/// A blank A4 page at 300 dpi with one dark box, as scanning stores a page.
QByteArray pageImage()
{
    QImage page(2480, 3508, QImage::Format_Grayscale8);
    page.fill(255);
    // The box of answer 1 of question 0, as the inserted rows place it: x 200 to 280, y 100 to
    // 160.
    for (int y = 100; y < 160; ++y)
        for (int x = 200; x < 280; ++x)
            page.setPixel(x, y, qRgb(40, 40, 40));
    return pngOf(page);
}

} // namespace

BenchPages seedBenchPages(const LocalServer& server, const std::shared_ptr<backend::BackendClient>& client, int pages)
{
    if (pages < 1)
        throw SeedError(QStringLiteral("--pages must be a positive number"));
    const auto user = client->currentUser();
    if (!user)
        throw SeedError(QStringLiteral("not signed in"));
    const OwnerConnection conn = ownerConnection(server);

    BenchPages result;
    const OwnerRows existing =
        runAsOwner(conn.get(),
                   "SELECT t.uid, t.short_uid, (SELECT count(*) FROM \"ScanPage\" p WHERE p.template_short_uid = "
                   "t.short_uid) FROM \"Template\" t WHERE t.owner_uid = $1::uuid AND t.title = $2 "
                   "ORDER BY t.short_uid LIMIT 1",
                   {user->id, kBenchTitle});
    if (PQntuples(existing.get()) > 0) {
        result.templateUid = QString::fromUtf8(PQgetvalue(existing.get(), 0, 0));
        result.templateShortUid = QString::fromUtf8(PQgetvalue(existing.get(), 0, 1));
        // The number of pages found, which can differ from the number asked for.
        result.pages = QString::fromUtf8(PQgetvalue(existing.get(), 0, 2)).toInt();
        result.reused = true;
        return result;
    }

    QElapsedTimer clock;
    clock.start();
    result.templateUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    result.templateShortUid = shortCode();
    result.pages = pages;
    // One transaction: a failed run leaves no half-made template that a rerun would take as done.
    runAsOwner(conn.get(), "BEGIN");
    insertRows(conn.get(), user->id, result.templateUid, result.templateShortUid, pages);
    // Read on the same connection, which sees its own rows before the commit.
    const OwnerRows paths = runAsOwner(conn.get(), "SELECT file_path FROM \"ScanPage\" WHERE template_short_uid = $1",
                                       {result.templateShortUid});
    runAsOwner(conn.get(), "COMMIT");
    result.rowsSeconds = clock.elapsed() / 1000.0;

    const QByteArray png = pageImage();
    result.imageBytes = png.size();
    backend::FileOptions options;
    options.contentType = QStringLiteral("image/png");
    options.upsert = true;
    const auto bucket = client->storage(QStringLiteral("TemplateFile"));
    for (int i = 0; i < PQntuples(paths.get()); ++i) {
        await(bucket.upload(QString::fromUtf8(PQgetvalue(paths.get(), i, 0)), png, options));
    }
    // The clock was never restarted, so the row time is taken off; drawing and encoding the PNG
    // count as image time.
    result.imagesSeconds = clock.elapsed() / 1000.0 - result.rowsSeconds;
    return result;
}

} // namespace veskar::seed
