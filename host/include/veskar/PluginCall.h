#pragma once

// A method call as a QFuture, so coroutines can await it (QCoro awaits QFuture).

#include "veskar/PluginChannel.h"

#include <QFuture>
#include <QPromise>

namespace veskar::host {

[[nodiscard]] inline QFuture<MethodReply> callPlugin(PluginRegistry& registry, const std::string& channel,
                                                     const std::string& method, Json arguments = Json::object())
{
    auto promise = std::make_shared<QPromise<MethodReply>>();
    promise->start();
    QFuture<MethodReply> future = promise->future();
    registry.invoke(channel, method, std::move(arguments), [promise](MethodReply reply) {
        promise->addResult(std::move(reply));
        promise->finish();
    });
    return future;
}

} // namespace veskar::host
