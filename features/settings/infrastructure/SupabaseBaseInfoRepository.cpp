/*
 * Reads and writes the organisation's data through the backend client. Each operation copies the
 * shared client into a coroutine lambda and hands it to guardSupabase together with an operation
 * name. Inside the lambda the signed-in user is established first, so a missing sign-in raises
 * UnauthorizedError before any request is made. The user's id then selects the rows in the tables
 * and forms the key of the logo in the bucket.
 */
#include "features/settings/infrastructure/SupabaseBaseInfoRepository.h"

#include "features/settings/SettingsErrors.h"
#include "shared/backend/BackendGuard.h"

#include <veskar/backend/BackendClient.h>
#include <veskar/backend/BackendFailures.h>

// Each call is started in a statement of its own and then awaited: GCC 12 destroys temporaries of a
// "co_await f(...)" full-expression twice in some forms (a braced temporary passed by value).

namespace veskar::settings {

namespace {

const QString kLogoName = QStringLiteral("hospital_logo.png");

/// The signed-in user's id; throws the shared UnauthorizedError when nobody is signed in.
QString requireUserId(const backend::BackendClient& client)
{
    const auto user = client.currentUser();
    // An empty id counts as not signed in, so it can never end up in a row filter or a storage
    // key.
    if (!user || user->id.isEmpty())
        UnauthorizedError::shared()->raise();
    return user->id;
}

// The cache time depends on the caller: 3600 seconds when the default logo is restored, 0 when a
// new logo is uploaded.
backend::FileOptions logoOptions(int cacheSeconds)
{
    backend::FileOptions options;
    options.contentType = QStringLiteral("image/png");
    options.cacheControlSeconds = cacheSeconds;
    // Upsert also creates the object for an organisation that has no logo yet; a plain update would
    // fail with 404 there.
    options.upsert = true;
    return options;
}

// Rethrows the stored failure to learn its type. Only a StorageException with status "404" gives
// true; any other exception gives false. The pointer must not be null.
bool isNotFound(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const backend::StorageException& e) {
        return e.statusCode() == QStringLiteral("404");
    } catch (...) {
        return false;
    }
}

} // namespace

SupabaseBaseInfoRepository::SupabaseBaseInfoRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QString SupabaseBaseInfoRepository::logoKey(const QString& userId)
{
    return QLatin1Char('/') + userId + QLatin1Char('/') + kLogoName;
}

QCoro::Task<Result<HospitalInfo>> SupabaseBaseInfoRepository::getHospitalInfo()
{
    // The lambda captures this copy and not the repository itself, so the work does not depend on
    // the repository staying alive.
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<HospitalInfo> {
            const QString userId = requireUserId(*client);
            QByteArray logo;
            std::exception_ptr logoFailure;
            const auto bucket = client->storage(kBucket);
            const QString key = logoKey(userId);
            try {
                auto pending = bucket.download(key);
                logo = co_await std::move(pending);
            } catch (...) {
                // Only stored here and judged after the handler. The logo stays empty in this
                // case, which is the value returned when the object does not exist.
                logoFailure = std::current_exception();
            }
            // No logo object yet is an organisation without a logo, not a failure of the whole load.
            if (logoFailure && !isNotFound(logoFailure))
                std::rethrow_exception(logoFailure);
            auto query = client->from(QStringLiteral("User"));
            // single() asks for exactly one row, so the result is read as an object and not as a
            // list.
            query.select(QStringLiteral("name")).eq(QStringLiteral("uid"), userId).single();
            auto pending = query.execute();
            const auto row = co_await std::move(pending);
            // at() throws when the column is missing. A value that is not a string is turned into
            // its JSON text, so the number 12 becomes "12".
            const auto& name = row.at("name");
            co_return HospitalInfo{name.is_string() ? QString::fromStdString(name.get<std::string>())
                                                    : QString::fromStdString(name.dump()),
                                   logo};
        },
        QStringLiteral("settings/getHospitalInfo"));
}

QCoro::Task<Result<UserInfo>> SupabaseBaseInfoRepository::getUser()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<UserInfo> {
            // The email is needed here and requireUserId() returns only the id, so the session is
            // read directly. A session with no id, or with a missing or empty email, counts as not
            // signed in.
            const auto& session = client->currentSession();
            if (!session || session->user.id.isEmpty() || !session->user.email || session->user.email->isEmpty())
                UnauthorizedError::shared()->raise();
            co_return UserInfo{*session->user.email};
        },
        QStringLiteral("settings/getUser"));
}

QCoro::Task<Result<QList<JosEntry>>> SupabaseBaseInfoRepository::fetchJosList()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QList<JosEntry>> {
            const QString userId = requireUserId(*client);
            auto query = client->from(QStringLiteral("JOS"));
            // Limits the rows to the signed-in user and sorts them by created_at; the loop below
            // keeps that order.
            query.select(QStringLiteral("*"))
                .eq(QStringLiteral("user_uid"), userId)
                .order(QStringLiteral("created_at"));
            auto pending = query.execute();
            const auto rows = co_await std::move(pending);
            // No rows give an empty list, which is a success. A row whose name is missing or is
            // not a string throws, so the whole load fails instead of skipping that unit.
            QList<JosEntry> entries;
            for (const auto& row : rows)
                entries << JosEntry{QString::fromStdString(row.at("name").get<std::string>())};
            co_return entries;
        },
        QStringLiteral("settings/fetchJosList"));
}

// Adds the unit through a database function instead of a plain insert, and translates that
// function's own error into DuplicateJosEntryError.
QCoro::Task<Result<>> SupabaseBaseInfoRepository::addJos(JosEntry entry)
{
    auto client = m_client;
    return guardSupabase(
        [client, entry]() -> QCoro::Task<> {
            const QString userId = requireUserId(*client);
            nlohmann::ordered_json params;
            params["p_user_uid"] = userId.toStdString();
            params["p_name"] = entry.name.toStdString();
            try {
                auto pending = client->rpc(QStringLiteral("insert_jos"), std::move(params));
                co_await std::move(pending);
            } catch (const backend::PostgrestException& e) {
                // PostgreSQL uses P0001 for an exception raised in a function without a code of
                // its own; here it is taken to mean that the name already exists. The original
                // exception is kept as the cause, and other codes pass on unchanged.
                if (e.code() == QStringLiteral("P0001"))
                    throw DuplicateJosEntryError(entry.name, std::current_exception(), StackTrace::capture());
                throw;
            }
        },
        QStringLiteral("settings/addJos"));
}

QCoro::Task<Result<>> SupabaseBaseInfoRepository::updateHospitalName(QString name)
{
    auto client = m_client;
    return guardSupabase(
        [client, name]() -> QCoro::Task<> {
            const QString userId = requireUserId(*client);
            nlohmann::ordered_json values;
            values["name"] = name.toStdString();
            auto query = client->from(QStringLiteral("User"));
            // The uid filter confines the update to the signed-in user's row.
            query.update(std::move(values)).eq(QStringLiteral("uid"), userId);
            auto pending = query.execute();
            co_await std::move(pending);
        },
        QStringLiteral("settings/updateHospitalName"));
}

// Copies the default logo over the user's own. The download comes first, so if it fails the stored
// logo is untouched. The bytes returned are the ones uploaded, and the caller needs no second
// download to show them.
QCoro::Task<Result<QByteArray>> SupabaseBaseInfoRepository::resetLogoToDefault()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QByteArray> {
            const QString userId = requireUserId(*client);
            const auto bucket = client->storage(kBucket);
            auto download = bucket.download(kDefaultLogoKey);
            QByteArray logo = co_await std::move(download);
            const QString key = logoKey(userId); // outlives the upload, which holds it by reference
            auto upload = bucket.upload(key, logo, logoOptions(3600));
            co_await std::move(upload);
            co_return logo;
        },
        QStringLiteral("settings/resetLogoToDefault"));
}

QCoro::Task<Result<>> SupabaseBaseInfoRepository::updateHospitalLogo(QByteArray logo)
{
    auto client = m_client;
    return guardSupabase(
        [client, logo]() -> QCoro::Task<> {
            const QString userId = requireUserId(*client);
            const auto bucket = client->storage(kBucket);
            const QString key = logoKey(userId); // outlives the upload, which holds it by reference
            // The key stays the same when the logo changes, so with a longer cache time an old
            // copy could go on being served.
            auto upload = bucket.upload(key, logo, logoOptions(0));
            co_await std::move(upload);
        },
        QStringLiteral("settings/updateHospitalLogo"));
}

} // namespace veskar::settings
