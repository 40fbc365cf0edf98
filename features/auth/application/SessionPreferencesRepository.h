#pragma once

#include "core/Result.h"

#include <QCoroTask>

namespace veskar::auth {

/// The remember-me choice ("logging.remember_me"; absent means true).
class SessionPreferencesRepository
{
public:
    virtual ~SessionPreferencesRepository() = default;
    virtual QCoro::Task<Result<bool>> shouldRemember() = 0;
    virtual QCoro::Task<Result<>> setRememberMe(bool value) = 0;
};

} // namespace veskar::auth
