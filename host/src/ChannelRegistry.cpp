/*
 * Keeps one handler per channel name and routes each call to it. invoke wraps the caller's reply
 * in deliver, and a handler's answer, an unknown channel and a thrown exception all go through
 * that wrapper, so each reaches the caller in the same queued way.
 */
#include "ChannelRegistry.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <exception>

namespace veskar::host {

ChannelRegistry::ChannelRegistry(QObject* parent)
    : QObject(parent)
{
}

void ChannelRegistry::registerChannel(const std::string& channel, std::shared_ptr<MethodHandler> handler)
{
    // A replaced handler keeps its channel's first position, and the name is not listed twice.
    if (std::find(m_order.begin(), m_order.end(), channel) == m_order.end())
        m_order.push_back(channel);
    m_handlers[channel] = std::move(handler);
}

bool ChannelRegistry::hasChannel(const std::string& channel) const
{
    return m_handlers.count(channel) != 0;
}

void ChannelRegistry::invoke(const std::string& channel, const std::string& method, Json arguments, ReplyCallback reply)
{
    // A handler may answer from a worker thread, or twice by mistake: queue the first answer
    // onto this object's thread and ignore the rest.
    auto answered = std::make_shared<std::atomic_bool>(false);
    const QPointer<ChannelRegistry> self(this);
    ReplyCallback deliver = [self, answered, reply = std::move(reply)](MethodReply result) {
        if (answered->exchange(true) || !self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [reply, result = std::move(result)]() mutable { reply(std::move(result)); },
            Qt::QueuedConnection);
    };

    const auto found = m_handlers.find(channel);
    if (found == m_handlers.end()) {
        deliver(MethodReply::error(errors::missingPlugin, "No plugin on channel " + channel));
        return;
    }
    const std::shared_ptr<MethodHandler> handler = found->second; // survives a re-registration inside handle
    try {
        handler->handle(method, arguments, deliver);
    } catch (const std::exception& e) {
        // If the handler had already answered before it threw, answered is true and this error is
        // dropped.
        deliver(MethodReply::error(errors::pluginFailure, e.what()));
    }
}

} // namespace veskar::host
