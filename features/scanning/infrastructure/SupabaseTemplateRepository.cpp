/*
 * Carries scanning's requests to the backend and checks each reply before handing it on. Public
 * coroutines run their work under guardSupabase, so the code inside simply throws. A page save
 * goes in a fixed order: check file and user, upload the image under a fresh path, then make the
 * database call that records it. How a failure of that call is classified decides both whether it
 * is repeated and whether the uploaded image may be deleted. Mark corrections share one coroutine
 * that accepts a reply only if it agrees with the request.
 */
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"

#include "features/scanning/ScannerErrors.h"
#include "features/scanning/infrastructure/OmrFileAnalyzer.h"

#include "core/AppLogger.h"
#include "shared/backend/BackendGuard.h"

#include <veskar/async/Timeout.h>
#include <veskar/backend/BackendClient.h>
#include <veskar/backend/BackendFailures.h>
#include <veskar/backend/QueryBuilder.h>
#include <veskar/backend/StorageBucket.h>

#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace veskar::scanning {

using nlohmann::ordered_json;

namespace {

const QString kBucket = QStringLiteral("TemplateFile");

// Raised by the row readers below when a field is missing or has the wrong type. Only
// getByShortUid rewraps it; from the unit queries it reaches the guard as it is.
class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A save reply without its two texts; repeated like a transient failure, never definitive.
class InvalidSaveReply : public std::runtime_error
{
public:
    InvalidSaveReply()
        : std::runtime_error("Invalid scan save response")
    {
    }
};

// Needs both a session and a user with a non-empty id, because the id becomes a folder in the
// storage path and a filter value.
QString signedInUid(const backend::BackendClient& client)
{
    const auto user = client.currentUser();
    if (!client.currentSession() || !user || user->id.isEmpty())
        UnauthorizedError::shared()->raise();
    return user->id;
}

std::string describe(const ordered_json& value)
{
    return value.dump();
}

// Accepts numbers and numeric texts. Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives
// -2; the text " 7 " gives 7, but the text "2.5" fails because toInt takes whole numbers only.
int requiredInt(const ordered_json& row, const char* key)
{
    const auto found = row.find(key);
    // An absent key is read as null, so both end in the same error.
    const ordered_json value = found == row.end() ? ordered_json() : *found;
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_number())
        return static_cast<int>(std::trunc(value.get<double>()));
    if (value.is_string()) {
        bool ok = false;
        const int parsed = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
        if (ok)
            return parsed;
    }
    // A text arrives here only after its parse failed, and it shares the message for null.
    if (value.is_null() || value.is_string())
        throw FormatError("Expected non-null int value, got: " + describe(value));
    throw FormatError("Cannot convert to int: " + describe(value) + " (" + value.type_name() + ")");
}

// Unlike requiredInt it keeps fractions, so the text "0.25" gives 0.25, and it reports an
// unparsable text apart from a null.
double requiredNumber(const ordered_json& row, const char* key)
{
    const auto found = row.find(key);
    const ordered_json value = found == row.end() ? ordered_json() : *found;
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            throw FormatError("Invalid double: " + value.get<std::string>());
        return parsed;
    }
    if (value.is_null())
        throw FormatError("Expected non-null numeric value, got: null");
    throw FormatError("Cannot convert to double: " + describe(value) + " (" + value.type_name() + ")");
}

// An empty text passes; an absent key, a null or any other type fails.
QString requiredText(const ordered_json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end() || !found->is_string())
        throw FormatError(std::string("Expected text for ") + key);
    return QString::fromStdString(found->get<std::string>());
}

/// Absent or null gives none; any other type than text fails.
void optionalText(const ordered_json& row, const char* key)
{
    // A check only: the value is not returned, so a malformed row is rejected even though the
    // structure does not carry this field.
    const auto found = row.find(key);
    if (found == row.end() || found->is_null() || found->is_string())
        return;
    throw FormatError(std::string("Expected text or null for ") + key + ", got: " + describe(*found) + " ("
                      + found->type_name() + ")");
}

/// Absent or null gives none; a number; a text parsed as a number (an unparsable one fails).
void optionalNumber(const ordered_json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end() || found->is_null())
        return;
    // Called for its exception; the number itself is dropped.
    requiredNumber(row, key);
}

/// Absent or null gives none, and so does an unparsable text; another type than a number or text fails.
void optionalInt(const ordered_json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end() || found->is_null() || found->is_number() || found->is_string())
        return;
    throw FormatError("Cannot convert to int: " + describe(*found) + " (" + found->type_name() + ")");
}

/// ISO-8601 with any number of fractional digits (the database writes six) and an optional zone.
bool parsesAsDateTime(const QString& text)
{
    // Needs at least four digits to match and keeps the first three: 10:00:00.123456+00:00 becomes
    // 10:00:00.123+00:00, while .12 stays as it is. Cutting instead of rounding does no harm,
    // since only validity is asked.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString trimmed = text.trimmed();
    trimmed.replace(fraction, QStringLiteral("\\1"));
    return QDateTime::fromString(trimmed, Qt::ISODateWithMs).isValid();
}

void requiredDateTime(const ordered_json& row, const char* key)
{
    const auto found = row.find(key);
    const ordered_json value = found == row.end() ? ordered_json() : *found;
    if (value.is_string() && parsesAsDateTime(QString::fromStdString(value.get<std::string>())))
        return;
    if (value.is_null() || value.is_string())
        throw FormatError("Expected non-null DateTime value, got: " + describe(value));
    throw FormatError("Cannot convert to DateTime: " + describe(value) + " (" + value.type_name() + ")");
}

// Rethrowing is how the type behind an exception_ptr is found, so the pointer must not be null.
// Anything but a PostgrestException has no code.
std::optional<QString> databaseCode(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const backend::PostgrestException& error) {
        return error.code();
    } catch (...) {
        return std::nullopt;
    }
}

// Tells withRetry whether another save attempt is worthwhile. It says nothing about whether the
// failed attempt stored anything; that is isDefinitive's question.
bool isTransientSaveFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const InvalidSaveReply&) {
        return true;
    } catch (...) {
    }
    if (isTransientException(failure))
        return true;
    const auto code = databaseCode(failure);
    // 40001 and 40P01 are PostgreSQL's serialization failure and deadlock, both rolled back and
    // worth repeating; the other three are HTTP gateway statuses.
    static const QStringList transientCodes{"40001", "40P01", "502", "503", "504"};
    return code && transientCodes.contains(*code);
}

/// The backend certainly stored nothing.
bool isDefinitive(const std::exception_ptr& failure)
{
    // Without a database code, as after a lost connection or an unusable reply, the server may
    // have committed before the failure, so nothing is certain.
    const auto code = databaseCode(failure);
    if (!code)
        return false;
    // Must come before the transient test: these two are transient as well, yet the rollback is
    // certain. In the other order a deadlock would count as an unknown outcome and the image would
    // be kept.
    if (*code == QLatin1String("40001") || *code == QLatin1String("40P01"))
        return true;
    // A gateway status such as 503 does not show whether the database finished the work.
    if (isTransientSaveFailure(failure))
        return false;
    // A five-character SQLSTATE such as 23505 comes from the database itself, which undoes the
    // failed statement. The two PostgREST codes are longer than five characters, so they are named
    // separately; they mean an unknown function and a rejected token, both refused before the
    // function runs.
    static const QRegularExpression sqlState(QStringLiteral("^[0-9A-Z]{5}$"));
    return sqlState.match(*code).hasMatch() || *code == QLatin1String("PGRST202") || *code == QLatin1String("PGRST301");
}

QString databaseMessage(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

// Null is a legitimate answer, a mark with no decision, and is kept apart from false. Any other
// type makes the reply unconfirmed.
std::optional<bool> optionalBool(const ordered_json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_boolean())
        throw UnexpectedError(QStringLiteral("Answer correction not confirmed"));
    return value.get<bool>();
}

} // namespace

// The timeout is applied to the save and correction calls only; reads, downloads and image uploads
// are not wrapped in it.
SupabaseTemplateRepository::SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client,
                                                       std::chrono::milliseconds timeout,
                                                       std::function<QCoro::Task<>(std::chrono::milliseconds)> wait)
    : m_client(std::move(client))
    , m_timeout(timeout)
    , m_wait(std::move(wait))
{
}

// Flattens the nested questions and answers into one list of answers. Fields that are read without
// being stored are still checked, so one malformed question or answer rejects the whole structure.
TemplateStructure SupabaseTemplateRepository::parseStructure(const ordered_json& row)
{
    TemplateStructure structure;
    structure.shortUid = requiredText(row, "short_uid");
    requiredText(row, "uid");
    const auto type = templates::surveyTypeFromName(requiredText(row, "survey_type"));
    if (!type)
        throw FormatError("Unknown survey type: " + row["survey_type"].dump());
    structure.surveyType = *type;
    const auto questions = row.find("questions");
    // A template without questions is valid and gives an empty answer list.
    if (questions == row.end() || questions->is_null())
        return structure;
    for (const auto& question : *questions) {
        requiredText(question, "uid");
        optionalText(question, "content");
        const int pageIndex = requiredInt(question, "page_index");
        const int number = requiredInt(question, "question_number");
        optionalText(question, "template_uid");
        requiredDateTime(question, "created_at");
        const auto kind = questionTypeFromSupabase(requiredText(question, "type"));
        if (!kind)
            throw FormatError("Unknown question type: " + question["type"].dump());
        const auto answers = question.find("answers");
        // A question without answers adds nothing to the result, though its own fields have been
        // checked by now.
        if (answers == question.end() || answers->is_null())
            continue;
        for (const auto& answer : *answers) {
            AnswerInStructure item;
            item.uid = requiredText(answer, "uid");
            optionalText(answer, "content");
            requiredText(answer, "question_uid");
            requiredDateTime(answer, "created_at");
            optionalNumber(answer, "assigned_value");
            optionalInt(answer, "answer_number");
            // Page, number and type come from the question row; each answer repeats them because
            // the list no longer has a question level.
            item.pageIndex = pageIndex;
            item.questionNumber = number;
            item.box = {{requiredNumber(answer, "x1"), requiredNumber(answer, "y1")},
                        {requiredNumber(answer, "x2"), requiredNumber(answer, "y2")}};
            item.questionType = *kind;
            structure.answers.append(item);
        }
    }
    return structure;
}

ordered_json SupabaseTemplateRepository::savePayload(const MatchedAnswers& answers, const QString& filePath)
{
    ordered_json items = ordered_json::array();
    for (const auto& answer : answers.answers) {
        ordered_json item;
        item["answer_uid"] = answer.answerUid.toStdString();
        item["x1"] = answer.box.topLeft.x;
        item["y1"] = answer.box.topLeft.y;
        item["x2"] = answer.box.bottomRight.x;
        item["y2"] = answer.box.bottomRight.y;
        // An unset mark goes out as JSON null, which is distinct from false.
        item["is_mark"] = answer.isMark ? ordered_json(*answer.isMark) : ordered_json();
        items.push_back(item);
    }
    ordered_json payload;
    payload["p_save_request_uid"] = answers.saveRequestUid.toStdString();
    // Pages count from 1 here and from 0 in the call, so page 1 is sent as 0.
    payload["p_page_index"] = answers.pageNumber - 1;
    payload["p_survey_copy_uid"] =
        answers.copyUid ? ordered_json(answers.copyUid->value().toStdString()) : ordered_json();
    payload["p_jos"] = answers.josShortUid.toStdString();
    payload["p_template_short_uid"] = answers.templateShortUid.toStdString();
    payload["p_file_path"] = filePath.toStdString();
    payload["p_answers"] = items;
    // Written as local wall-clock time with milliseconds and no zone offset; null when there is no
    // completion date.
    payload["p_completion_date"] =
        answers.completionDate ? ordered_json(
            answers.completionDate->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString())
                               : ordered_json();
    return payload;
}

QCoro::Task<Result<TemplateStructure>> SupabaseTemplateRepository::getByShortUid(QString shortUid)
{
    // The lambda captures the shared client instead of this, so the query does not rely on the
    // repository staying alive.
    auto client = m_client;
    return guardSupabase(
        [client, shortUid]() -> QCoro::Task<TemplateStructure> {
            // The short uid may come from paper: it goes out only as a percent-encoded filter value.
            auto query =
                client->from(QStringLiteral("Template"))
                    .select(QStringLiteral("short_uid,uid,survey_type,questions:Question(*,answers:Answer(*))"))
                    .eq(QStringLiteral("short_uid"), shortUid);
            auto pending = query.maybeSingle();
            const auto row = co_await pending;
            // No matching row is an ordinary outcome with its own error, separate from a row that
            // exists but is malformed.
            if (!row)
                throw TemplateNotFoundError(printableFromPaper(shortUid));
            try {
                co_return parseStructure(*row);
            } catch (const FormatError& error) {
                throw UnexpectedError(QString::fromUtf8(error.what()), std::current_exception());
            }
        },
        QStringLiteral("scanner/getByShortUid"));
}

QCoro::Task<Result<QByteArray>> SupabaseTemplateRepository::fetchTemplatePdf(QString shortUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, shortUid]() -> QCoro::Task<QByteArray> {
            auto query = client->from(QStringLiteral("Template"))
                             .select(QStringLiteral("file_path"))
                             .eq(QStringLiteral("short_uid"), shortUid);
            auto pending = query.maybeSingle();
            const auto row = co_await pending;
            // A missing template and one without a usable file path end in the same error, so the
            // download below always has a non-empty path.
            if (!row || !row->contains("file_path") || !(*row)["file_path"].is_string()
                || (*row)["file_path"].get<std::string>().empty())
                throw TemplateNotFoundError(printableFromPaper(shortUid));
            auto download =
                client->storage(kBucket).download(QString::fromStdString((*row)["file_path"].get<std::string>()));
            QByteArray bytes = co_await download;
            co_return bytes;
        },
        QStringLiteral("scanner/fetchTemplatePdf"));
}

QCoro::Task<Result<void>> SupabaseTemplateRepository::uploadMatchedAnswers(MatchedAnswers answers)
{
    auto saving = save(std::move(answers));
    return guardSupabase(std::move(saving), QStringLiteral("scanner/uploadMatchedAnswers"));
}

// Takes the answers by value because the coroutine still reads them after its suspensions, when
// choosing the final error.
QCoro::Task<> SupabaseTemplateRepository::save(MatchedAnswers answers)
{
    const auto client = m_client;
    const auto timeout = m_timeout;
    // Checked before any upload, as is the sign-in below, so these failures leave nothing in
    // storage.
    if (!answers.resultFile || answers.resultFile->type() != tempfiles::FileExtensionType::png)
        throw UnexpectedError(QStringLiteral("File extension must be png"));
    const QString userUid = signedInUid(*client);
    // Each call gets a new random name, even when it repeats an earlier save request. That is why
    // the path in the reply can differ from this one.
    const QString path = QStringLiteral("templates_copies/") + userUid + QLatin1Char('/')
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".png");
    // Built once, so every attempt carries the same request uid and the same path.
    const auto payload = savePayload(answers, path);
    auto reading = answers.resultFile->data();
    const QByteArray bytes = co_await reading;

    backend::FileOptions options;
    options.contentType = QStringLiteral("image/png");
    options.cacheControlSeconds = 3600;
    // Lets a repeated upload overwrite its own path if the first one arrived but its reply was
    // lost.
    options.upsert = true;
    auto uploadOnce = [client, path, bytes, options]() -> QCoro::Task<QString> {
        auto upload = client->storage(kBucket).upload(path, bytes, options);
        QString stored = co_await upload;
        co_return stored;
    };
    // If the upload finally fails, the exception leaves save here, before the database has been
    // asked to record anything.
    auto uploading = withRetry(uploadOnce, &isTransientException, RetryOptions{3, m_wait});
    co_await uploading;

    // Shared by all attempts and never reset. If the first attempt times out and the second is
    // refused with CS002, the first may still have stored the page, so the flag must outlast the
    // attempt that set it.
    auto outcomeUnknown = std::make_shared<bool>(false);
    auto saveOnce = [client, payload, timeout, outcomeUnknown]() -> QCoro::Task<QString> {
        try {
            auto call = client->rpc(QStringLiteral("save_scan_page_with_answers"), payload, true);
            auto limited = async::withTimeout(std::move(call), timeout);
            const ordered_json reply = co_await limited;
            // A missing key, a non-text value and a reply that is not an object all come back as
            // empty text, so one emptiness test covers them.
            const auto text = [&reply](const char* key) {
                return reply.is_object() && reply.contains(key) && reply[key].is_string()
                           ? QString::fromStdString(reply[key].get<std::string>())
                           : QString();
            };
            // This counts as transient and not as definitive: the call is repeated with the same
            // request uid, and the outcome is marked unknown.
            if (text("uid").isEmpty() || text("file_path").isEmpty())
                throw InvalidSaveReply();
            co_return text("file_path");
        } catch (...) {
            // Recorded on every failed attempt, because withRetry hands on just one failure in the
            // end.
            if (!isDefinitive(std::current_exception()))
                *outcomeUnknown = true;
            throw;
        }
    };
    // The clean-up below has to co_await, which a catch block does not allow, so the failure is
    // carried out of it.
    std::exception_ptr failure;
    QString keptPath;
    try {
        auto saving = withRetry(saveOnce, &isTransientSaveFailure, RetryOptions{3, m_wait});
        keptPath = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The backend kept the image of an earlier save of this request: ours is a duplicate.
        if (keptPath != path) {
            auto removing = removeQuietly(path);
            co_await removing;
        }
        co_return;
    }

    // The image goes only when no attempt was in doubt and the last failure proves that nothing
    // was stored. Otherwise a stored page might point to a deleted file.
    if (!*outcomeUnknown && isDefinitive(failure)) {
        auto removing = removeQuietly(path);
        co_await removing;
    }
    // Known codes are matched before the unknown outcome is considered, so a specific refusal is
    // reported even if an earlier attempt was in doubt. Without a copy uid the text is empty, and
    // only CS001 passes on that it was absent.
    const auto code = databaseCode(failure).value_or(QString());
    const QString copy = answers.copyUid ? answers.copyUid->value() : QString();
    if (code == QLatin1String("CS001"))
        throw InvalidSurveyCopyError(answers.copyUid ? std::optional(copy) : std::nullopt, failure);
    if (code == QLatin1String("CS002"))
        throw DuplicateScanPageError(copy, answers.pageNumber, failure);
    if (code == QLatin1String("CS003"))
        throw SurveyCopyJosConflictError(copy, failure);
    if (code == QLatin1String("CS004"))
        throw ScanSaveConflictError(answers.saveRequestUid, failure);
    if (code == QLatin1String("CS005") || code == QLatin1String("22023"))
        throw ScanDoesNotMatchTemplateError(databaseMessage(failure), failure);
    if (code == QLatin1String("42501"))
        throw ScanSavePermissionDeniedError(failure);
    if (code == QLatin1String("PGRST202"))
        throw ScanSaveContractUnavailableError(failure);
    // No code above matched and at least one attempt may have been stored: the error carries the
    // request uid of the save in question.
    if (*outcomeUnknown)
        throw ScanSaveUnconfirmedError(answers.saveRequestUid, failure);
    // What is left goes unchanged to guardSupabase.
    std::rethrow_exception(failure);
}

// Swallows and logs every error, so a failed clean-up neither turns a successful save into a
// failure nor hides the reason a save failed.
QCoro::Task<> SupabaseTemplateRepository::removeQuietly(QString path)
{
    try {
        auto removal = m_client->storage(kBucket).remove({path});
        co_await removal;
    } catch (...) {
        appLogger().e(QStringLiteral("Failed to roll back uploaded scan file: ") + path, std::current_exception(),
                      StackTrace::capture());
    }
}

QCoro::Task<Result<AnswerMarkState>> SupabaseTemplateRepository::updateAnswerMark(QString answerUid, bool isMark,
                                                                                  QString saveRequestUid)
{
    auto correcting = correct(std::move(answerUid), isMark, std::move(saveRequestUid));
    return guardSupabase(std::move(correcting), QStringLiteral("scanner/correctAnswer"));
}

QCoro::Task<Result<AnswerMarkState>> SupabaseTemplateRepository::restoreAnswerMark(QString answerUid,
                                                                                   QString saveRequestUid)
{
    // An empty mark is how correct recognises a request to restore the original.
    auto correcting = correct(std::move(answerUid), std::nullopt, std::move(saveRequestUid));
    return guardSupabase(std::move(correcting), QStringLiteral("scanner/correctAnswer"));
}

// Serves both setting and restoring a mark. The call is made once, without retry, and the reply
// must show the requested state before it is returned.
QCoro::Task<AnswerMarkState> SupabaseTemplateRepository::correct(QString answerUid, std::optional<bool> isMark,
                                                                 QString saveRequestUid)
{
    const auto client = m_client;
    ordered_json params;
    params["p_save_request_uid"] = saveRequestUid.toStdString();
    params["p_answer_uid"] = answerUid.toStdString();
    params["p_is_mark"] = isMark ? ordered_json(*isMark) : ordered_json();
    // Sent explicitly, because a null p_is_mark alone would not say that a restore is wanted.
    params["p_restore_original"] = !isMark.has_value();
    ordered_json reply;
    try {
        auto call = client->rpc(QStringLiteral("correct_scan_answer"), params, true);
        auto limited = async::withTimeout(std::move(call), m_timeout);
        reply = co_await limited;
    } catch (const backend::PostgrestException& error) {
        // Two codes get errors of their own; other database errors pass through unchanged, and so
        // does a timeout.
        if (error.code() == QLatin1String("PGRST202"))
            throw AnswerCorrectionUnavailableError(std::current_exception());
        if (error.code() == QLatin1String("CA003"))
            throw OriginalOmrUnknownError(std::current_exception());
        throw;
    }
    const auto notConfirmed = [] { return UnexpectedError(QStringLiteral("Answer correction not confirmed")); };
    // The object test comes first because value() throws on anything else. A missing flag falls
    // back to null, which is not a boolean, so the reads below find all four keys present.
    if (!reply.is_object() || !reply.contains("is_mark") || !reply.contains("omr_is_mark")
        || !reply.value("omr_original_known", ordered_json()).is_boolean()
        || !reply.value("manually_corrected", ordered_json()).is_boolean())
        throw notConfirmed();
    const auto current = optionalBool(reply["is_mark"]);
    const auto original = optionalBool(reply["omr_is_mark"]);
    AnswerMarkState state{current, reply["omr_original_known"].get<bool>(), reply["manually_corrected"].get<bool>()};
    // If true was requested, a reply of false or null means the change did not take hold.
    if (isMark && current != isMark)
        throw notConfirmed();
    // A restore counts only if the original is known, the current mark equals it and the manual
    // flag is off. Both marks may be null, which is equal too.
    if (!isMark && (!state.omrOriginalKnown || current != original || state.manuallyCorrected))
        throw notConfirmed();
    // The time and author of the correction may be absent or null and are not returned, but a
    // malformed one still voids the confirmation.
    if (reply.contains("corrected_at") && !reply["corrected_at"].is_null()
        && (!reply["corrected_at"].is_string()
            || !parsesAsDateTime(QString::fromStdString(reply["corrected_at"].get<std::string>()))))
        throw notConfirmed();
    if (reply.contains("corrected_by") && !reply["corrected_by"].is_null() && !reply["corrected_by"].is_string())
        throw notConfirmed();
    co_return state;
}

QCoro::Task<Result<QList<Jos>>> SupabaseTemplateRepository::fetchJosList()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QList<Jos>> {
            // Read when the request runs; without a signed-in user it throws before any query is
            // sent.
            const QString userUid = signedInUid(*client);
            auto query = client->from(QStringLiteral("JOS"))
                             .select(QStringLiteral("short_uid, name"))
                             .eq(QStringLiteral("user_uid"), userUid);
            auto pending = query.execute();
            const ordered_json rows = co_await pending;
            QList<Jos> units;
            // One row without its two texts fails the whole list instead of being skipped.
            for (const auto& row : rows)
                units.append({requiredText(row, "short_uid"), requiredText(row, "name")});
            co_return units;
        },
        QStringLiteral("scanner/fetchJosList"));
}

QCoro::Task<Result<Jos>> SupabaseTemplateRepository::createJos(QString name)
{
    auto client = m_client;
    return guardSupabase(
        [client, name]() -> QCoro::Task<Jos> {
            const QString userUid = signedInUid(*client);
            ordered_json params;
            params["p_user_uid"] = userUid.toStdString();
            params["p_name"] = name.toStdString();
            // The parameters hold no request uid, unlike those of the page save, so nothing in a
            // second call ties it to the first.
            auto call = client->rpc(QStringLiteral("insert_jos"), params);
            const ordered_json rows = co_await call;
            // The new unit is expected as the first row of an array, so an empty one must be ruled
            // out before rows[0] is read.
            if (!rows.is_array() || rows.empty())
                throw UnexpectedError(QStringLiteral("insert_jos returned no unit"));
            co_return Jos{requiredText(rows[0], "short_uid"), requiredText(rows[0], "name")};
        },
        QStringLiteral("scanner/createJos"));
}

} // namespace veskar::scanning
