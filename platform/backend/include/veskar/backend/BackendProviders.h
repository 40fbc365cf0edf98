#pragma once

// The backend client as a provider. Start-up creates and initialises the client, then puts it into the
// slot; everything else watches backendClientProvider. Setting a new client (a repeated start-up)
// invalidates the provider, so its dependents are rebuilt over the new one.

#include "veskar/backend/BackendClient.h"

#include <veskar/di/Container.h>
#include <veskar/di/Provider.h>

#include <memory>
#include <stdexcept>

namespace veskar::backend {

class BackendClientSlot
{
public:
    std::shared_ptr<BackendClient> client() const { return m_client; }
    void setClient(std::shared_ptr<BackendClient> client) { m_client = std::move(client); }

private:
    std::shared_ptr<BackendClient> m_client;
};

inline const di::Provider<BackendClientSlot> backendClientSlotProvider{
    QStringLiteral("backendClientSlotProvider"), [](di::Ref&) { return std::make_shared<BackendClientSlot>(); },
    di::Lifetime::KeepAlive};

/// Fails (std::logic_error) when read before start-up has initialised the client.
inline const di::Provider<BackendClient> backendClientProvider{
    QStringLiteral("backendClientProvider"),
    [](di::Ref& ref) {
        auto client = ref.watch(backendClientSlotProvider)->client();
        if (!client)
            throw std::logic_error("the backend client is read before start-up initialised it");
        return client;
    },
    di::Lifetime::KeepAlive};

/// For start-up: hands the initialised client to every provider that needs it.
inline void installBackendClient(di::Container& container, std::shared_ptr<BackendClient> client)
{
    container.read(backendClientSlotProvider)->setClient(std::move(client));
    container.invalidate(backendClientProvider);
}

} // namespace veskar::backend
