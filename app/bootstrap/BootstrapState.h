#pragma once

#include <QDebug>
#include <QString>

#include <variant>

namespace veskar::app {

/// The splash's status steps, in the order a start-up update goes through them.
enum class BootstrapStep { Starting, CheckingUpdate, DownloadingUpdate, InstallingUpdate };

/// "BootstrapStep.starting"
QString toString(BootstrapStep step);

struct BootstrapLoading
{
    BootstrapStep step = BootstrapStep::Starting;
    bool operator==(const BootstrapLoading&) const = default;
};

struct BootstrapReady
{
    /// Whether a signed-in session existed after the remember-me policy.
    bool isAuthenticated = false;
    bool operator==(const BootstrapReady&) const = default;
};

using BootstrapState = std::variant<BootstrapLoading, BootstrapReady>;

/// "BootstrapState.loading(step: BootstrapStep.starting)", "BootstrapState.ready(isAuthenticated: true)"
QString toString(const BootstrapState& state);
size_t qHash(const BootstrapState& state, size_t seed = 0);
QDebug operator<<(QDebug out, const BootstrapState& state);

} // namespace veskar::app
