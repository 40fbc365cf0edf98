/*
 * Declares the backend implementations of the printing repositories, one for batches and one for
 * template PDFs. The batch repository stores a callable rather than a client, so its logic depends
 * only on the RPC signature.
 */
#pragma once

#include "features/printing/application/PrintingPorts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::printing {

class SupabasePrintBatchRepository : public PrintBatchRepository
{
public:
    /// Calls one database function with named parameters, as BackendClient::rpc does.
    using RpcFunction = std::function<QCoro::Task<nlohmann::ordered_json>(QString, nlohmann::ordered_json)>;

    explicit SupabasePrintBatchRepository(std::shared_ptr<backend::BackendClient> client,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // There is no default timeout here, unlike the 20 seconds of the client constructor, so the
    // caller has to choose one.
    SupabasePrintBatchRepository(RpcFunction rpc, std::chrono::milliseconds timeout);

    QCoro::Task<Result<PrintBatch>> fetchOrCreate(QString batchUid, int copies, QString templateShortUid) override;

private:
    RpcFunction m_rpc;
    std::chrono::milliseconds m_timeout;
};

class SupabaseTemplateRepository : public TemplateRepository
{
public:
    explicit SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client);
    QCoro::Task<Result<QByteArray>> fetchPdf(QString templateShortUid) override;

private:
    // Shared ownership: fetchPdf copies this pointer, giving the fetch its own reference.
    std::shared_ptr<backend::BackendClient> m_client;
};

} // namespace veskar::printing
