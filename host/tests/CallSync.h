#pragma once

#include "veskar/PluginCall.h"

#include <QTest>

namespace veskar::host::test {

/// Calls one method and waits for its reply in the event loop.
inline MethodReply callAndWait(PluginRegistry& registry, const std::string& channel, const std::string& method,
                               Json arguments = Json::object())
{
    QFuture<MethodReply> future = callPlugin(registry, channel, method, std::move(arguments));
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        return MethodReply::error("test-timeout", "No reply");
    return future.result();
}

} // namespace veskar::host::test
