/*
 * Implements the printing ports over the backend client: one repository asks a database function
 * for a print batch, the other looks up a template's file path and downloads that file from
 * storage. Both hand their work to a guard as a coroutine and return a Result. The checks on
 * replies throw inside that coroutine, and batch failures pass through their own error mapping.
 */
#include "features/printing/infrastructure/SupabasePrintingRepositories.h"

#include "shared/backend/BackendGuard.h"
#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/PrintBatchDto.h"

#include <veskar/backend/BackendClient.h>
#include <veskar/backend/BackendFailures.h>

namespace veskar::printing {

using nlohmann::ordered_json;

namespace {

// Rethrowing is the way to learn the type behind an exception_ptr. Three codes become
// PrintBatchRejectedError; another code, or another exception type, falls out of the try block and
// reaches the general mapping.
AppErrorPtr mapBatchFailure(const std::exception_ptr& error, const StackTrace& stackTrace)
{
    try {
        std::rethrow_exception(error);
    } catch (const backend::PostgrestException& e) {
        if (e.code() == QLatin1String("22023") || e.code() == QLatin1String("42501")
            || e.code() == QLatin1String("PGRST202"))
            return std::make_shared<PrintBatchRejectedError>(e.code(), error, stackTrace);
    } catch (...) {
    }
    return tryMapSupabaseError(error, stackTrace);
}

} // namespace

SupabasePrintBatchRepository::SupabasePrintBatchRepository(std::shared_ptr<backend::BackendClient> client,
                                                           std::chrono::milliseconds timeout)
    : SupabasePrintBatchRepository(
        [client = std::move(client)](QString function, ordered_json params) {
            return client->rpc(function, std::move(params));
        },
        timeout)
{
}

SupabasePrintBatchRepository::SupabasePrintBatchRepository(RpcFunction rpc, std::chrono::milliseconds timeout)
    : m_rpc(std::move(rpc))
    , m_timeout(timeout)
{
}

QCoro::Task<Result<PrintBatch>> SupabasePrintBatchRepository::fetchOrCreate(QString batchUid, int copies,
                                                                            QString templateShortUid)
{
    // The coroutine works on a copy of the function instead of reading the member through this.
    auto rpc = m_rpc;
    return guard(
        [rpc, batchUid, copies, templateShortUid]() -> QCoro::Task<PrintBatch> {
            ordered_json params = ordered_json::object();
            params["p_batch_uid"] = batchUid.toStdString();
            params["p_template_short_uid"] = templateShortUid.toStdString();
            params["p_copies_count"] = copies;
            auto call = rpc(QStringLiteral("create_linked_print_batch"), std::move(params));
            const ordered_json reply = co_await call;
            // Shape check first, then the comparison with the request; both run inside the guarded
            // lambda, so their exceptions are raised within the guarded work.
            co_return PrintBatchDto::fromJson(reply).toBatch(batchUid, copies, templateShortUid);
        },
        QStringLiteral("printing/fetchOrCreateBatch"), GuardOptions{&mapBatchFailure, m_timeout});
}

SupabaseTemplateRepository::SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<QByteArray>> SupabaseTemplateRepository::fetchPdf(QString templateShortUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, templateShortUid]() -> QCoro::Task<QByteArray> {
            auto query = client->from(QStringLiteral("Template"));
            query.select(QStringLiteral("file_path")).eq(QStringLiteral("short_uid"), templateShortUid).single();
            auto rowTask = query.execute();
            const ordered_json row = co_await rowTask;
            // A row that is not an object gets end() as its path, so the single test below covers
            // both a wrong row and a missing member, and end() is not dereferenced.
            const auto path = row.is_object() ? row.find("file_path") : row.end();
            if (path == row.end() || !path->is_string())
                throw PrintBatchFormatException("Template file_path is not text");
            auto bucket = client->storage(QStringLiteral("TemplateFile"));
            auto download = bucket.download(QString::fromStdString(path->get<std::string>()));
            co_return co_await download;
        },
        QStringLiteral("printing/fetchPdf"));
}

} // namespace veskar::printing
