// What a failed, refused or repeated page save leaves behind, and corrections whose reply does not
// confirm them, against the local backend with a proxy that answers in its place.
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"

#include "fakes/FakeFiles.h"
#include "fakes/FaultProxy.h"
#include "support/ImageBytes.h"

#include "LocalServer.h"
#include "seed/Seed.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <libpq-fe.h>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using namespace veskar::backend::testing;
using nlohmann::ordered_json;

namespace {

// Each test hands one of these paths to its proxy and later compares proxy.calls with the number
// of save or correction requests it expects.
const QByteArray kSavePath = "/rest/v1/rpc/save_scan_page_with_answers";
const QByteArray kCorrectPath = "/rest/v1/rpc/correct_scan_answer";
const QString kUnit = QStringLiteral("A0000002");

/// A page image no other save shares: its bytes find its stored copies.
QByteArray uniquePng()
{
    QImage image(40, 30, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    // The text goes into the PNG's metadata, so the pixels are the same in each image while the
    // encoded bytes differ.
    image.setText(QStringLiteral("request"), QUuid::createUuid().toString());
    return imageBytes(image);
}

/// How many stored objects hold exactly these bytes, read over the owner's connection.
int storedCopies(const QByteArray& bytes)
{
    // Problems with the file, the connection or the query give -1. No expectation uses that value,
    // so a lookup that failed cannot pass for "0 copies".
    QFile file(QStringLiteral(VESKAR_LOCALBASE_JSON));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const auto info = ordered_json::parse(file.readAll().toStdString());
    // PQconnectdb hands back an object that needs PQfinish even when connecting failed, and the
    // deleter covers the early returns below.
    std::unique_ptr<PGconn, void (*)(PGconn*)> connection(PQconnectdb(info.at("database").get<std::string>().c_str()),
                                                          PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        return -1;
    // The image is sent as a binary parameter (format 1) with an explicit length. PNG data
    // contains zero bytes, and a text parameter would end at the first of them.
    const char* values[] = {bytes.constData()};
    const int lengths[] = {int(bytes.size())};
    const int formats[] = {1};
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(
        PQexecParams(connection.get(), "SELECT count(*) FROM local_gateway.object_data WHERE data = $1::bytea", 1,
                     nullptr, values, lengths, formats, 0),
        PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return -1;
    // The result was requested in text format (the final 0 above), so the count arrives as digits
    // such as "1" and is converted here.
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toInt();
}

// Holds the temporary directory together with the repository writing into it, so the page files
// last as long as this object. dir must be declared before files, whose initialiser reads its
// path.
struct Pages
{
    QTemporaryDir dir;
    fakes::DiskFileRepository files{dir.path()};

    // Builds a complete, saveable reading of the template's first page, using png as its image.
    MatchedAnswers of(const TemplateStructure& structure, const QByteArray& png)
    {
        MatchedAnswers answers;
        // Each call makes a new request id, so two calls are two independent saves. A repeat of
        // the same save needs the same MatchedAnswers object, or at least its id.
        answers.saveRequestUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        answers.templateShortUid = structure.shortUid;
        answers.josShortUid = kUnit;
        answers.resultFile = files.write(png, tempfiles::FileExtensionType::png);
        answers.pageNumber = 1;
        answers.completionDate = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
        // Flips after each answer of the page, open ones included. The sequence option, open,
        // option therefore gives true, no mark, true, and a page with several options usually
        // carries both values.
        bool mark = true;
        for (const auto& a : structure.answers) {
            // pageIndex counts from 0 and pageNumber from 1: index 0 is the page saved as number 1
            // above. Answers of other pages would not belong to this save.
            if (a.pageIndex != 0)
                continue;
            // A text question has nothing to tick, so its answer goes out without a mark and with
            // the open type.
            const bool open = a.questionType == QuestionType::text;
            answers.answers.append({a.uid, a.box, open ? std::nullopt : std::optional(mark),
                                    open ? AnswerOnScanType::open : AnswerOnScanType::option, std::nullopt});
            mark = !mark;
        }
        return answers;
    }
};

TemplateStructure publishedStructure(const std::shared_ptr<backend::BackendClient>& client)
{
    const auto content =
        seed::contentOfDraft(seed::readDraftFile(QStringLiteral(SEED_FIXTURES_DIR "/satisfaction-draft.json")));
    const QString shortUid = seed::publishTemplate(client, content).shortUid;
    // Reads the template back through the repository under test, so the answer uids used in the
    // saves are those the server assigned. A template that is not found gives an empty structure,
    // which shows as an empty answers list.
    const auto structure = wait(SupabaseTemplateRepository(client).getByShortUid(shortUid));
    return structure ? *structure : TemplateStructure{};
}

QByteArray postgrestError(const char* code)
{
    // Forms the JSON error object that PostgREST clients expect. Only the code varies between
    // cases, so differences in the resulting error come from the code and the HTTP status. The
    // code is inserted unescaped and must be plain letters and digits.
    return QByteArray(R"({"code":")") + code + R"(","message":"refused","details":null,"hint":null})";
}

QCoro::Task<> noPause(std::chrono::milliseconds)
{
    // Given to the repository as its way of waiting, this returns at once, so repeated attempts do
    // not slow the test.
    co_return;
}

} // namespace

TEST(ScanSaveFailuresTest, RefusedSavesRemoveTheirImageAndMapToTheirErrors)
{
    VESKAR_NEED_SERVER(server);
    const auto direct = signedInClient(*server, kAccountA);
    const TemplateStructure structure = publishedStructure(direct);
    ASSERT_FALSE(structure.answers.isEmpty());

    using fakes::Fault;
    const struct
    {
        const char* name;
        const char* code;
        const char* status;
        std::deque<Fault> faults;
        // "Ok" expects success, another text the error's class name. nullptr accepts whichever
        // error comes except ScanSaveUnconfirmedError, because here the server has clearly
        // answered that nothing was stored.
        const char* outcome;
        // Save requests the proxy saw, the refused ones included. With one 40001 fault the first
        // call fails and the second reaches the server, which makes 2. Three deadlocks use up all
        // attempts at 3, and the other codes are not repeated at all.
        int calls;
        bool kept;
    } cases[] = {
        // Serialisation failures and deadlocks stored nothing: repeated, then the image goes.
        {"serialisation failure once", "40001", "500 Internal Server Error", {Fault::errorReply}, "Ok", 2, true},
        {"deadlock every time",
         "40P01",
         "500 Internal Server Error",
         {Fault::errorReply, Fault::errorReply, Fault::errorReply},
         nullptr,
         3,
         false},
        {"page not of the template",
         "CS005",
         "400 Bad Request",
         {Fault::errorReply},
         "ScanDoesNotMatchTemplateError",
         1,
         false},
        {"invalid argument",
         "22023",
         "400 Bad Request",
         {Fault::errorReply},
         "ScanDoesNotMatchTemplateError",
         1,
         false},
        {"function missing",
         "PGRST202",
         "404 Not Found",
         {Fault::errorReply},
         "ScanSaveContractUnavailableError",
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new proxy for each case starts with its own fault queue and its own call count.
        fakes::FaultProxy proxy(server->url, kSavePath);
        proxy.faults = c.faults;
        proxy.errorStatus = c.status;
        proxy.errorBody = postgrestError(c.code);
        // Only this client goes through the proxy. The template was published over the direct
        // connection, which the faults do not touch.
        const auto client = signedInClient(ServerAddress{proxy.url(), server->anonKey}, kAccountA);
        SupabaseTemplateRepository repository(client, std::chrono::milliseconds(5000), &noPause);
        Pages pages;
        const QByteArray png = uniquePng();
        const Result<void> saved = wait(repository.uploadMatchedAnswers(pages.of(structure, png)));
        if (c.outcome != nullptr && QByteArray(c.outcome) == "Ok") {
            // The text after << is evaluated only when the expectation fails, so error() is not
            // asked of a successful result.
            EXPECT_TRUE(saved) << saved.error()->technicalMessage().toStdString();
        } else {
            ASSERT_FALSE(saved);
            if (c.outcome != nullptr)
                EXPECT_EQ(saved.error()->className(), QString::fromLatin1(c.outcome));
            else
                EXPECT_NE(saved.error()->className(), QStringLiteral("ScanSaveUnconfirmedError"))
                    << "the backend said it stored nothing";
        }
        EXPECT_EQ(proxy.calls, c.calls);
        // The upload of the image and the saving of the answers are separate steps, so a refused
        // save could leave an image that no page refers to. The unique bytes make the count
        // independent of other cases and earlier runs.
        EXPECT_EQ(storedCopies(png), c.kept ? 1 : 0) << "the uploaded image is removed when nothing was stored";
    }
}

TEST(ScanSaveFailuresTest, ASaveRepeatedUnderItsRequestKeepsTheFirstImageOnly)
{
    VESKAR_NEED_SERVER(server);
    const auto client = signedInClient(*server, kAccountA);
    const TemplateStructure structure = publishedStructure(client);
    SupabaseTemplateRepository repository(client);
    Pages pages;
    const QByteArray first = uniquePng();
    const QByteArray second = uniquePng();
    // Kept in a variable because the second save must carry the same saveRequestUid. Only the
    // image is exchanged in between.
    MatchedAnswers answers = pages.of(structure, first);
    ASSERT_TRUE(wait(repository.uploadMatchedAnswers(answers)));
    // The same request again (a reply the client never heard), with the page read anew.
    answers.resultFile = pages.files.write(second, tempfiles::FileExtensionType::png);
    // The repeat has to report success: for the caller the page is saved, whichever attempt stored
    // it.
    const Result<void> again = wait(repository.uploadMatchedAnswers(answers));
    ASSERT_TRUE(again) << again.error()->technicalMessage().toStdString();
    EXPECT_EQ(storedCopies(first), 1);
    EXPECT_EQ(storedCopies(second), 0) << "the duplicate's image is removed";
    const auto row =
        wait(client->from("ScanPage").select("file_path").eq("save_request_uid", answers.saveRequestUid).maybeSingle());
    ASSERT_TRUE(row.has_value());
    // Counting copies alone would not show which image the page refers to. Following the stored
    // path proves that the row still leads to the first image after the repeat.
    EXPECT_EQ(
        wait(client->storage("TemplateFile").download(QString::fromStdString((*row)["file_path"].get<std::string>()))),
        first);
}

TEST(ScanSaveFailuresTest, ACorrectionWhoseReplyDoesNotConfirmItFails)
{
    VESKAR_NEED_SERVER(server);
    const auto direct = signedInClient(*server, kAccountA);
    const TemplateStructure structure = publishedStructure(direct);
    Pages pages;
    const MatchedAnswers answers = pages.of(structure, uniquePng());
    ASSERT_TRUE(wait(SupabaseTemplateRepository(direct).uploadMatchedAnswers(answers)));
    // Open answers have no mark, and the code below dereferences isMark, so the first answer that
    // has one is chosen. The iterator stays valid because answers is const and is not changed
    // again.
    const auto option = std::find_if(answers.answers.begin(), answers.answers.end(),
                                     [](const MatchedAnswer& m) { return m.isMark.has_value(); });
    ASSERT_NE(option, answers.answers.end());

    const struct
    {
        const char* name;
        bool restore;
        const char* body; // none: the server's own reply
        // True only where the reply agrees with the request. The other bodies break one condition
        // each: shape, completeness, value, type, timestamp, or what a restore must look like.
        bool confirmed;
    } cases[] = {
        {"the server's own reply", false, nullptr, true},
        {"no object", false, "[]", false},
        {"fields missing", false, R"({"is_mark":true})", false},
        {"another mark than asked", false,
         R"({"is_mark":false,"omr_is_mark":true,"omr_original_known":true,"manually_corrected":true})", false},
        {"a mark as text", false,
         R"({"is_mark":"true","omr_is_mark":true,"omr_original_known":true,"manually_corrected":true})", false},
        {"a time that is none", false,
         R"({"is_mark":true,"omr_is_mark":true,"omr_original_known":true,"manually_corrected":true,)"
         R"("corrected_at":"gestern"})",
         false},
        {"a restore still marked as corrected", true,
         R"({"is_mark":true,"omr_is_mark":true,"omr_original_known":true,"manually_corrected":true})", false},
        {"a restore to another mark than the engine's", true,
         R"({"is_mark":false,"omr_is_mark":true,"omr_original_known":true,"manually_corrected":false})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.restore) { // there is a correction to undo
            // Sets the opposite of the mark first saved, so that the restore has a real difference
            // to undo. It uses the direct client, which keeps this call out of the proxy's count.
            ASSERT_TRUE(wait(SupabaseTemplateRepository(direct).updateAnswerMark(option->answerUid, !*option->isMark,
                                                                                 answers.saveRequestUid)));
        }
        fakes::FaultProxy proxy(server->url, kCorrectPath);
        if (c.body != nullptr) {
            proxy.faults = {fakes::Fault::replacedBody};
            proxy.replacementBody = c.body;
        }
        const auto client = signedInClient(ServerAddress{proxy.url(), server->anonKey}, kAccountA);
        SupabaseTemplateRepository repository(client);
        // The updates all ask for true, which is why a reply with is_mark false counts as another
        // mark than asked. A restore names no mark and is judged by the reply's own omr_is_mark.
        const Result<AnswerMarkState> corrected =
            c.restore ? wait(repository.restoreAnswerMark(option->answerUid, answers.saveRequestUid))
                      : wait(repository.updateAnswerMark(option->answerUid, true, answers.saveRequestUid));
        // One request even when the reply is unusable: a correction that was not confirmed is not
        // sent again.
        EXPECT_EQ(proxy.calls, 1);
        if (c.confirmed) {
            EXPECT_TRUE(corrected) << corrected.error()->technicalMessage().toStdString();
            continue;
        }
        ASSERT_FALSE(corrected);
        // The faulty replies share one error and one detail text. Which of them failed is told by
        // the trace, not by the error.
        EXPECT_EQ(corrected.error()->className(), QStringLiteral("UnexpectedError"));
        EXPECT_EQ(corrected.error()->details(), QStringLiteral("Answer correction not confirmed"));
    }
}
