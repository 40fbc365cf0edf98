/*
 * Keeps the session as a JSON object under a single preferences key, converting between the
 * client's text and the store's value and obtaining the store anew for each call.
 */
#include "features/auth/infrastructure/PreferencesSessionStorage.h"

#include <veskar/prefs/PreferencesStore.h>

namespace veskar::auth {

PreferencesSessionStorage::PreferencesSessionStorage(StoreSource obtainStore)
    : m_obtainStore(std::move(obtainStore))
{
}

std::optional<std::string> PreferencesSessionStorage::readSession()
{
    const auto stored = m_obtainStore()->value(QLatin1String(kSessionKey));
    if (!stored || !stored->is_object())
        return std::nullopt;
    return stored->dump();
}

void PreferencesSessionStorage::writeSession(const std::string& session)
{
    auto json = nlohmann::ordered_json::parse(session, nullptr, false);
    // Text that does not parse is dropped without an exception, so the value stored before stays.
    if (json.is_discarded())
        return;
    m_obtainStore()->setValue(QLatin1String(kSessionKey), std::move(json));
}

void PreferencesSessionStorage::removeSession()
{
    m_obtainStore()->remove(QLatin1String(kSessionKey));
}

} // namespace veskar::auth
