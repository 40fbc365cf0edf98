/*
 * Fetches a template's PDF in two steps: a row lookup gives the file's storage path, then that
 * path is downloaded. The uid and sign-in checks run before the first request, and the whole body
 * runs inside `guardSupabase`, which supplies the `Result`.
 */
#include "features/search/infrastructure/SupabaseTemplateRepository.h"

#include "shared/backend/BackendGuard.h"
#include "features/search/SearchErrors.h"

#include <veskar/backend/BackendClient.h>

namespace veskar::search {

SupabaseTemplateRepository::SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<QByteArray>> SupabaseTemplateRepository::getFile(QString templateUid)
{
    // Copied to a local so that the lambda captures the shared pointer and not `this`, which frees
    // it from the repository's lifetime.
    auto client = m_client;
    return guardSupabase(
        [client, templateUid]() -> QCoro::Task<QByteArray> {
            if (templateUid.isEmpty())
                UnexpectedError(QStringLiteral("Template UID cannot be empty")).raise();
            const auto user = client->currentUser();
            if (!client->currentSession() || !user || user->id.isEmpty())
                UnauthorizedError::shared()->raise();
            // Matching on the owner as well as the uid keeps another user's template from
            // supplying a path.
            auto query = client->from(QStringLiteral("Template"))
                             .select(QStringLiteral("file_path"))
                             .eq(QStringLiteral("uid"), templateUid)
                             .eq(QStringLiteral("owner_uid"), user->id)
                             .single();
            auto pending = query.execute();
            const nlohmann::ordered_json row = co_await pending;
            // A missing, null or non-string `file_path` leaves this empty and ends in the same
            // error as an empty string.
            QString path;
            if (row.is_object() && row.contains("file_path") && row["file_path"].is_string())
                path = QString::fromStdString(row["file_path"].get<std::string>());
            if (path.isEmpty())
                throw TemplatePdfMissingError(templateUid);
            auto download = client->storage(QStringLiteral("TemplateFile")).download(path);
            QByteArray bytes = co_await download;
            co_return QByteArray(bytes);
        },
        QStringLiteral("search/getFile"));
}

} // namespace veskar::search
