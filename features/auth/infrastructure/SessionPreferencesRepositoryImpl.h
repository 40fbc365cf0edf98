#pragma once

#include "features/auth/application/SessionPreferencesRepository.h"

#include <functional>
#include <memory>

namespace veskar::prefs {
class PreferencesStore;
}

namespace veskar::auth {

inline constexpr const char* kRememberMeKey = "logging.remember_me";

class SessionPreferencesRepositoryImpl : public SessionPreferencesRepository
{
public:
    /// `obtainStore` is asked on every call; it may throw (e.g. a store that cannot be read).
    using StoreSource = std::function<std::shared_ptr<prefs::PreferencesStore>()>;
    explicit SessionPreferencesRepositoryImpl(StoreSource obtainStore);

    QCoro::Task<Result<bool>> shouldRemember() override;
    QCoro::Task<Result<>> setRememberMe(bool value) override;

private:
    StoreSource m_obtainStore;
};

} // namespace veskar::auth
