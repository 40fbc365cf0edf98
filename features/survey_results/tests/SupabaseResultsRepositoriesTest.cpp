// The results repositories against the local backend. Each test signs in fresh accounts and puts the
// rows it needs in as the database owner, so the counts it checks are its own.

#include "LocalbaseFixture.h"
#include "features/survey_results/application/OpenQuestionNotifier.h"
#include "features/survey_results/domain/Dashboard.h"
#include "features/survey_results/infrastructure/SupabaseOpenAnswerRepository.h"
#include "features/survey_results/infrastructure/SupabaseResultsRepositories.h"

#include "core/Utils.h"
#include "shared/notices/application/AppNotices.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>
#include <veskar/backend/BackendClient.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

using namespace veskar;
using namespace veskar::results;
using veskar::async::blockingWait;

namespace {

using Server = testsupport::FixtureServer;

std::optional<Server> fixtureServer()
{
    // The path is baked in at build time. An empty result means no running fixture was found, and
    // SetUp then skips the test.
    return testsupport::readFixtureServer(QStringLiteral(VESKAR_LOCALBASE_JSON));
}

// PQconnectdb hands back an object even when connecting fails, and that object still has to go
// through PQfinish. Owner relies on this deleter for both outcomes.
struct PgDeleter
{
    void operator()(PGconn* c) const { PQfinish(c); }
};

QString randomCode()
{
    // Eight upper-case hex digits: a uuid starting 3f2a91c0-7b1e gives 3F2A91C0. Random codes keep
    // rows from earlier runs in the same database from clashing with new ones.
    return generateUuid().remove('-').left(8).toUpper();
}

class Owner
{
public:
    // Blocks until the connection is made or refused and does not throw. A refusal shows only
    // through ok(), so check that before the first exec.
    explicit Owner(const QString& conninfo)
        : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
    }
    bool ok() const { return PQstatus(m_conn.get()) == CONNECTION_OK; }

    /// Runs one statement with text parameters; fails the test on an error.
    void exec(const char* sql, const QStringList& params = {})
    {
        // Keeps the UTF-8 bytes alive until PQexecParams returns, since values only points into
        // them.
        std::vector<QByteArray> storage;
        std::vector<const char*> values;
        for (const QString& p : params) {
            storage.push_back(p.toUtf8());
        }
        // A null QString is sent as SQL NULL, while an empty but non-null one is sent as ''.
        // addPage depends on this: passing QString() as the date stores a page without a date.
        for (size_t i = 0; i < storage.size(); ++i)
            values.push_back(params[static_cast<qsizetype>(i)].isNull() ? nullptr : storage[i].constData());
        // No parameter types are given, so the server infers them from the SQL, which is why some
        // statements cast, as in $6::timestamp. Lengths can be left out because text parameters
        // end at their null byte. PQexecParams takes one statement per call.
        PGresult* result =
            PQexecParams(m_conn.get(), sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(result);
        // EXPECT rather than ASSERT, so that a failed statement still reaches PQclear. The test
        // carries on after the failure, and later checks may then fail as well.
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(m_conn.get()) << sql;
        PQclear(result);
    }

private:
    std::unique_ptr<PGconn, PgDeleter> m_conn;
};

// The ids are made here, before the inserts, so tests can name a row without reading it back. A
// new Seeded gets new ids, which lets several templates live side by side.
struct Seeded
{
    QString templateUid = generateUuid();
    QString shortUid = randomCode();
    QString scaleQuestion = generateUuid();
    QString openQuestion = generateUuid();
    QString low = generateUuid();  // value 1
    QString high = generateUuid(); // value 5
    QString open = generateUuid();
    QString unit1 = randomCode();
    QString unit2 = randomCode();
};

// Rows go in through owner and are read back through signed-in clients, so what a repository
// returns also depends on what the account is allowed to see.
class ResultsBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A missing fixture skips the test, but a fixture whose database refuses the connection
        // fails it. In both cases GoogleTest does not run the test body.
        const auto found = fixtureServer();
        if (!found)
            GTEST_SKIP() << "the localbase fixture is not running";
        server = *found;
        owner = std::make_unique<Owner>(server.database);
        ASSERT_TRUE(owner->ok());
    }

    /// A new account, signed in on its own client.
    std::shared_ptr<backend::BackendClient> signInFresh(QString* userId)
    {
        const QString email = QStringLiteral("results-%1@szpital-r.test").arg(generateUuid().left(8));
        const QString password = QStringLiteral("Results-test-%1").arg(generateUuid().left(6));
        // The account is made by the command-line tool, which gets the password on standard input,
        // not among its arguments. Closing the write channel sends end of input.
        QProcess process;
        process.start(QStringLiteral(VESKAR_LOCALBASE_BIN), {"create-user", "--data", server.dataDir, email});
        process.write((password + '\n').toUtf8());
        process.closeWriteChannel();
        // Waits up to 60 seconds. ASSERT can't be used here because it returns void from a
        // function that must return the client.
        EXPECT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0)
            << process.readAllStandardError().toStdString();
        auto client = backend::BackendClient::create({server.url, server.anonKey, false});
        const auto response = blockingWait(client->signInWithPassword(email, password));
        *userId = response.user->id;
        return client;
    }

    Seeded seedTemplate(const QString& userId)
    {
        Seeded s;
        // Rows go in parent first: the short code, the template, its questions, then their
        // answers, as later rows carry ids from earlier ones.
        owner->exec("INSERT INTO app_private.\"TemplateShortUid\"(short_uid, owner_uid) VALUES ($1, $2)",
                    {s.shortUid, userId});
        // The six-digit fraction is deliberate input for the createdAt check, which expects it at
        // millisecond precision.
        owner->exec("INSERT INTO \"Template\"(uid, owner_uid, short_uid, title, survey_type, created_at) "
                    "VALUES ($1, $2, $3, 'Ankieta **testowa**', 'standard', '2024-01-02T03:04:05.678901+00')",
                    {s.templateUid, userId, s.shortUid});
        owner->exec("INSERT INTO \"Question\"(uid, template_uid, content, page_index, question_number, type) VALUES "
                    "($1, $3, 'Ocena', 0, 0, 'multiNumeric'), ($2, $3, 'Uwagi', 0, 1, 'openAnswer')",
                    {s.scaleQuestion, s.openQuestion, s.templateUid});
        owner->exec(
            "INSERT INTO \"Answer\"(uid, question_uid, content, assigned_value, answer_number, x1, y1, x2, y2) VALUES "
            "($1, $4, 'Słabo', 1.9, 1, 10, 10, 20, 20), ($2, $4, 'Świetnie', 5, 2, 30, 10, 40, 20), "
            "($3, $5, 'OPEN-QUESTION', NULL, 1, 50, 50, 150, 100)",
            {s.low, s.high, s.open, s.scaleQuestion, s.openQuestion});
        // Izba goes in before Chirurgia, so a list in insertion order would differ from one sorted
        // by name.
        owner->exec("INSERT INTO \"JOS\"(short_uid, user_uid, name) VALUES ($1, $3, 'Izba'), ($2, $3, 'Chirurgia')",
                    {s.unit1, s.unit2, userId});
        return s;
    }

    /// One page with its answers: the scale marked on `marked`, the open answer boxed at 50..150 x 50..100.
    QString addPage(const QString& userId, const Seeded& s, const QString& unit, const QString& date,
                    const QString& marked, const QString& filePath = {})
    {
        const QString page = generateUuid();
        // Without a given path the page points at a random file name that is never uploaded. That
        // is enough for counting; a test that cuts crops must upload a file and pass its path.
        const QString path =
            filePath.isEmpty() ? QStringLiteral("templates_copies/%1/%2.png").arg(userId, generateUuid()) : filePath;
        owner->exec(
            "INSERT INTO \"ScanPage\"(uid, save_request_uid, owner_uid, template_short_uid, page_index, jos_short_uid, "
            "file_path, measurement_at) VALUES ($1, gen_random_uuid(), $2, $3, 0, $4, $5, $6::timestamp)",
            {page, userId, s.shortUid, unit, path, date});
        // Both scale answers get a row, and the SQL comparison sets is_mark: with marked = s.low
        // the rows hold true and false. The unmarked row matters, because it makes a count come
        // back as 0 instead of missing. The open answer's row is added by the test that needs it.
        owner->exec("INSERT INTO \"AnswerOnScan\"(scan_page_uid, answer_uid, x1, y1, x2, y2, is_mark) VALUES "
                    "($1, $2, 10, 10, 20, 20, $2::uuid = $4::uuid), ($1, $3, 30, 10, 40, 20, $3::uuid = $4::uuid)",
                    {page, s.low, s.high, marked});
        return page;
    }

    Server server;
    std::unique_ptr<Owner> owner;
};

// A white 400 x 300 page with a dark block over x 50..149 and y 50..99, exactly the area of the
// open answer's box. PNG is lossless, so a test can compare pixels for equality.
QByteArray pagePng()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 50; y < 100; ++y)
        for (int x = 50; x < 150; ++x)
            image.setPixel(x, y, qRgb(20, 20, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST_F(ResultsBackendTest, TemplatesUnitsCountsAndMarksAtAQuarterEdge)
{
    QString userId;
    auto client = signInFresh(&userId);
    const Seeded s = seedTemplate(userId);
    // Two pages sit on either side of the quarter edge, at midnight on its last day and on the
    // next day. The third has no date and must count only where no period is asked for.
    addPage(userId, s, s.unit1, "2024-03-31T00:00:00", s.low);
    addPage(userId, s, s.unit2, "2024-04-01T00:00:00", s.high);
    addPage(userId, s, s.unit1, QString(), s.high); // undated

    SupabaseTemplateRepository templates(client);
    SupabaseAnswerMarkCountRepository marks(client);

    const auto list = blockingWait(templates.fetchTemplates());
    ASSERT_TRUE(list) << list.error()->technicalMessage().toStdString();
    ASSERT_EQ(list->size(), 1);
    const Template& t = list->first();
    EXPECT_EQ(t.title, QStringLiteral("Ankieta **testowa**"));
    // 678901 microseconds round to 679 milliseconds; cutting the digits off would give .678.
    // Converting to UTC first keeps the check independent of the machine's time zone.
    EXPECT_EQ(t.createdAt.toUTC().toString(Qt::ISODateWithMs), QStringLiteral("2024-01-02T03:04:05.679Z"));
    ASSERT_EQ(t.questions.size(), 2);
    // Two questions went in, but the openAnswer one is left out here, so one remains.
    const auto closed = t.closedQuestionsInOrder();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed[0].isNumericScale);
    EXPECT_EQ(closed[0].answers.size(), 2);

    const auto dates = blockingWait(templates.fetchScanDates());
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->size(), 3);
    // Counts are keyed by the template's short code, not its uid. A key that is missing reads as
    // 0.
    const auto fills = [&](SummaryPeriod p) { return fillCounts(*dates, p).value(s.shortUid); };
    EXPECT_EQ(fills(SummaryPeriod::quarter(2024, 1)), 1);
    EXPECT_EQ(fills(SummaryPeriod::quarter(2024, 2)), 1);
    // The undated page is included here, so the whole is 3 while the two quarters add up to 2.
    EXPECT_EQ(fills(SummaryPeriod::whole()), 3);

    const auto counts = blockingWait(templates.fetchScanCountsByPeriod());
    ASSERT_TRUE(counts);
    // The undated page adds no row. Comparing whole lists also fixes the order, earlier quarter
    // first.
    EXPECT_EQ(*counts,
              (QList<TemplateScanCount>{{s.templateUid, t.title, 2024, 1, 1}, {s.templateUid, t.title, 2024, 2, 1}}));

    const auto units = blockingWait(templates.fetchJosList(s.shortUid));
    ASSERT_TRUE(units);
    // Sorted by name, the reverse of the order in which seedTemplate inserted them.
    EXPECT_EQ(*units, (QList<Jos>{{s.unit2, "Chirurgia"}, {s.unit1, "Izba"}}));

    // Returns -1 when the answer has no entry, to tell that apart from a reported 0. It
    // dereferences the result, so assert success before calling it.
    const auto countOf = [](const Result<QList<AnswerMarkCount>>& r, const QString& uid) {
        for (const AnswerMarkCount& c : *r)
            if (c.answerUid == uid)
                return c.count;
        return -1;
    };
    struct Case
    {
        const char* name;
        MarkCountQuery query;
        int low, high;
    };
    // The end date is inclusive: the page of 31 March counts for a range ending that day. In the
    // first case high would be 2 if the undated page were counted. The last case ends one day
    // before the first page, so neither answer has an entry.
    const Case cases[] = {
        {"all time (undated left out)", {}, 1, 1},
        {"Q1 ends on 31 March", {QDate(2024, 1, 1), QDate(2024, 3, 31), std::nullopt}, 1, 0},
        // The function reports 0 for an answer present on a counted page but not marked.
        {"Q2 starts on 1 April", {QDate(2024, 4, 1), QDate(2024, 6, 30), std::nullopt}, 0, 1},
        {"one unit", {std::nullopt, std::nullopt, QStringList{s.unit2}}, 0, 1},
        {"a day before any page", {QDate(2024, 3, 30), QDate(2024, 3, 30), std::nullopt}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = blockingWait(marks.fetchAnswerMarkCounts(s.scaleQuestion, c.query));
        ASSERT_TRUE(result) << result.error()->technicalMessage().toStdString();
        EXPECT_EQ(countOf(result, s.low), c.low);
        EXPECT_EQ(countOf(result, s.high), c.high);
    }
    const auto quarterly = blockingWait(marks.fetchQuarterlyAnswerMarkCounts(s.scaleQuestion));
    ASSERT_TRUE(quarterly);
    // One entry for each dated page's quarter, in time order; the undated page gets none.
    ASSERT_EQ(quarterly->size(), 2);
    EXPECT_EQ((std::pair((*quarterly)[0].year, (*quarterly)[0].quarter)), std::pair(2024, 1));
    EXPECT_EQ((std::pair((*quarterly)[1].year, (*quarterly)[1].quarter)), std::pair(2024, 2));
}

TEST_F(ResultsBackendTest, PageDatesArePagedByAThousand)
{
    QString userId;
    auto client = signInFresh(&userId);
    const Seeded s = seedTemplate(userId);
    // Parameters travel as text, so the row count needs its ::int cast. measurement_at is not set,
    // as only the number of rows matters here.
    const char* bulk = "INSERT INTO \"ScanPage\"(save_request_uid, owner_uid, template_short_uid, page_index, "
                       "jos_short_uid, file_path) "
                       "SELECT gen_random_uuid(), $1::uuid, $2, 0, $3, 'templates_copies/' || $1::text || '/' || "
                       "gen_random_uuid() || '.png' "
                       "FROM generate_series(1, $4::int)";
    SupabaseTemplateRepository templates(client);
    // Exactly one full page of results: the fetch must neither stop short nor repeat rows when
    // nothing follows.
    owner->exec(bulk, {userId, s.shortUid, s.unit1, "1000"});
    auto dates = blockingWait(templates.fetchScanDates());
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->size(), 1000);
    // Brings the total to 2345, which takes two full pages and a last one of 345.
    owner->exec(bulk, {userId, s.shortUid, s.unit1, "1345"});
    dates = blockingWait(templates.fetchScanDates());
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->size(), 2345);
}

TEST_F(ResultsBackendTest, OpenAnswersCropsLabelsAndIsolation)
{
    QString userA;
    auto clientA = signInFresh(&userA);
    const Seeded s = seedTemplate(userA);
    const QString path = QStringLiteral("templates_copies/%1/%2.png").arg(userA, generateUuid());
    backend::FileOptions png;
    png.contentType = "image/png";
    png.upsert = true;
    // The upload and the page row must share this path, or the crop would have no image to be cut
    // from.
    blockingWait(clientA->storage("TemplateFile").upload(path, pagePng(), png));
    const QString page = addPage(userA, s, s.unit1, "2024-05-06T00:00:00", s.low, path);
    // The corners are stored in reverse, bottom right first, to check that the repository puts
    // them in order: 150,100,50,50 must be read as 50,50,150,100.
    owner->exec(
        "INSERT INTO \"AnswerOnScan\"(scan_page_uid, answer_uid, x1, y1, x2, y2) VALUES ($1, $2, 150, 100, 50, 50)",
        {page, s.open});

    // Declared before the cache and the repositories, so it is destroyed after them and the folder
    // outlives its users.
    QTemporaryDir cacheDir;
    auto cache = std::make_shared<OpenAnswerCache>(cacheDir.filePath("open_answer_cache"));
    SupabaseOpenAnswerRepository repoA(clientA, cache);

    const auto refs = blockingWait(repoA.fetchOpenAnswerRefs(s.open.isEmpty() ? QString() : s.openQuestion));
    ASSERT_TRUE(refs) << refs.error()->technicalMessage().toStdString();
    ASSERT_EQ(refs->size(), 1);
    const OpenAnswerOnScanRef ref = refs->first();
    EXPECT_EQ(ref.bbox, (BoundingBox{50, 50, 150, 100}));
    // A QDateTime built without a zone is local time, so the stored midnight must come back as
    // local midnight, not shifted from UTC.
    EXPECT_EQ(ref.scannedAt, QDateTime(QDate(2024, 5, 6), QTime(0, 0)));

    const auto crop = blockingWait(repoA.fetchOpenAnswerCrop(ref));
    ASSERT_TRUE(crop) << crop.error()->technicalMessage().toStdString();
    // 150 - 50 wide and 100 - 50 high, with the far edges left out.
    EXPECT_EQ(std::pair(crop->width, crop->height), std::pair(100, 50));
    EXPECT_EQ(QImage::fromData(crop->imageBytes).pixel(10, 10), qRgb(20, 20, 20));
    // The cache keeps files per user id, and one fetch stores both the finished crop and the full
    // page it was cut from.
    EXPECT_TRUE(QFile::exists(cache->filePath(userA, ref.cropCacheKey())));
    EXPECT_TRUE(QFile::exists(cache->filePath(userA, ref.pageCacheKey())));
    // A cached crop that no longer decodes is cut again rather than trusted.
    QFile broken(cache->filePath(userA, ref.cropCacheKey()));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("garbage");
    // Closing flushes the bad bytes to disk before the next fetch reads the file.
    broken.close();
    const auto again = blockingWait(repoA.fetchOpenAnswerCrop(ref));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->imageBytes, crop->imageBytes);

    const auto tag = blockingWait(repoA.createTag(QStringLiteral(" Pochwała ")));
    ASSERT_TRUE(tag);
    // The surrounding spaces must survive: the repository doesn't trim names.
    EXPECT_EQ(tag->name, QStringLiteral(" Pochwała "));
    EXPECT_TRUE(blockingWait(repoA.addTag(ref.answerOnScanUid, tag->uid)));
    // Adding the same label again must succeed and change nothing; the fetch below finds it once.
    EXPECT_TRUE(blockingWait(repoA.addTag(ref.answerOnScanUid, tag->uid)));
    const auto tagged = blockingWait(repoA.fetchOpenAnswerRefs(s.openQuestion));
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->first().answerTags, QList<AnswerTag>{*tag});
    EXPECT_EQ(*blockingWait(repoA.fetchTags()), QList<AnswerTag>{*tag});

    // B sees none of it, and its label on A's crop is refused and rolled back with a notice.
    QString userB;
    auto clientB = signInFresh(&userB);
    // B shares A's cache object on purpose. A's page and crop are already in it, so B's failed
    // crop fetch below shows that cached files don't cross accounts.
    SupabaseOpenAnswerRepository repoB(clientB, cache);
    SupabaseTemplateRepository templatesB(clientB);
    EXPECT_TRUE(blockingWait(templatesB.fetchTemplates())->isEmpty());
    EXPECT_TRUE(blockingWait(templatesB.fetchScanDates())->isEmpty());
    EXPECT_TRUE(blockingWait(templatesB.fetchJosList(s.shortUid))->isEmpty());
    EXPECT_TRUE(blockingWait(repoB.fetchOpenAnswerRefs(s.openQuestion))->isEmpty());
    EXPECT_FALSE(blockingWait(repoB.fetchOpenAnswerCrop(ref)));
    // A delete that matches no visible row still succeeds, so the return value proves nothing.
    // Reading the tags again as A shows that the label is still there.
    EXPECT_TRUE(blockingWait(repoB.deleteTag(tag->uid)));
    EXPECT_EQ(blockingWait(repoA.fetchTags())->size(), 1);
    const auto tagB = blockingWait(repoB.createTag(QStringLiteral("Pochwała")));
    ASSERT_TRUE(tagB);

    // The callback does nothing; the test reads the notices from the state instead.
    auto notices = std::make_shared<notices::AppNotices>([](auto, auto) {});
    OpenQuestionNotifier holderB(s.openQuestion, std::make_shared<SupabaseOpenAnswerRepository>(clientB, cache),
                                 notices);
    // The notifier loads its data asynchronously once built. This polls for up to 50 x 20 ms,
    // about a second, and stops early when a value arrives.
    for (int i = 0; i < 50 && !holderB.state().value(); ++i)
        blockingWait(async::sleep(std::chrono::milliseconds(20)));
    // Must hold before the lines below, which dereference the value.
    ASSERT_TRUE(holderB.state().value());
    // The label belongs to B but the crop to A, so the backend refuses the link. Afterwards the
    // holder must show no label, one notice must be present, and A's own label must be unchanged.
    blockingWait(holderB.addCategory(ref.answerOnScanUid, tagB->uid));
    EXPECT_TRUE(holderB.state().value()->effectiveLabels(ref.answerOnScanUid).isEmpty());
    ASSERT_EQ(notices->state().size(), 1);
    EXPECT_EQ(blockingWait(repoA.fetchOpenAnswerRefs(s.openQuestion))->first().answerTags, QList<AnswerTag>{*tag});

    // Taking the label off the crop leaves the label itself in place; deleteTag then removes it
    // from A's list.
    EXPECT_TRUE(blockingWait(repoA.removeTag(ref.answerOnScanUid, tag->uid)));
    EXPECT_TRUE(blockingWait(repoA.fetchOpenAnswerRefs(s.openQuestion))->first().answerTags.isEmpty());
    EXPECT_TRUE(blockingWait(repoA.deleteTag(tag->uid)));
    EXPECT_TRUE(blockingWait(repoA.fetchTags())->isEmpty());
}

TEST_F(ResultsBackendTest, NobodySignedInSendsNothing)
{
    auto client = backend::BackendClient::create({server.url, server.anonKey, false});
    SupabaseTemplateRepository templates(client);
    SupabaseOpenAnswerRepository answers(client, std::make_shared<OpenAnswerCache>(QDir::tempPath() + "/unused"));
    // A read of templates, a read of labels and a write must end in the same error class.
    for (const AppErrorPtr& error :
         {blockingWait(templates.fetchTemplates()).error(), blockingWait(answers.fetchTags()).error(),
          blockingWait(answers.createTag("x")).error()}) {
        // Stops here if a call succeeded, since the next line dereferences the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->className(), QStringLiteral("UnauthorizedError"));
    }
}
