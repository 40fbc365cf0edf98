#pragma once

#include "core/AppError.h"

namespace veskar::settings {

/// Base of the settings feature's own failures.
class SettingsError : public AppError
{
protected:
    using AppError::AppError;
};

/// The backend refused a unit name that the account already has.
class DuplicateJosEntryError : public SettingsError
{
    VESKAR_APP_ERROR(DuplicateJosEntryError)
public:
    explicit DuplicateJosEntryError(QString name, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : SettingsError(std::move(cause), std::move(stackTrace))
        , m_name(std::move(name))
    {
    }
    const QString& name() const noexcept { return m_name; }
    QString displayMessage() const override;

private:
    QString m_name;
};

} // namespace veskar::settings
