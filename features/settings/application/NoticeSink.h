#pragma once

#include "core/AppError.h"

#include <QString>

#include <functional>

namespace veskar::settings {

/// Where the settings report to the user: the application's notices in the running program.
struct NoticeSink
{
    std::function<void(const AppErrorPtr&)> showError;
    std::function<void(const QString&)> showInfo;
    std::function<void(const QString&)> showWarning;

    void error(const AppErrorPtr& e) const
    {
        if (showError)
            showError(e);
    }
    void info(const QString& message) const
    {
        if (showInfo)
            showInfo(message);
    }
    void warning(const QString& message) const
    {
        if (showWarning)
            showWarning(message);
    }
};

} // namespace veskar::settings
