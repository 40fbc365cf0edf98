#pragma once

#include <veskar/backend/Session.h>

#include <functional>
#include <memory>

namespace veskar::prefs {
class PreferencesStore;
}

namespace veskar::auth {

inline constexpr const char* kSessionKey = "backend.session";

/// Keeps the backend client's remembered session in the preferences store (a file only its owner can
/// read). The client writes here only for a session the user asked to be remembered.
class PreferencesSessionStorage : public backend::SessionStorage
{
public:
    using StoreSource = std::function<std::shared_ptr<prefs::PreferencesStore>()>;
    explicit PreferencesSessionStorage(StoreSource obtainStore);

    std::optional<std::string> readSession() override;
    void writeSession(const std::string& session) override;
    void removeSession() override;

private:
    StoreSource m_obtainStore;
};

} // namespace veskar::auth
