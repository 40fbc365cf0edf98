/*
 * Stores survey templates in the Supabase backend and reads the signed-in user's logo and name
 * from it. Saving goes in a fixed order: the path and the RPC parameters are built, the PDF is
 * uploaded to the bucket, then "insert_template_complete" records the template with that path; if
 * the reply reports no success, the PDF is removed again. The short uid comes from the caller,
 * since both the path and the record contain it. Failures are thrown inside coroutines, which
 * guardSupabase turns into Results under an operation name. Except for the short uid request,
 * these operations call signedInUid before they contact the backend.
 */
#include "features/creator/infrastructure/SupabaseCreatorRepositories.h"

#include "core/AppLogger.h"
#include "shared/backend/BackendGuard.h"
#include "features/creator/CreatorErrors.h"
#include "shared/templates/infrastructure/TemplateDtos.h"

#include <veskar/backend/BackendClient.h>
#include <veskar/backend/BackendFailures.h>

namespace veskar::creator {

using nlohmann::ordered_json;

namespace {

// Used by both the upload and the clean-up, which must address the same bucket.
const QString kTemplateBucket = QStringLiteral("TemplateFile");

// Needs a session as well as a user with a non-empty id; a user without a session does not count.
// The dereference at the end relies on raise() leaving by an exception.
QString signedInUid(const backend::BackendClient& client)
{
    const auto user = client.currentUser();
    if (!client.currentSession() || !user || user->id.isEmpty())
        UnauthorizedError::shared()->raise();
    return user->id;
}

// Strings come out without their JSON quotes, other values as compact JSON: 42 becomes the text 42
// and null becomes the text null. Callers for whom null means "no value" must test for it first.
QString jsonText(const ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

ordered_json placementJson(const templates::TemplateQrPlacement& p)
{
    // Filled by position: page index, page size, offset, size. Two swapped lengths would still
    // compile, so keep the order in step with the DTO.
    return templates::TemplateQrPlacementDto{p.pageIndex, p.pageWidthMm, p.pageHeightMm, p.leftMm,
                                             p.topMm,     p.widthMm,     p.heightMm}
        .toJson();
}

ordered_json questionJson(const TemplateInsertQuestion& question)
{
    ordered_json json = ordered_json::object();
    json["content"] = question.content.toStdString();
    json["page_index"] = question.pageIndex;
    json["question_number"] = question.questionNumber;
    json["type"] = questionTypeBackendText(question.type).toStdString();
    // Without answers the member "answers" is left out altogether; no empty array is sent.
    if (question.answers.isEmpty())
        return json;
    ordered_json answers = ordered_json::array();
    for (qsizetype j = 0; j < question.answers.size(); ++j) {
        const auto& answer = question.answers[j];
        ordered_json a = ordered_json::object();
        a["content"] = answer.content.toStdString();
        // For an open question null is sent, even if the answer object carries a value.
        a["assigned_value"] = question.type == QuestionType::open ? ordered_json(nullptr) : ordered_json(answer.value);
        // Numbers follow the position in the list and start at 1, so the answer at index 0 is sent
        // as 1.
        a["answer_number"] = static_cast<std::int64_t>(j + 1);
        a["x1"] = answer.x1;
        a["y1"] = answer.y1;
        a["x2"] = answer.x2;
        a["y2"] = answer.y2;
        answers.push_back(std::move(a));
    }
    json["answers"] = std::move(answers);
    return json;
}

} // namespace

QString readShortUid(const ordered_json& reply)
{
    if (reply.is_string())
        return QString::fromStdString(reply.get<std::string>());
    if (reply.is_object()) {
        // Only inside an object may the value be something other than text: {"get_next_short_uid":
        // 42} gives "42", while a bare 42 reaches the throw below.
        const auto found = reply.find("get_next_short_uid");
        if (found != reply.end() && !found->is_null())
            return jsonText(*found);
    }
    throw UnexpectedError(QStringLiteral("Unexpected response from get_next_short_uid"));
}

QString templateFilePath(const QString& userUid, const QString& shortUid)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first value is
    // not replaced. With "u1" and "A7" the path is templates/u1/A7/template.pdf.
    return QStringLiteral("templates/%1/%2/template.pdf").arg(userUid, shortUid);
}

ordered_json templateInsertParams(const TemplateInsertPayload& payload, const QString& shortUid,
                                  const QString& filePath)
{
    // ordered_json writes members in the order of insertion, so moving an assignment changes the
    // order that is sent.
    ordered_json templ = ordered_json::object();
    templ["title"] = payload.title.toStdString();
    templ["description"] = payload.description.toStdString();
    templ["short_uid"] = shortUid.toStdString();
    templ["is_activate"] = true;
    templ["file_path"] = filePath.toStdString();
    templ["survey_type"] = templates::surveyTypeName(payload.surveyType).toStdString();
    // Remains an empty array, neither null nor absent, when the payload has no placements.
    ordered_json placements = ordered_json::array();
    for (const auto& placement : payload.qrPlacements)
        placements.push_back(placementJson(placement));
    templ["qr_placements"] = std::move(placements);

    ordered_json questions = ordered_json::array();
    for (const auto& question : payload.questions)
        questions.push_back(questionJson(question));

    ordered_json params = ordered_json::object();
    params["p_template"] = std::move(templ);
    params["p_questions"] = std::move(questions);
    return params;
}

SupabaseTemplateRepository::SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<QString>> SupabaseTemplateRepository::fetchNextTemplateShortUid()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QString> {
            // The call object is a named local, so it lives in the coroutine frame across the
            // suspension at co_await. The other requests here follow the same pattern.
            auto call = client->rpc(QStringLiteral("get_next_short_uid"));
            const auto reply = co_await call;
            co_return readShortUid(reply);
        },
        QStringLiteral("creator/fetchNextTemplateShortUid"));
}

QCoro::Task<Result<QString>> SupabaseTemplateRepository::saveTemplate(TemplateInsertPayload payload, QString shortUid)
{
    appLogger().i(QStringLiteral("Starting template save via RPC (shortUid: %1)").arg(shortUid));
    // save() is a member coroutine and uses m_client again during clean-up, so the repository must
    // outlive the returned task. Payload and short uid are moved into by-value parameters, which
    // the coroutine frame keeps across suspensions.
    return guardSupabase(save(std::move(payload), std::move(shortUid)), QStringLiteral("creator/saveTemplate"));
}

QCoro::Task<QString> SupabaseTemplateRepository::save(TemplateInsertPayload payload, QString shortUid)
{
    const auto client = m_client;
    // This check and the two after it run before the upload, so a rejected save leaves no file in
    // the bucket.
    const QString userUid = signedInUid(*client);
    if (payload.questions.isEmpty())
        throw EmptyTemplateContentError(QStringLiteral("Cannot save template without questions"));
    if (!templates::areTemplateQrPlacementsValid(payload.qrPlacements))
        throw TemplateStructureMismatchError(QStringLiteral("Cannot save a template with invalid QR placements"));

    const QString path = templateFilePath(userUid, shortUid);
    auto params = templateInsertParams(payload, shortUid, path);

    appLogger().d(QStringLiteral("Uploading PDF file to storage..."));
    backend::FileOptions options;
    options.contentType = QStringLiteral("application/pdf");
    options.cacheControlSeconds = 3600;
    // Asks the storage not to replace a file that already lies at this path, so a reused short uid
    // is not meant to overwrite an earlier PDF.
    options.upsert = false;
    auto upload = client->storage(kTemplateBucket).upload(path, payload.pdf, options);
    // The upload must be finished before the RPC, because the record points at this file. If this
    // throws, the RPC is not called.
    co_await upload;
    appLogger().i(QStringLiteral("PDF uploaded successfully: %1").arg(path));

    // The question count is read now because params is moved into the RPC call below.
    appLogger().d(
        QStringLiteral("Calling insert_template_complete RPC (questions: %1)").arg(params["p_questions"].size()));
    auto call = client->rpc(QStringLiteral("insert_template_complete"), std::move(params), true);
    const ordered_json reply = co_await call;
    // operator[] on a const JSON object requires the key to exist, so contains() has to come
    // before the access.
    if (!reply.is_object() || !reply.contains("success") || !reply["success"].is_boolean())
        throw UnexpectedError(QStringLiteral("Unexpected response from insert_template_complete"));

    if (reply["success"].get<bool>()) {
        const auto uid = reply.find("template_uid");
        if (uid == reply.end() || !uid->is_string())
            throw UnexpectedError(QStringLiteral("Unexpected response from insert_template_complete"));
        // Serves the log alone: a count missing from the reply is written as null and does not
        // fail the save.
        const auto member = [&reply](const char* key) {
            return reply.contains(key) ? jsonText(reply[key]) : QStringLiteral("null");
        };
        appLogger().i(
            QStringLiteral("Template saved successfully via RPC! (UID: %1, Questions: %2, Answers: %3, Markers: %4)")
                .arg(jsonText(*uid), member("questions_count"), member("answers_count"), member("markers_count")));
        co_return QString::fromStdString(uid->get<std::string>());
    }

    // An absent or null "error_message" leaves this empty. The log writes the word null for it,
    // while the exception receives the empty optional.
    std::optional<QString> message;
    if (const auto found = reply.find("error_message"); found != reply.end() && !found->is_null())
        message = jsonText(*found);
    appLogger().e(
        QStringLiteral("RPC insert_template_complete failed: %1").arg(message.value_or(QStringLiteral("null"))));
    // Awaited before the throw. The clean-up swallows its own failures, so the caller gets
    // TemplateSaveFailedError even when the file could not be removed.
    auto cleanUp = removeUploadedFileQuietly(path);
    co_await cleanUp;
    throw TemplateSaveFailedError(message);
}

QCoro::Task<> SupabaseTemplateRepository::removeUploadedFileQuietly(QString path)
{
    try {
        auto removal = m_client->storage(kTemplateBucket).remove({path});
        co_await removal;
        appLogger().d(QStringLiteral("Cleaned up uploaded template PDF: %1").arg(path));
    } catch (...) {
        appLogger().e(QStringLiteral("Failed to clean up uploaded template PDF: %1").arg(path),
                      std::current_exception(), StackTrace::capture());
    }
}

QCoro::Task<Result<std::optional<QString>>> SupabaseTemplateRepository::findTemplateUid(QString shortUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, shortUid]() -> QCoro::Task<std::optional<QString>> {
            // Called for its check alone: without a signed-in user it throws before the query is
            // built.
            signedInUid(*client);
            auto query = client->from(QStringLiteral("Template"))
                             .select(QStringLiteral("uid"))
                             .eq(QStringLiteral("short_uid"), shortUid);
            auto pending = query.maybeSingle();
            const auto row = co_await pending;
            // An unknown short uid is an ordinary answer: the coroutine returns an empty optional
            // and does not throw.
            if (!row)
                co_return std::nullopt;
            co_return jsonText((*row)["uid"]);
        },
        QStringLiteral("creator/findTemplate"));
}

SupabaseUserRepository::SupabaseUserRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<QByteArray>> SupabaseUserRepository::fetchLogo()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QByteArray> {
            const QString uid = signedInUid(*client);
            std::exception_ptr missing;
            try {
                // The logo has a fixed name in the user's own folder: uid "u1" gives
                // u1/hospital_logo.png.
                auto download =
                    client->storage(QStringLiteral("Users")).download(uid + QStringLiteral("/hospital_logo.png"));
                QByteArray bytes = co_await download;
                co_return bytes;
            } catch (const backend::StorageException& e) {
                // The status code is compared as text. Only 404 is read as "no logo"; other
                // storage failures travel on unchanged.
                if (e.statusCode() != QLatin1String("404"))
                    throw;
                // Kept so that the LogoNotFoundError thrown after the handler carries the original
                // failure along.
                missing = std::current_exception();
            }
            throw LogoNotFoundError(missing, StackTrace::capture());
        },
        QStringLiteral("creator/fetchLogo"));
}

QCoro::Task<Result<QString>> SupabaseUserRepository::fetchHospitalName()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QString> {
            const QString uid = signedInUid(*client);
            auto query = client->from(QStringLiteral("User"))
                             .select(QStringLiteral("name"))
                             .eq(QStringLiteral("uid"), uid)
                             .single();
            auto pending = query.execute();
            const ordered_json row = co_await pending;
            // A reply that is not an object or lacks the member counts as a null name. The
            // resulting empty text is turned into "no name" by creatingPageServices.
            const auto name = row.is_object() && row.contains("name") ? row["name"] : ordered_json(nullptr);
            // A null name is no name: "null" would be shown as if it were the organisation's.
            co_return name.is_null() ? QString() : jsonText(name);
        },
        QStringLiteral("creator/fetchHospitalName"));
}

} // namespace veskar::creator
