/*
 * Gives the start-up state its text, hash and debug forms. The text and hash functions first try
 * the loading alternative and treat what is left as ready, which holds only while the variant has
 * these two alternatives.
 */
#include "app/bootstrap/BootstrapState.h"

#include <QHashFunctions>

namespace veskar::app {

QString toString(BootstrapStep step)
{
    switch (step) {
    case BootstrapStep::Starting:
        return QStringLiteral("BootstrapStep.starting");
    case BootstrapStep::CheckingUpdate:
        return QStringLiteral("BootstrapStep.checkingUpdate");
    case BootstrapStep::DownloadingUpdate:
        return QStringLiteral("BootstrapStep.downloadingUpdate");
    case BootstrapStep::InstallingUpdate:
        return QStringLiteral("BootstrapStep.installingUpdate");
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}

QString toString(const BootstrapState& state)
{
    if (const auto* loading = std::get_if<BootstrapLoading>(&state))
        return QStringLiteral("BootstrapState.loading(step: %1)").arg(toString(loading->step));
    const bool authenticated = std::get<BootstrapReady>(state).isAuthenticated;
    return QStringLiteral("BootstrapState.ready(isAuthenticated: %1)").arg(authenticated ? "true" : "false");
}

size_t qHash(const BootstrapState& state, size_t seed)
{
    // The leading 0 or 1 keeps the alternatives apart: loading at Starting mixes in 0 and 0, a
    // signed-out ready 1 and false.
    if (const auto* loading = std::get_if<BootstrapLoading>(&state))
        return qHashMulti(seed, 0, static_cast<int>(loading->step));
    return qHashMulti(seed, 1, std::get<BootstrapReady>(state).isAuthenticated);
}

QDebug operator<<(QDebug out, const BootstrapState& state)
{
    // Restores the stream's quoting on return, undoing noquote() for later output.
    QDebugStateSaver saver(out);
    out.noquote() << toString(state);
    return out;
}

} // namespace veskar::app
