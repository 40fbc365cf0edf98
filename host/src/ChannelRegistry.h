#pragma once

#include "veskar/PluginChannel.h"

#include <QObject>

#include <map>

namespace veskar::host {

/// The host's plugin registry. Replies are delivered through this object's event queue, so they
/// reach the caller on the UI thread, after invoke has returned, and are dropped once the
/// registry is gone.
class ChannelRegistry : public QObject, public PluginRegistry
{
    Q_OBJECT
public:
    explicit ChannelRegistry(QObject* parent = nullptr);

    void registerChannel(const std::string& channel, std::shared_ptr<MethodHandler> handler) override;
    [[nodiscard]] bool hasChannel(const std::string& channel) const override;
    void invoke(const std::string& channel, const std::string& method, Json arguments, ReplyCallback reply) override;

    /// Channel names in registration order.
    [[nodiscard]] std::vector<std::string> channelNames() const { return m_order; }

private:
    std::map<std::string, std::shared_ptr<MethodHandler>> m_handlers;
    std::vector<std::string> m_order;
};

} // namespace veskar::host
