/*
 * Export data is fetched through named database functions: one call returns the manifest, and many
 * smaller calls return the marks of its pages. Both public fetches wrap their work in
 * guardSupabase and send each call through the same time limit and error translation. Pages are
 * split into groups that run one after another, with the batches inside a group in flight
 * together, which bounds the load on the backend. The work captures the shared client rather than
 * the repository, so it does not depend on the repository staying alive.
 */
#include "features/exports/infrastructure/SupabaseResponseExportRepository.h"

#include "features/exports/ExportErrors.h"

#include "shared/backend/BackendGuard.h"

#include <veskar/async/Timeout.h>
#include <veskar/backend/BackendClient.h>
#include <veskar/backend/BackendFailures.h>

#include <vector>

namespace veskar::exports {

namespace {

// An absent bound is sent as an explicit JSON null, so the parameter is present in every call.
Json dateParam(const std::optional<QDate>& day)
{
    return day ? Json(day->toString(QStringLiteral("yyyy-MM-dd")).toStdString()) : Json(nullptr);
}

/// Awaits one database-function call with the export's own time limit and backend codes.
template<typename Reply>
QCoro::Task<Reply> withExportLimit(QCoro::Task<Reply> call)
{
    // The await has to stay inside the try block, because a failure of the call surfaces there.
    // Only PostgREST failures are looked at; others pass through unchanged.
    try {
        auto pending =
            async::withTimeout(std::move(call), std::chrono::duration_cast<std::chrono::milliseconds>(kExportRpcLimit));
        Reply reply = co_await std::move(pending);
        co_return reply;
    } catch (const backend::PostgrestException& failure) {
        // PostgREST answers PGRST202 when it finds no function matching the name and parameters,
        // and 42501 is PostgreSQL's code for insufficient privilege. Both new errors carry the
        // original exception along.
        if (failure.code() == QLatin1String("PGRST202"))
            throw ResponseExportMigrationError(std::current_exception());
        if (failure.code() == QLatin1String("42501"))
            throw ResponseExportAccessError(std::current_exception());
        throw;
    }
}

QCoro::Task<Json> callFunction(std::shared_ptr<backend::BackendClient> client, QString function, Json params)
{
    auto pending = withExportLimit(client->rpc(function, std::move(params)));
    Json reply = co_await std::move(pending);
    co_return reply;
}

/// The page answers arrive as text: they are read as a stream, without a JSON tree.
QCoro::Task<QByteArray> callFunctionRaw(std::shared_ptr<backend::BackendClient> client, QString function, Json params)
{
    auto pending = withExportLimit(client->rpcRaw(function, std::move(params)));
    QByteArray reply = co_await std::move(pending);
    co_return reply;
}

} // namespace

// Returns marks in the order of pageUids, batch by batch, whichever call finishes first. With a
// group size of 6 and a batch size of 2, seven pages would give batches at 0, 2 and 4, then a
// second group with one batch of one page. An empty list makes no call.
QCoro::Task<QList<ExportMark>> fetchMarksInGroups(QStringList pageUids, MarkBatchFetch fetchBatch)
{
    QList<ExportMark> marks;
    for (qsizetype group = 0; group < pageUids.size(); group += kMarkGroupSize) {
        std::vector<QCoro::Task<QList<ExportMark>>> calls;
        // The last group may be short, and batches are cut at this end too, so no page is asked
        // for twice when the batch size does not divide the group size.
        const qsizetype groupEnd = std::min<qsizetype>(group + kMarkGroupSize, pageUids.size());
        // QCoro tasks start when created, so this loop launches the whole group before the first
        // await.
        for (qsizetype from = group; from < groupEnd; from += kMarkBatchSize)
            calls.push_back(fetchBatch(pageUids.mid(from, std::min<qsizetype>(kMarkBatchSize, groupEnd - from))));
        std::exception_ptr firstFailure;
        // Every call is awaited even after one has failed, so none of the group is still running
        // when the error leaves. Only the first failure in batch order is kept, and later rows are
        // dropped.
        for (auto& call : calls) {
            try {
                QList<ExportMark> rows = co_await call;
                if (!firstFailure)
                    marks.append(rows);
            } catch (...) {
                if (!firstFailure)
                    firstFailure = std::current_exception();
            }
        }
        // Thrown before the next group starts, so a failed export sends no further calls and
        // returns no partial list.
        if (firstFailure)
            std::rethrow_exception(firstFailure);
    }
    co_return marks;
}

SupabaseResponseExportRepository::SupabaseResponseExportRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<ResponseExportSource>> SupabaseResponseExportRepository::fetchManifest(
    QString templateUid, std::optional<QDate> start, std::optional<QDate> endExclusive)
{
    // Copied to a local so that the lambda captures the shared pointer and not this.
    auto client = m_client;
    return guardSupabase(
        [client, templateUid, start, endExclusive]() -> QCoro::Task<ResponseExportSource> {
            Json params = {{"p_template_uid", templateUid.toStdString()},
                           {"p_date_start", dateParam(start)},
                           {"p_date_end_exclusive", dateParam(endExclusive)}};
            auto pending = callFunction(client, QStringLiteral("get_survey_export_manifest"), std::move(params));
            const Json reply = co_await std::move(pending);
            co_return ResponseExportDto::fromJson(reply).toEntity();
        },
        QStringLiteral("surveyResults/fetchExportManifest"));
}

QCoro::Task<Result<QList<ExportMark>>> SupabaseResponseExportRepository::fetchMarks(QString templateUid,
                                                                                    QStringList pageUids)
{
    auto client = m_client;
    return guardSupabase(
        [client, templateUid, pageUids]() -> QCoro::Task<QList<ExportMark>> {
            // The captures live in the function object, not in the coroutine it starts.
            // fetchMarksInGroups holds its own copy until the batches have been awaited.
            MarkBatchFetch fetchBatch = [client, templateUid](QStringList batch) -> QCoro::Task<QList<ExportMark>> {
                Json uids = Json::array();
                for (const QString& uid : batch)
                    uids.push_back(uid.toStdString());
                Json params = {{"p_template_uid", templateUid.toStdString()}, {"p_page_uids", std::move(uids)}};
                auto pending =
                    callFunctionRaw(client, QStringLiteral("get_survey_export_page_answers"), std::move(params));
                const QByteArray reply = co_await std::move(pending);
                // The view borrows the bytes of reply, which stays alive in this coroutine until
                // the parsing call has returned.
                co_return exportMarksFromText(std::string_view(reply.constData(), std::size_t(reply.size())));
            };
            auto all = fetchMarksInGroups(pageUids, fetchBatch);
            QList<ExportMark> marks = co_await std::move(all);
            co_return marks;
        },
        QStringLiteral("surveyResults/fetchExportMarks"));
}

} // namespace veskar::exports
