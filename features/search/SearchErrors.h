#pragma once

// The search feature's failures.

#include "core/AppError.h"

namespace veskar::search {

class SearchError : public AppError
{
protected:
    using AppError::AppError;
};

/// The template has no stored PDF ("file_path" null or empty).
class TemplatePdfMissingError : public SearchError
{
    VESKAR_APP_ERROR(TemplatePdfMissingError)
public:
    explicit TemplatePdfMissingError(QString templateUid, std::exception_ptr cause = nullptr,
                                     StackTrace stackTrace = {})
        : SearchError(std::move(cause), std::move(stackTrace))
        , m_templateUid(std::move(templateUid))
    {
    }
    const QString& templateUid() const noexcept { return m_templateUid; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    QString m_templateUid;
};

} // namespace veskar::search
