/*
 * Reads and writes the remember-me choice as a boolean preference, turning whatever the store
 * source or the store throws into an error result, so a caller has one kind of failure to handle.
 */
#include "features/auth/infrastructure/SessionPreferencesRepositoryImpl.h"

#include <veskar/prefs/PreferencesStore.h>

namespace veskar::auth {

namespace {

AppErrorPtr unexpected(const std::exception_ptr& failure)
{
    return std::make_shared<UnexpectedError>(std::nullopt, failure, StackTrace::capture(2));
}

} // namespace

SessionPreferencesRepositoryImpl::SessionPreferencesRepositoryImpl(StoreSource obtainStore)
    : m_obtainStore(std::move(obtainStore))
{
}

QCoro::Task<Result<bool>> SessionPreferencesRepositoryImpl::shouldRemember()
{
    try {
        // With no stored choice the answer is true, so remembering is the default.
        co_return m_obtainStore()->boolValue(QLatin1String(kRememberMeKey)).value_or(true);
    } catch (...) {
        co_return Err(unexpected(std::current_exception()));
    }
}

QCoro::Task<Result<>> SessionPreferencesRepositoryImpl::setRememberMe(bool value)
{
    try {
        m_obtainStore()->setBool(QLatin1String(kRememberMeKey), value);
        co_return Ok();
    } catch (...) {
        co_return Err(unexpected(std::current_exception()));
    }
}

} // namespace veskar::auth
