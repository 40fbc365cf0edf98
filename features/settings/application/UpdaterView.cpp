/*
 * Passes the state, checks and restarts through to the shared updater.
 */
#include "features/settings/application/UpdaterView.h"

#include "shared/updater/application/UpdateNotifier.h"

namespace veskar::settings {

UpdateNotifierView::UpdateNotifierView(std::shared_ptr<updater::UpdateNotifier> notifier, QObject* parent)
    : UpdaterView(parent)
    , m_notifier(std::move(notifier))
{
    // Signal is connected to signal, so the updater's changes reach the view's listeners; the
    // view's share keeps the sender alive.
    connect(m_notifier.get(), &updater::UpdateNotifier::changed, this, &UpdaterView::changed);
}

updater::UpdateState UpdateNotifierView::state() const
{
    return m_notifier->state();
}

void UpdateNotifierView::checkForUpdates()
{
    m_notifier->checkForUpdates();
}

void UpdateNotifierView::restartNow()
{
    m_notifier->restartNow();
}

} // namespace veskar::settings
