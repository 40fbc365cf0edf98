/*
 * Wires the updater together through providers, with the notifier drawing on the others. Its
 * recipe takes the enabled flag, a gateway built over the framework provider, and the
 * application's notices. The gateway is handed on as a function, which returns the same shared
 * pointer at every call.
 */
#include "shared/updater/UpdaterWiring.h"

#include "shared/notices/NoticesWiring.h"
#include "shared/updater/infrastructure/VelopackUpdateGateway.h"

#include <veskar/di/Container.h>

namespace veskar::updater {

// Set at compile time: the build must define VESKAR_UPDATES_ENABLED, and 0 turns updates off.
const di::Provider<bool> updatesEnabledProvider{
    "updatesEnabledProvider", [](di::Ref&) { return std::make_shared<bool>(VESKAR_UPDATES_ENABLED != 0); },
    di::Lifetime::KeepAlive};

const di::Provider<UpdateFramework> updateFrameworkProvider{
    "updateFrameworkProvider",
    [](di::Ref&) -> std::shared_ptr<UpdateFramework> { return std::make_shared<UnavailableUpdateFramework>(); },
    di::Lifetime::KeepAlive};

const di::Provider<UpdateGateway> updateGatewayProvider{
    "updateGatewayProvider",
    [](di::Ref& ref) -> std::shared_ptr<UpdateGateway> {
        return std::make_shared<VelopackUpdateGateway>(ref.read(updateFrameworkProvider));
    },
    di::Lifetime::AutoDispose};

const di::Provider<UpdateNotifier> updateProvider{"updateProvider",
                                                  [](di::Ref& ref) {
                                                      const bool enabled = *ref.watch(updatesEnabledProvider);
                                                      // The gateway holds no state, so the one read here serves every
                                                      // later use; a recipe's Ref cannot be kept to read the provider
                                                      // again.
                                                      auto gateway = ref.read(updateGatewayProvider);
                                                      // The lambda's copy of the shared pointer keeps the
                                                      // gateway alive for as long as the notifier holds
                                                      // the function, although the gateway's own provider
                                                      // is AutoDispose.
                                                      return std::make_shared<UpdateNotifier>(
                                                          enabled, [gateway] { return gateway; },
                                                          ref.read(notices::appNoticesProvider));
                                                  },
                                                  di::Lifetime::KeepAlive};

} // namespace veskar::updater
